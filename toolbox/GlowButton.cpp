#include "toolbox/GlowButton.h"

#include <QPainter>

#include "toolbox/Pictures.h"

GlowButton::GlowButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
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
