#include "desktop/OutputPane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace vindral {

void showPaneFrom(QPlainTextEdit* pane, int line) {
    const QTextBlock block = pane->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    // From the end, making the cursor visible brings its line to the top.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    pane->setTextCursor(QTextCursor(block));
    pane->ensureCursorVisible();
}

}  // namespace vindral
