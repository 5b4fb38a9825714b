#include "desktop/OutputPane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <utility>

namespace vindral {

namespace {

// Brings the pane's cursor into view once, when the events queued before the
// window's next paint are handled: a paint is a low-priority event, handled
// after this one, so no frame shows the view behind its last line. Lines
// added meanwhile ask for it once, and a click that ends by showing its
// first line never needed it.
class PaneFollower final : public QObject {
public:
    explicit PaneFollower(QPlainTextEdit* pane) : QObject(pane), pane_(pane) {}

    void follow() {
        wanted_ = true;
        if (queued_) return;
        queued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                queued_ = false;
                if (std::exchange(wanted_, false)) pane_->ensureCursorVisible();
            },
            Qt::QueuedConnection);
    }
    void cancel() { wanted_ = false; }

private:
    QPlainTextEdit* pane_;
    bool wanted_ = false, queued_ = false;
};

PaneFollower* followerOf(QPlainTextEdit* pane, bool make) {
    for (QObject* child : pane->children())
        if (auto* follower = dynamic_cast<PaneFollower*>(child)) return follower;
    return make ? new PaneFollower(pane) : nullptr;
}

}  // namespace

void followPaneEnd(QPlainTextEdit* pane) { followerOf(pane, true)->follow(); }

void showPaneFrom(QPlainTextEdit* pane, int line) {
    const QTextBlock block = pane->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    if (PaneFollower* follower = followerOf(pane, false)) follower->cancel();
    if (line == 0) {
        // The top: no line before it needs laying out to find where it is.
        pane->verticalScrollBar()->setValue(0);
        pane->setTextCursor(QTextCursor(block));
        return;
    }
    // From the end, making the cursor visible brings its line to the top.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    pane->setTextCursor(QTextCursor(block));
    pane->ensureCursorVisible();
}

}  // namespace vindral
