#include "desktop/FocusRing.h"

#include <QApplication>
#include <QFocusFrame>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QWidget>

namespace vindral {

namespace {

// Fills the band of outer that lies within h pixels of its left and right
// edges and v of its top and bottom.
void fillRing(QPainter& p, const QRect& outer, int h, int v, const QColor& colour) {
    p.fillRect(QRect(outer.left(), outer.top(), outer.width(), v), colour);
    p.fillRect(QRect(outer.left(), outer.bottom() - v + 1, outer.width(), v), colour);
    p.fillRect(QRect(outer.left(), outer.top(), h, outer.height()), colour);
    p.fillRect(QRect(outer.right() - h + 1, outer.top(), h, outer.height()), colour);
}

class FocusRing final : public QFocusFrame {
public:
    explicit FocusRing(QWidget& window) : QFocusFrame(&window), window_(&window) {
        setObjectName(QStringLiteral("FocusRing"));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
        follow(QApplication::focusWidget());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The frame reaches the style's focus margin beyond the control on
        // every side; the ring fills that margin, black next to the control
        // and white outside it, and leaves the control as it is drawn.
        const int h = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this);
        const int v = style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this);
        QPainter p(this);
        fillRing(p, rect(), h, v, Qt::white);
        fillRing(p, rect().adjusted(h - 1, v - 1, 1 - h, 1 - v), 1, 1, Qt::black);
    }

private:
    void follow(QWidget* now) {
        if (now && now != window_ && now->window() == window_)
            setWidget(now);
        else
            setWidget(nullptr);
    }

    QPointer<QWidget> window_;
};

}  // namespace

void showFocusRing(QWidget& window) {
    if (!window.findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly)) new FocusRing(window);
}

}  // namespace vindral
