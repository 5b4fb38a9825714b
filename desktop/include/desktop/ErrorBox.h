#pragma once
// The default display of a failure: the error box, with the text it shows.

#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QMessageBox;

namespace vindral {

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

// What the error box shows: text is the failure's own message; advice,
// below it, says in plain words what to check (empty when there is nothing
// to add).
struct ErrorBox {
    QString caption;
    QString text;
    QString advice{};
};
// Where error boxes go: the modal box, or a test's record of them.
using ErrorBoxSink = std::function<void(const ErrorBox&)>;

// The modal box that shows box: error icon, OK button, caption and text as
// given, the text as plain text that the user can select and copy, every
// character kept (runs of blanks too), broken into lines at blanks only and
// never inside a double-quoted part that fits, and as wide as its longest
// line needs, up to the width of its screen in logical pixels.
std::unique_ptr<QMessageBox> makeErrorBox(const ErrorBox& box);

// Shows message as the error box (caption = applicationTitle(), text =
// errorBoxText(boundedMessage(message))), through display (a program's context
// names it; empty: the modal message box). The box shows the text as plain
// text, never as markup, lets the user select and copy it, and is made wide
// enough that its longer words (paths, URLs, commands) keep to one line.
// advice (UTF-8), bounded like message, goes below the message.
void showErrorMessage(std::string_view message, const ErrorBoxSink& display = {}, std::string_view advice = {});

// The default display of an exception that ended a click: the error box with
// its message and advice, through display as above. EAbort is shown nowhere.
void showException(const std::exception& e, const ErrorBoxSink& display = {}, std::string_view advice = {});

}  // namespace vindral
