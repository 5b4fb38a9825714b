#pragma once
// The windows' output panes.

class QPlainTextEdit;

namespace vindral {

// Keeps pane's cursor, which rests behind its last line, in view: from
// before the window next paints, so that lines added in a row are followed
// once.
void followPaneEnd(QPlainTextEdit* pane);

// Scrolls pane so that its line-th line (from 0) is the first one shown and
// puts the cursor at its start; nothing happens when there is no such line.
// A follow of the end asked for before is dropped.
void showPaneFrom(QPlainTextEdit* pane, int line);

// Shows pane from line when the click that made it ends, however it ends: a
// long listing would otherwise leave the click's first lines out of sight.
class ShowPaneFromWhenDone {
public:
    ShowPaneFromWhenDone(QPlainTextEdit* pane, int line) : pane_(pane), line_(line) {}
    ~ShowPaneFromWhenDone() { showPaneFrom(pane_, line_); }
    ShowPaneFromWhenDone(const ShowPaneFromWhenDone&) = delete;
    ShowPaneFromWhenDone& operator=(const ShowPaneFromWhenDone&) = delete;

private:
    QPlainTextEdit* pane_;
    int line_;
};

}  // namespace vindral
