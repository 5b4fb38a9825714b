#include "desktop/Click.h"

#include "ClickInProgress.h"
#include "desktop/Announcement.h"
#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "soapclient/Exceptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>

#include <utility>

namespace vindral {

namespace {

// Keeps the wait cursor up for one handler, and the window busy for a
// screen reader.
class BusyCursorGuard {
public:
    BusyCursorGuard(ClickCursor cursor, QWidget* window)
        : active_(cursor == ClickCursor::Busy && qApp), busy_(active_ ? window : nullptr) {
        if (active_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursorGuard() {
        if (active_) QApplication::restoreOverrideCursor();
    }
    BusyCursorGuard(const BusyCursorGuard&) = delete;
    BusyCursorGuard& operator=(const BusyCursorGuard&) = delete;

private:
    bool active_;
    BusyWindow busy_;
};

// Writes the click's exchanges; a trace file that cannot be written is said
// once, so the user does not wait for a trace that never comes.
void flushTrace(ProgramContext& context) noexcept {
    if (!context.trace) return;
    try {
        if (const std::string problem = context.trace->flush(); !problem.empty())
            showErrorMessage(problem, context.errorBox);
    } catch (const std::exception&) {
        // Short of memory for the trace: the click itself is done.
    }
}

}  // namespace

void runClick(ProgramContext& context, const std::function<void()>& handler, ClickCursor cursor,
              QWidget* window) noexcept {
    const QPointer<QWidget> clicked(window);
    // An exception must not cross Qt's event loop; this is the one place
    // where a click's failures end.
    try {
        BusyCursorGuard busy(cursor, window);
        const ClickInProgress inProgress(*context.connections);
        handler();
    } catch (const ClickAbandoned&) {
        // The window's own cancel line is its last word, announced with
        // the rest of the click's lines.
    } catch (const EAbort&) {
        // Nothing shows it; a screen reader hears it.
        if (clicked) announce(*clicked, QStringLiteral("Afgebroken"));
    } catch (const std::exception& e) {
        // What the click sent and received is in the trace before the box waits.
        flushTrace(context);
        showException(e, context.errorBox, failureAdvice(e, context.endpointSettings, context.settingsPath));
    } catch (...) {
        showErrorMessage("An unexpected error occurred", context.errorBox);
    }
    flushTrace(context);
}

void connectClick(ProgramContext& context, QAbstractButton* button, std::function<void()> handler, ClickCursor cursor) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&context, handler = std::move(handler), cursor, button] {
                         runClick(context, handler, cursor, button->window());
                     });
}

}  // namespace vindral
