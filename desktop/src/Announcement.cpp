#include "desktop/Announcement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <mutex>

namespace vindral {

namespace {

const char* const kAnnouncerProperty = "vindralAnnouncer";
const char* const kBusyProperty = "vindralBusy";
constexpr int kAnnouncedLines = 2;

// The notification object: its name is the text last announced.
class AnnouncerAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->property(kAnnouncerProperty).toString();
        return QAccessibleWidget::text(t);
    }
};

void installAnnouncerFactory() {
    static std::once_flag once;
    std::call_once(once, [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            auto* widget = qobject_cast<QWidget*>(object);
            if (!widget || !widget->property(kAnnouncerProperty).isValid() ||
                key != QLatin1String(widget->metaObject()->className()))
                return nullptr;
            return new AnnouncerAccessible(widget);
        });
    });
}

QWidget* announcerOf(QWidget& window) {
    for (auto* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->property(kAnnouncerProperty).isValid()) return child;
    installAnnouncerFactory();
    auto* announcer = new QWidget(&window);
    announcer->setObjectName(QStringLiteral("Announcer"));
    announcer->setProperty(kAnnouncerProperty, QString());
    announcer->setGeometry(0, 0, 0, 0);
    announcer->setFocusPolicy(Qt::NoFocus);
    announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return announcer;
}

void notifyBusyChanged(QWidget* window) {
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(window, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

void announce(QWidget& window, const QString& text) {
    if (text.isEmpty()) return;
    QWidget* announcer = announcerOf(window);
    announcer->hide();
    announcer->setProperty(kAnnouncerProperty, text);
    // Appearing is what a screen reader speaks.
    announcer->show();
}

QString announcementOf(const QStringList& lines) { return lines.mid(0, kAnnouncedLines).join(QLatin1Char('\n')); }

BusyWindow::BusyWindow(QWidget* window) : window_(window) {
    if (!window_ || isBusyWindow(*window_)) {
        window_ = nullptr;  // an outer one already reports it
        return;
    }
    window_->setProperty(kBusyProperty, true);
    notifyBusyChanged(window_);
}

BusyWindow::~BusyWindow() {
    if (!window_) return;  // none, or closed and deleted meanwhile
    window_->setProperty(kBusyProperty, QVariant());
    notifyBusyChanged(window_);
}

bool isBusyWindow(const QWidget& window) { return window.property(kBusyProperty).toBool(); }

}  // namespace vindral
