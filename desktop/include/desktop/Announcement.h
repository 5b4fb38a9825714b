#pragma once
// What a screen reader hears from a window beyond the focused control: the
// answer of a click, which lands in a pane that does not have the focus, and
// that a click is under way.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace vindral {

// Has a screen reader say text now, the focus staying where it is. Screen
// readers speak a notification as it appears; Qt before 6.8 has no
// announcement of its own, so window holds a notification object without
// size that appears anew, named text, on every call.
void announce(QWidget& window, const QString& text);

// What a click's answer says: lines from the first, at most two, each line
// already bounded by whoever wrote it. Empty when there are none.
QString announcementOf(const QStringList& lines);

// While one lives, window reports itself busy to a screen reader (the busy
// state, with a change event as it starts and as it ends).
class BusyWindow {
public:
    explicit BusyWindow(QWidget* window);
    ~BusyWindow();
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

private:
    QPointer<QWidget> window_;
};

// Whether a BusyWindow holds window now.
bool isBusyWindow(const QWidget& window);

}  // namespace vindral
