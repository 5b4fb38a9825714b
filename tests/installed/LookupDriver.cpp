// Loaded into an installed Vindral with LD_PRELOAD (check-installed.sh): once
// the window is up it presses "Postcode search" on the address the window
// starts with, prints the street, the town and the pane, and closes the
// window. An error box is printed instead and ends the program with 2. The
// program itself is not changed in any way: this is a test's hand on it.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

QWidget* vindralWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Form1") && w->isVisible()) return w;
    return nullptr;
}

void print(const char* label, const QString& text) { std::printf("%s: %s\n", label, text.toUtf8().constData()); }

// A modal box runs its own event loop, so this keeps being called while one
// is open.
void poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            print("error box", box->text());
            std::fflush(stdout);
            std::_Exit(2);
        }
    }
    static bool pressed = false;
    QWidget* window = vindralWindow();
    if (!window || pressed) return;
    auto* button = window->findChild<QPushButton*>(QStringLiteral("Button1"));
    if (!button) {
        std::puts("no Button1 in the window");
        std::fflush(stdout);
        std::_Exit(3);
    }
    pressed = true;
    QTimer::singleShot(0, window, [window, button] {
        print("postcode", window->findChild<QLineEdit*>(QStringLiteral("ePostcd"))->text());
        print("house number", window->findChild<QLineEdit*>(QStringLiteral("eHuisnr"))->text());
        button->click();  // the lookup runs inside the click
        print("street", window->findChild<QLineEdit*>(QStringLiteral("rStraat"))->text());
        print("town", window->findChild<QLineEdit*>(QStringLiteral("rWpl"))->text());
        print("pane", window->findChild<QPlainTextEdit*>(QStringLiteral("OutputMemo"))->toPlainText());
        std::fflush(stdout);
        window->close();
    });
}

void startDriving() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, poll);
    timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
