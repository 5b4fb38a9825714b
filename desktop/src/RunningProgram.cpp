#include "desktop/RunningProgram.h"

#include "desktop/Announcement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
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

// Runs an action a moment after the window was first exposed: the window
// reaches the screen first, and a program that ends there (the start-up
// probe) never runs it.
class OnceShown final : public QObject {
public:
    OnceShown(QWidget& window, int delayMs, std::function<void()> action)
        : QObject(&window), window_(window), delayMs_(delayMs), action_(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show && window_.windowHandle()) {
            window_.removeEventFilter(this);
            window_.windowHandle()->installEventFilter(this);
        } else if (event->type() == QEvent::Expose && !waiting_ && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            start();
        }
        return false;
    }

    void start() {
        waiting_ = true;
        QTimer::singleShot(delayMs_, this, &OnceShown::run);
    }

private:
    void run() {
        action_();
        deleteLater();
    }

    QWidget& window_;
    int delayMs_;
    std::function<void()> action_;
    bool waiting_ = false;
};

// Short enough that nobody sees the title bar without it.
constexpr int kIconDelayMs = 100;

}  // namespace

void afterFirstExpose(QWidget& window, int delayMs, std::function<void()> action) {
    auto* once = new OnceShown(window, delayMs, std::move(action));
    QWindow* handle = window.windowHandle();
    if (!window.isVisible() || !handle) {
        window.installEventFilter(once);
    } else if (!handle->isExposed()) {
        handle->installEventFilter(once);
    } else {
        once->start();
    }
}

void setProgramIconOnceShown(QWidget& window, const QString& name) {
    afterFirstExpose(window, kIconDelayMs, [&window, name] { window.setWindowIcon(programIcon(name)); });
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
