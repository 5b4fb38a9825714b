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
    } catch (const EAbort&) {
        // Nothing shows it but the pane; a screen reader hears it.
        if (clicked) announce(*clicked, QStringLiteral("Afgebroken"));
    } catch (const std::exception& e) {
        showException(e, context.errorBox);
    } catch (...) {
        showErrorMessage("An unexpected error occurred", context.errorBox);
    }
}

void connectClick(ProgramContext& context, QAbstractButton* button, std::function<void()> handler, ClickCursor cursor) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&context, handler = std::move(handler), cursor, button] {
                         runClick(context, handler, cursor, button->window());
                     });
}

}  // namespace vindral
