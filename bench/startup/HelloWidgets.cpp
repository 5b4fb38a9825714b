// The baseline of the start-up benchmark: the smallest Qt Widgets program
// with a window. It ends after the first expose exactly as the programs do
// under VINDRAL_EXIT_AFTER_EXPOSE (desktop/src/RunningProgram.cpp), so both are
// timed to the same point.

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>

namespace {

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

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello, world"));
    window.show();
    if (!qEnvironmentVariableIsEmpty("VINDRAL_EXIT_AFTER_EXPOSE")) {
        if (window.windowHandle()->isExposed())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        else
            window.windowHandle()->installEventFilter(new ExitAfterExpose(window.windowHandle()));
    }
    return app.exec();
}
