#include "desktop/Click.h"

#include "ClickInProgress.h"
#include "desktop/ErrorBox.h"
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

void runClick(const std::function<void()>& handler, ClickCursor cursor) noexcept {
    // An exception must not cross Qt's event loop; this is the one place
    // where a click's failures end.
    try {
        BusyCursorGuard busy(cursor);
        const ClickInProgress inProgress;
        handler();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        showException(e);
    } catch (...) {
        showErrorMessage("An unexpected error occurred");
    }
}

void connectClick(QAbstractButton* button, std::function<void()> handler, ClickCursor cursor) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [handler = std::move(handler), cursor] { runClick(handler, cursor); });
}

}  // namespace vindral
