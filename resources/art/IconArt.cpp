// The product mark (a dial whose needle stands high), the tray menu's check mark and the signs of the
// message dialogs.

#include "resources/art/ArtPainters.h"
#include "resources/art/Palette.h"

#include <QLinearGradient>

#include <cmath>
#include <numbers>

namespace artwork::paint {

using palette::Colour;

void LogoMark(QPainter& p, const QRectF& box, bool tile) {
    const qreal s = qMin(box.width(), box.height());
    const QPointF centre = box.center();
    p.save();
    if (tile) {
        const QRectF square(centre.x() - s / 2, centre.y() - s / 2, s, s);
        const qreal radius = s * 0.22;
        QLinearGradient fill(square.topLeft(), square.bottomLeft());
        fill.setColorAt(0, QColor(0x33, 0x39, 0x42));
        fill.setColorAt(1, QColor(0x16, 0x18, 0x1c));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(square, radius, radius);
        if (s >= 24) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Colour(0xffffffff, 30), qMax<qreal>(1, s / 64)));
            const qreal in = qMax<qreal>(0.5, s / 128);
            p.drawRoundedRect(square.adjusted(in, in, -in, -in), radius - in, radius - in);
        }
    }
    // The ring sweeps like the dials, open at the bottom; at the smallest sizes it is thicker so it survives.
    const qreal ringScale = tile ? 0.30 : 0.40;
    const qreal radius = s * ringScale;
    const qreal width = tile ? qMax<qreal>(1.7, s * 0.095) : qMax<qreal>(1.8, s * 0.12);
    const QRectF ring(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Colour(palette::Accent), width, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, 230 * 16, -280 * 16);

    // The needle at three quarters of the sweep, with a hub.
    const qreal angle = (0.75 * 280 - 50) * std::numbers::pi / 180;
    const QPointF tip(centre.x() - std::cos(angle) * radius * 0.95,
                      centre.y() - std::sin(angle) * radius * 0.95);
    p.setPen(QPen(Colour(palette::TextBright), qMax<qreal>(1.3, width * 0.75), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, tip);
    p.setPen(Qt::NoPen);
    p.setBrush(Colour(palette::TextBright));
    p.drawEllipse(centre, width * 0.8, width * 0.8);
    p.restore();
}

void MenuCheck(QPainter& p) {
    p.setPen(QPen(Colour(palette::Accent), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF tick[3] = {{3.5, 8.5}, {6.5, 11.5}, {12.5, 4.5}};
    p.drawPolyline(tick, 3);
}

void DialogIcon(QPainter& p, QSizeF size, int kind) {
    p.save();
    // Drawn on a 32 x 32 grid; the glyphs are strokes, so no font decides how they look.
    p.scale(size.width() / 32, size.height() / 32);
    const QRectF disc(2, 2, 28, 28);
    const QColor fill = Colour(kind == 3 ? palette::Bad : palette::Accent);
    p.setPen(QPen(fill.lighter(125), 1));
    p.setBrush(Vertical(disc, fill.lighter(112), fill.darker(118)));
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));

    const QColor ink = Colour(palette::TextBright);
    p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
        case 1: // i
            p.drawLine(QPointF(16, 14.5), QPointF(16, 23));
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QPointF(16, 9.5), 2, 2);
            break;
        case 2: { // ?
            QPainterPath hook;
            hook.arcMoveTo(QRectF(11, 6.5, 10, 10), 160);
            hook.arcTo(QRectF(11, 6.5, 10, 10), 160, -250);
            hook.lineTo(16, 19);
            p.setPen(QPen(ink, 2.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(hook);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QPointF(16, 23.5), 1.8, 1.8);
            break;
        }
        default: // x
            p.drawLine(QPointF(11, 11), QPointF(21, 21));
            p.drawLine(QPointF(21, 11), QPointF(11, 21));
            break;
    }
    p.restore();
}

} // namespace artwork::paint
