/*
 * Has screen readers speak short texts and reports a window as busy while work runs in it. Each
 * window that announces gets one invisible-sized child widget, made at its first announcement and
 * reused after that; showing it again makes its accessible name, the latest text, heard. The busy
 * mark is a dynamic property on the window, set and cleared by a scope object and read back
 * through isBusyWindow.
 */
#include "desktop/Announcement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <mutex>

namespace vindral {

namespace {

const char* const kBusyProperty = "vindralBusy";
constexpr int kAnnouncedLines = 2;

// The notification object: its name is the text last announced. Found by its
// type, not by a property: a property lookup walks the meta-object by name,
// and every click asks.
class Announcer final : public QWidget {
public:
    using QWidget::QWidget;
    QString text;
};

class AnnouncerAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(Announcer* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<const Announcer*>(widget())->text;
        return QAccessibleWidget::text(t);
    }
};

void installAnnouncerFactory() {
    static std::once_flag once;
    std::call_once(once, [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            auto* announcer = dynamic_cast<Announcer*>(object);
            // Announcer declares no Q_OBJECT, so className() gives its base's name, "QWidget"; the
            // cast above is what tells it from other widgets.
            if (!announcer || key != QLatin1String(announcer->metaObject()->className())) return nullptr;
            return new AnnouncerAccessible(announcer);
        });
    });
}

Announcer* announcerOf(QWidget& window) {
    for (QObject* child : window.children())
        if (auto* announcer = dynamic_cast<Announcer*>(child)) return announcer;
    installAnnouncerFactory();
    // The window owns it as a child, which is also how the loop above finds it next time.
    auto* announcer = new Announcer(&window);
    announcer->setObjectName(QStringLiteral("Announcer"));
    announcer->setGeometry(0, 0, 0, 0);
    announcer->setFocusPolicy(Qt::NoFocus);
    announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return announcer;
}

void notifyBusyChanged(QWidget* window) {
    QAccessible::State changed;
    // Names the flag that changed, not its new value, so the same event serves for the start and
    // the end.
    changed.busy = true;
    QAccessibleStateChangeEvent event(window, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

void announce(QWidget& window, const QString& text) {
    if (text.isEmpty()) return;
    Announcer* announcer = announcerOf(window);
    // show() does nothing on a widget already visible, so a second announcement would go unheard
    // without this.
    announcer->hide();
    announcer->text = text;
    // Appearing is what a screen reader speaks.
    announcer->show();
}

// Three lines give the first two; a shorter list is taken whole.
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
    // An invalid value removes the property, and isBusyWindow then reads false.
    window_->setProperty(kBusyProperty, QVariant());
    notifyBusyChanged(window_);
}

bool isBusyWindow(const QWidget& window) { return window.property(kBusyProperty).toBool(); }

}  // namespace vindral
