#pragma once
// The one wrapper that every click handler runs in.

#include "soapclient/Exceptions.h"

#include <functional>

class QAbstractButton;
class QWidget;

namespace vindral {

// The EAbort of a call that Escape or closing the window abandoned, as
// against one the user cancelled in a prompt: a window may say so.
class ClickAbandoned : public EAbort {};

struct ProgramContext;

enum class ClickCursor {
    Normal,
    Busy,  // the wait cursor is shown while the handler runs
};

// Runs handler as one click of context's program. While one of its calls
// waits for the network on the context's connections the windows paint, but
// take no input: clicks and keys are dropped, except Escape and closing a
// window, which abandon the call (EAbort). Nothing escapes: an exception that
// leaves the handler is shown by showException through the context's error
// box (EAbort: not at all; anything that is not a std::exception: a generic
// message), and the window goes on. With ClickCursor::Busy the wait cursor is
// shown for the handler's duration and restored however it ends, before any
// error box appears, and window (the one clicked in, if given) reports busy
// to a screen reader as long; a call cancelled in a prompt is announced
// there (one that Escape abandoned is told by the window's cancel line).
void runClick(ProgramContext& context, const std::function<void()>& handler, ClickCursor cursor = ClickCursor::Normal,
              QWidget* window = nullptr) noexcept;

// Connects button's clicked signal to handler, run through runClick. The
// connection ends with the button; context must outlive it.
void connectClick(ProgramContext& context, QAbstractButton* button, std::function<void()> handler,
                  ClickCursor cursor = ClickCursor::Normal);

}  // namespace vindral
