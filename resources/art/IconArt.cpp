// The product mark (a dial whose needle stands high) and the tray menu's check mark.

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

} // namespace artwork::paint
