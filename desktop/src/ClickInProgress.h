#pragma once

#include "soapclient/ConnectionPool.h"

#include <QObject>

class QEvent;

namespace vindral {

// While a click runs, the window keeps painting and answering its desktop
// whenever a call waits for the network, but takes no input: clicks and keys
// made meanwhile are dropped, so an impatient second click starts no second
// lookup. Two exceptions: Escape and closing the window abandon the call
// under way (EAbort, which shows no box) and so end the click. A modal
// dialog that the click opens (the credentials prompt) takes input as usual.
class ClickInProgress final : public QObject {
public:
    // The calls that wait are those on pool.
    explicit ClickInProgress(ConnectionPool& pool);
    ~ClickInProgress() override;
    ClickInProgress(const ClickInProgress&) = delete;
    ClickInProgress& operator=(const ClickInProgress&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void whileWaiting();

    ConnectionPool& pool_;
    ConnectionPool::WaitHook previousHook_;
    bool abandoned_ = false;
};

}  // namespace vindral
