#include "desktop/Application.h"

#include "desktop/Announcement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <mutex>
#include <utility>

namespace vindral {

namespace {

// Ends the event loop once its window has been exposed; the quit is queued
// so the paint that the expose triggers happens first.
class ExitAfterExpose final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

// A window as a screen reader sees it: a frame, busy while a click runs.
class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = isBusyWindow(*widget());
        return s;
    }
};

}  // namespace

std::string programTitle(std::string_view path) {
    const auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(name.substr(0, name.find('.')));
}

QString applicationTitle() {
    return QString::fromStdString(programTitle(QCoreApplication::applicationFilePath().toStdString()));
}

void reportAsWindow(QWidget& window) {
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt reports a plain QWidget as a filler, even when it is a window;
        // screen readers announce a window by a frame. key is the class that
        // is being asked for, most derived first.
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            auto* widget = qobject_cast<QWidget*>(object);
            if (!widget || !widget->isWindow() || widget->property("vindralWindow") != true ||
                key != QLatin1String(widget->metaObject()->className()))
                return nullptr;
            return new WindowAccessible(widget);
        });
    });
    window.setProperty("vindralWindow", true);
}

QIcon programIcon(const QString& name) {
    return QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/%1.svg").arg(name)));
}

namespace {

// Sets the icon a moment after the window was first exposed: the window
// reaches the screen first, and a program that ends there (the start-up
// probe) never loads the SVG renderer.
class IconOnceShown final : public QObject {
public:
    IconOnceShown(QWidget& window, QString name) : QObject(&window), window_(window), name_(std::move(name)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show && window_.windowHandle()) {
            window_.removeEventFilter(this);
            window_.windowHandle()->installEventFilter(this);
        } else if (event->type() == QEvent::Expose && !waiting_ && static_cast<QWindow*>(watched)->isExposed()) {
            waiting_ = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(kIconDelayMs, this, &IconOnceShown::setIcon);
        }
        return false;
    }

private:
    // Short enough that nobody sees the title bar without it.
    static constexpr int kIconDelayMs = 100;

    void setIcon() {
        window_.setWindowIcon(programIcon(name_));
        deleteLater();
    }

    QWidget& window_;
    QString name_;
    bool waiting_ = false;
};

}  // namespace

void setProgramIconOnceShown(QWidget& window, const QString& name) {
    window.installEventFilter(new IconOnceShown(window, name));
}

void exitAfterFirstExposeIfAsked(QWidget& window) {
    if (qEnvironmentVariableIsEmpty("VINDRAL_EXIT_AFTER_EXPOSE")) return;
    QWindow* handle = window.windowHandle();
    if (!handle) return;
    if (handle->isExposed()) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    handle->installEventFilter(new ExitAfterExpose(handle));
}

}  // namespace vindral
