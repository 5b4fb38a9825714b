#pragma once
// What both programs share of the application object: the title, the default
// display of an exception (the error box) and the one wrapper that every
// click handler runs in.

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QAbstractButton;
class QFont;
class QIcon;
class QMessageBox;
class QPlainTextEdit;
class QWidget;

namespace vindral {

// The title of the program at path: its file name cut at the first full stop.
std::string programTitle(std::string_view path);

// This program's title, from the running executable's file name. Needs the
// QCoreApplication to exist.
QString applicationTitle();

// The text the error box shows for message: the message, with a full stop
// added when it is not empty and its last character sorts after "." (so a
// message ending in ")", "'" or "." gets none). message is UTF-8; any
// non-ASCII last character sorts after ".".
std::string errorBoxText(std::string_view message);

// The longest message, in bytes, that the windows show whole.
inline constexpr std::size_t kMessageShownBytes = 4000;

// message (UTF-8) as the windows show it: whole when it has at most
// kMessageShownBytes bytes, else cut there, at a character's start, and
// followed by a note that says it was cut and how long it was. Messages
// often quote what a server or a file holds, which has no bound of its own.
std::string boundedMessage(std::string_view message);

// What the error box shows.
struct ErrorBox {
    QString caption;
    QString text;
};
using ErrorBoxSink = std::function<void(const ErrorBox&)>;

// The modal box that shows box: error icon, OK button, caption and text as
// given, the text as plain text that the user can select and copy, every
// character kept (runs of blanks too), broken into lines at blanks only and
// never inside a double-quoted part that fits, and as wide as its longest
// line needs, up to the width of its screen in logical pixels.
std::unique_ptr<QMessageBox> makeErrorBox(const ErrorBox& box);

// Replaces the display of error boxes (tests use this so no modal box blocks
// them) and returns the previous one. An empty sink restores the modal
// message box.
ErrorBoxSink setErrorBoxSink(ErrorBoxSink sink);

// Shows message as the error box: caption = applicationTitle(), text =
// errorBoxText(boundedMessage(message)). The box shows the text as plain
// text, never as markup, lets the user select and copy it, and is made wide
// enough that its longer words (paths, URLs, commands) keep to one line.
void showErrorMessage(std::string_view message);

// The default display of an exception that ended a click: the error box with
// its message. EAbort is shown nowhere.
void showException(const std::exception& e);

// Scrolls pane so that its line-th line (from 0) is the first one shown and
// puts the cursor at its start; nothing happens when there is no such line.
void showPaneFrom(QPlainTextEdit* pane, int line);

enum class ClickCursor {
    Normal,
    Busy,  // the wait cursor is shown while the handler runs
};

// Runs handler as one click. While one of its calls waits for the network the
// windows paint, but take no input: clicks and keys are dropped, except
// Escape and closing a window, which abandon the call (EAbort). Nothing escapes: an exception that leaves the
// handler is shown by showException (EAbort: not at all; anything that is not
// a std::exception: a generic message), and the window goes on. With
// ClickCursor::Busy the wait cursor is shown for the handler's duration and
// restored however it ends, before any error box appears.
void runClick(const std::function<void()>& handler, ClickCursor cursor = ClickCursor::Normal) noexcept;

// Connects button's clicked signal to handler, run through runClick. The
// connection ends with the button.
void connectClick(QAbstractButton* button, std::function<void()> handler, ClickCursor cursor = ClickCursor::Normal);

// Makes a screen reader see window (a plain QWidget shown as a window) as a
// window, as it sees a dialog or a main window, named by its title.
void reportAsWindow(QWidget& window);

// The program's icon: name (as "vindral") from the installed icon theme,
// else the copy built into the program (":/icons/<name>.svg"), as when it
// runs from its build folder.
QIcon programIcon(const QString& name);

// Gives window the program's icon once it has first been painted: the icon
// is drawn by Qt's SVG plugin, which the first paint need not wait to load.
void setProgramIconWhenPainted(QWidget& window, const QString& name);

// Makes the Windows font families that the windows ask for resolve to
// metric-compatible faces where those are installed, rather than to
// whatever the font configuration picks, and gives the application font
// (message boxes, dialogs) the same sans face. Call with the application
// object in place; safe to call more than once.
void useMetricCompatibleFonts();

// A window's font as a Windows form gives it: family, size in pixels, bold,
// italic. The family resolves as useMetricCompatibleFonts arranges.
QFont windowsFont(const char* family, int pixelSize, bool bold = false, bool italic = false);

// For start-up measurements: when the environment variable
// VINDRAL_EXIT_AFTER_EXPOSE is set, the program's event loop ends right after
// window (already shown) has been exposed and painted for the first time.
// Otherwise does nothing.
void exitAfterFirstExposeIfAsked(QWidget& window);

}  // namespace vindral
