// The error box as it comes up on the screen that the environment gives this
// run (CTest runs it on several screen sizes and scale factors): the settings
// advice, with its path and the commands to copy, over a main window.

#include "desktop/ErrorBox.h"
#include "desktop/SettingsFile.h"
#include "soapclient/Exceptions.h"
#include "support/QtTestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <string>

using namespace vindral;

namespace {

// The message a settings file with a password gives, as the program would
// show it.
std::string settingsAdvice(const std::string& path, bool writePassword, mode_t mode) {
    if (writePassword) {
        std::ofstream(path) << "AddressServicePassword=0123456789abcdef0123456789abcdef\n";
        ::chmod(path.c_str(), mode);
    }
    try {
        SettingsFile("Vindral", path, nullptr).password("AddressServicePassword");
    } catch (const SettingsError& e) {
        return errorBoxText(boundedMessage(e.what()));
    }
    ADD_FAILURE() << "no settings error for " << path;
    return {};
}

TEST(ErrorBoxOnThisScreen, KeepsPathsAndCommandsOnOneLineWheneverTheScreenHoldsThem) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A home folder with a long name, as real ones have.
    const QString config = tmp.filePath("home/marieke.vandenberg-oosterhuis/.config/Vindral");
    ASSERT_TRUE(QDir().mkpath(config));
    const std::string path = (config + "/Vindral.conf").toStdString();

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    std::cout << "screen " << screen->geometry().width() * screen->devicePixelRatio() << " pixels wide at scale "
              << screen->devicePixelRatio() << ": " << available.width() << " x " << available.height()
              << " logical pixels\n";

    // The box comes up over the program's window, as after a click.
    QWidget window;
    window.resize(633, 376);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const struct Row {
        const char* name;
        bool writePassword;
        mode_t mode;
    } rows[] = {
        {"password in a file others may read", true, 0644},
        {"password not set", false, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string message = settingsAdvice(path, row.writePassword, row.mode);
        const auto box = makeErrorBox({QStringLiteral("Vindral"), QString::fromStdString(message)});
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        QCoreApplication::processEvents();
        const QImage shot = box->grab().toImage();
        if (const QString dir = qEnvironmentVariable("VINDRAL_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QStringLiteral("%1/error-box-%2x%3@%4-%5.png")
                          .arg(dir)
                          .arg(available.width())
                          .arg(available.height())
                          .arg(screen->devicePixelRatio())
                          .arg(row.writePassword ? "mode" : "unset"));

        // Wholly on the screen.
        EXPECT_TRUE(available.contains(box->frameGeometry()))
            << box->frameGeometry().x() << "," << box->frameGeometry().y() << " " << box->frameGeometry().width() << "x"
            << box->frameGeometry().height();
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        const QStringList lines = box->text().split(QLatin1Char('\n'));
        EXPECT_EQ(box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), QString::fromStdString(message));

        // The label shows the lines as broken, adding no breaks of its own.
        const QFontMetrics metrics(label->font());
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
        const auto* document = label->findChild<QTextDocument*>();
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->lineCount(), lines.size());

        // Each part to copy is on one line whenever a line as wide as the
        // screen, less the frame and what stands beside the text, holds it.
        const int room = available.width() - (box->frameGeometry().width() - label->contentsRect().width());
        const std::string chmod = "\"chmod 600 " + path + "\"";
        const std::string store =
            "\"secret-tool store --label='Vindral AddressServicePassword' program Vindral key "
            "AddressServicePassword\"";
        for (const std::string& part : {path, chmod, store}) {
            const QString text = QString::fromStdString(part);
            bool whole = false;
            for (const QString& line : lines) whole = whole || line.contains(text);
            if (metrics.horizontalAdvance(text) <= room)
                EXPECT_TRUE(whole) << part << " does not stay on one line";
            else
                std::cout << "wider than the screen holds, broken at blanks: " << part << "\n";
        }
    }
}

}  // namespace
