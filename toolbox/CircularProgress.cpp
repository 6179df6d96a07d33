/*
 * Paints the gauge through the artwork painter and animates its running segment. A timer ticks
 * every 80 ms, but only while the widget is enabled and visible. Each tick moves the segment by
 * one, wrapping at the segment count, and repaints.
 */
#include "toolbox/CircularProgress.h"

#include <QEvent>
#include <QPainter>

CircularProgress::CircularProgress(QWidget* parent) : QWidget(parent) {
    spin_.setInterval(80);
    connect(&spin_, &QTimer::timeout, this, [this] {
        activeSegment_ = (activeSegment_ + 1) % artwork::kProgressSegments;
        update();
    });
}

void CircularProgress::SetPosition(int position) {
    // Out-of-range input is clamped, so 150 becomes 100. The widget repaints only when the
    // position changes.
    position = qBound(0, position, 100);
    if (position_ != position) {
        position_ = position;
        update();
    }
}

void CircularProgress::SetColours(const artwork::ProgressColours& colours) {
    colours_ = colours;
    update();
}

void CircularProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A disabled gauge passes -1 in place of the running segment's index.
    artwork::PaintCircularProgress(p, QRectF(rect()), position_, colours_, isEnabled() ? activeSegment_ : -1);
}

void CircularProgress::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Enabling or disabling starts or stops the timer, and repaints, since painting depends on
    // isEnabled.
    if (event->type() == QEvent::EnabledChange) {
        UpdateAnimation();
        update();
    }
}

void CircularProgress::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateAnimation();
}

void CircularProgress::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateAnimation();
}

// Only a gauge that can be seen and is running spends timer ticks.
void CircularProgress::UpdateAnimation() {
    if (isEnabled() && isVisible()) {
        spin_.start();
    } else {
        spin_.stop();
    }
}
