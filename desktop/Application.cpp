#include "desktop/Application.h"

#include "soapclient/Exceptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <mutex>
#include <utility>

namespace {

TErrorBoxSink& sinkStore() {
    static TErrorBoxSink sink;
    return sink;
}

void showMessageBox(const TErrorBox& box) {
    QMessageBox mb(QMessageBox::Critical, box.caption, box.text, QMessageBox::Ok,
                   QApplication::activeWindow());
    mb.exec();
}

// Keeps the wait cursor up for one handler.
class TBusyCursorGuard {
public:
    explicit TBusyCursorGuard(TClickCursor cursor) : active_(cursor == TClickCursor::Busy && qApp) {
        if (active_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursorGuard() {
        if (active_) QApplication::restoreOverrideCursor();
    }
    TBusyCursorGuard(const TBusyCursorGuard&) = delete;
    TBusyCursorGuard& operator=(const TBusyCursorGuard&) = delete;

private:
    bool active_;
};

// Ends the event loop once its window has been exposed; the quit is queued
// so the paint that the expose triggers happens first.
class TExitAfterExpose final : public QObject {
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

}  // namespace

std::string ProgramTitle(std::string_view path) {
    const auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(name.substr(0, name.find('.')));
}

QString ApplicationTitle() {
    return QString::fromStdString(ProgramTitle(QCoreApplication::applicationFilePath().toStdString()));
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Compared as an unsigned code: every byte of a UTF-8 sequence is >= 0x80,
    // so a non-ASCII last character sorts after "." as it does as a character.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

TErrorBoxSink SetErrorBoxSink(TErrorBoxSink sink) { return std::exchange(sinkStore(), std::move(sink)); }

void ShowErrorMessage(std::string_view message) {
    const TErrorBox box{ApplicationTitle(), QString::fromStdString(ErrorBoxText(message))};
    if (const auto& sink = sinkStore())
        sink(box);
    else
        showMessageBox(box);
}

void ShowException(const std::exception& e) {
    if (dynamic_cast<const EAbort*>(&e)) return;
    ShowErrorMessage(e.what());
}

void RunClick(const std::function<void()>& handler, TClickCursor cursor) noexcept {
    // An exception must not cross Qt's event loop; this is the one place
    // where a click's failures end.
    try {
        TBusyCursorGuard busy(cursor);
        handler();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowErrorMessage("An unexpected error occurred");
    }
}

void ConnectClick(QAbstractButton* button, std::function<void()> handler, TClickCursor cursor) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [handler = std::move(handler), cursor] { RunClick(handler, cursor); });
}

void UseMetricCompatibleFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList sans{"Liberation Sans", "Arimo", "Arial"};
        QFont::insertSubstitutions("Microsoft Sans Serif", sans);
        QFont::insertSubstitutions("MS Sans Serif", sans);
        QFont::insertSubstitutions("Courier New", {"Liberation Mono", "Cousine"});
    });
}

void ExitAfterFirstExposeIfAsked(QWidget& window) {
    if (qEnvironmentVariableIsEmpty("VINDRAL_EXIT_AFTER_EXPOSE")) return;
    QWindow* handle = window.windowHandle();
    if (!handle) return;
    if (handle->isExposed()) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    handle->installEventFilter(new TExitAfterExpose(handle));
}
