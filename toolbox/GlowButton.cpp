#include "toolbox/GlowButton.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "toolbox/Pictures.h"

GlowButton::GlowButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Reached with the tab key only: a click leaves the focus where it was, and so the face unmarked.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void GlowButton::SetShown(bool shown) {
    if (shown_ != shown) {
        shown_ = shown;
        update();
    }
}

QSize GlowButton::sizeHint() const {
    return artwork::NominalSize(artwork::Id::TabFace);
}

void GlowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const artwork::Id face = shown_               ? artwork::Id::TabFaceChecked
                             : (hot_ || isDown()) ? artwork::Id::TabFaceHover
                                                  : artwork::Id::TabFace;
    p.drawPixmap(rect(), toolbox::CachedPicture(face, devicePixelRatioF()));

    // The caption sits a little above the centre: the lit face carries its accent bar at the bottom.
    QRect textBox = rect().adjusted(3, 2, -3, -7);
    p.setFont(font());
    p.setPen(palette().color(QPalette::ButtonText));
    if (isDown()) {
        textBox.translate(0, 1);
    }
    p.drawText(textBox, Qt::AlignCenter | Qt::TextWordWrap, text());
    if (hasFocus() && keyboardFocus_) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
    }
}

// The mark shows a focus the tab key moved here, not the one a window hands its first button.
void GlowButton::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void GlowButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

// Space presses the button as on any button; Enter does too, as on a dialog's focused button, once per
// press of the key as Space does.
void GlowButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat()) {
            click();
        }
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void GlowButton::enterEvent(QEnterEvent* event) {
    hot_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GlowButton::leaveEvent(QEvent* event) {
    hot_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}
