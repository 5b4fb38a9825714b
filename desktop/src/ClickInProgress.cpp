#include "ClickInProgress.h"

#include "desktop/Click.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace vindral {

namespace {

bool isUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::Drop: return true;
        default: return false;
    }
}

// Whether watched belongs to the modal dialog that is up, if any.
bool inModalDialog(QObject* watched) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    if (const auto* widget = qobject_cast<const QWidget*>(watched)) return widget->window() == modal;
    if (const auto* window = qobject_cast<const QWindow*>(watched)) return window == modal->windowHandle();
    return false;
}

}  // namespace

ClickInProgress::ClickInProgress(ConnectionPool& pool) : pool_(pool) {
    if (qApp) qApp->installEventFilter(this);
    previousHook_ = pool_.setWaitHook([this] { whileWaiting(); });
}

ClickInProgress::~ClickInProgress() {
    pool_.setWaitHook(std::move(previousHook_));
    if (!qApp) return;
    // What Qt has read of input made during the click is dropped here as
    // well, not handled as a new click once this one is over.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
}

void ClickInProgress::whileWaiting() {
    if (qApp) QCoreApplication::processEvents();
    // Thrown here, between two waits of the transfer, never inside Qt.
    if (abandoned_) throw ClickAbandoned();
}

bool ClickInProgress::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Close) {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (widget && widget->isWindow() && !widget->isModal()) abandoned_ = true;
        return false;
    }
    if (!isUserInput(type) || inModalDialog(watched)) return false;
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) abandoned_ = true;
    return true;
}

}  // namespace vindral
