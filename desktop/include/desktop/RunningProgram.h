#pragma once
// What makes the running program itself known: its title, its icon, its
// windows as a screen reader sees them, and a start-up probe.

#include <QString>

#include <functional>
#include <string>
#include <string_view>

class QIcon;
class QWidget;

namespace vindral {

// The title of the program at path: its file name cut at the first full stop.
std::string programTitle(std::string_view path);

// This program's title, from the running executable's file name. Needs the
// QCoreApplication to exist.
QString applicationTitle();

// Makes a screen reader see window (a plain QWidget shown as a window) as a
// window, as it sees a dialog or a main window, named by its title.
void reportAsWindow(QWidget& window);

// The program's icon: name (as "vindral") from the installed icon theme,
// else the copy built into the program (":/icons/<name>.svg"), as when it
// runs from its build folder.
QIcon programIcon(const QString& name);

// Runs action delayMs after window was first exposed (at once when it
// has been), for work that the first paint need not wait for.
void afterFirstExpose(QWidget& window, int delayMs, std::function<void()> action);

// Gives window the program's icon a moment after it is first shown: the
// icon is drawn by Qt's SVG plugin, which the first paint need not wait for.
void setProgramIconOnceShown(QWidget& window, const QString& name);

// For start-up measurements: when the environment variable
// VINDRAL_EXIT_AFTER_EXPOSE is set, the program's event loop ends right after
// window (already shown) has been exposed and painted for the first time.
// Otherwise does nothing.
void exitAfterFirstExposeIfAsked(QWidget& window);

}  // namespace vindral
