/*
 * Runs the handler of a button press so that no failure of it reaches Qt's event loop.
 * connectClick stores the handler in the signal connection, and each press passes it to runClick,
 * which puts the guards up, calls it and turns what it throws into an error box or, for EAbort,
 * silence.
 */
#include "desktop/Click.h"

#include "ClickInProgress.h"
#include "desktop/ErrorBox.h"
#include "desktop/ProgramContext.h"
#include "soapclient/Exceptions.h"

#include <QAbstractButton>
#include <QApplication>

#include <utility>

namespace vindral {

namespace {

// Keeps the wait cursor up for one handler.
class BusyCursorGuard {
public:
    explicit BusyCursorGuard(ClickCursor cursor) : active_(cursor == ClickCursor::Busy && qApp) {
        if (active_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursorGuard() {
        if (active_) QApplication::restoreOverrideCursor();
    }
    BusyCursorGuard(const BusyCursorGuard&) = delete;
    BusyCursorGuard& operator=(const BusyCursorGuard&) = delete;

private:
    bool active_;
};

}  // namespace

void runClick(ProgramContext& context, const std::function<void()>& handler, ClickCursor cursor) noexcept {
    // An exception must not cross Qt's event loop; this is the one place
    // where a click's failures end.
    try {
        BusyCursorGuard busy(cursor);
        // Built after the cursor guard and so destroyed before it: input made during the click is
        // drained while the wait cursor is still up. Both are gone before a catch block runs, so
        // the error box can be used normally.
        const ClickInProgress inProgress(*context.connections);
        handler();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        showException(e, context.errorBox);
    } catch (...) {
        showErrorMessage("An unexpected error occurred", context.errorBox);
    }
}

void connectClick(ProgramContext& context, QAbstractButton* button, std::function<void()> handler, ClickCursor cursor) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&context, handler = std::move(handler), cursor] { runClick(context, handler, cursor); });
}

}  // namespace vindral
