// Gauges and figures: the two dials the needles are drawn over, the segment digits, the point, the
// thermometers and the circular progress gauge of the scan page.

#include "resources/art/ArtPainters.h"
#include "resources/art/Artwork.h"
#include "resources/art/Palette.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <numbers>

namespace artwork::paint {

using palette::Colour;

namespace {

constexpr qreal kDialSize = 172;
const QPointF kCentre(kDialSize / 2, kDialSize / 2);

// The needle's own geometry: value 0..100 maps to 2.8 degrees a unit from -50 degrees, where 0 degrees points
// left and 90 up. The dial must put its scale exactly where the needle lands.
qreal NeedleDegrees(qreal value) {
    return value * 2.8 - 50;
}

QPointF DialPoint(qreal value, qreal radius) {
    const qreal t = NeedleDegrees(value) * std::numbers::pi / 180;
    return {kCentre.x() - std::cos(t) * radius, kCentre.y() - std::sin(t) * radius};
}

// The same direction in the painter's arc convention (counter-clockwise from three o'clock).
qreal ArcDegrees(qreal value) {
    return 180 - NeedleDegrees(value);
}

QRectF Circle(qreal radius) {
    return {kCentre.x() - radius, kCentre.y() - radius, radius * 2, radius * 2};
}

void Arc(QPainter& p, qreal from, qreal to, qreal radius, qreal width, const QBrush& brush) {
    p.setPen(QPen(brush, width, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(Circle(radius), qRound(ArcDegrees(from) * 16), qRound(-(to - from) * 2.8 * 16));
}

constexpr qreal kTrackRadius = 78;
constexpr qreal kTrackWidth = 7;

// Face, rim, track, ticks and labels shared by both dials; label(v) gives the text at needle value v.
template <typename Label>
void DialBase(QPainter& p, Label label) {
    // Face: a shallow bowl, darker towards the rim.
    QRadialGradient face(kCentre - QPointF(0, 20), 96);
    face.setColorAt(0, QColor(0x25, 0x29, 0x30));
    face.setColorAt(1, QColor(0x13, 0x15, 0x19));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawEllipse(Circle(85.5));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Colour(palette::Shadow), 1));
    p.drawEllipse(Circle(85.5));
    QLinearGradient rim(QPointF(0, 0), QPointF(0, kDialSize));
    rim.setColorAt(0, Colour(0xffffffff, 40));
    rim.setColorAt(0.5, Colour(0xffffffff, 6));
    rim.setColorAt(1, Colour(0xffffffff, 16));
    p.setPen(QPen(QBrush(rim), 1));
    p.drawEllipse(Circle(84.5));

    Arc(p, 0, 100, kTrackRadius, kTrackWidth, QColor(0x2c, 0x31, 0x39));

    for (int v = 0; v <= 100; v += 5) {
        const bool major = v % 25 == 0;
        const qreal inner = major ? 62 : 67;
        p.setPen(QPen(major ? Colour(palette::Text, 220) : Colour(palette::TextMuted, 140), major ? 1.8 : 1,
                      Qt::SolidLine, Qt::FlatCap));
        p.drawLine(DialPoint(v, inner), DialPoint(v, 71.5));
    }
    p.setFont(UiFont(10, 600));
    p.setPen(Colour(palette::TextMuted));
    // Only the inner quarters are numbered: the ends are plain, and a number there would sit under the needle
    // at the values a healthy, roomy drive shows most.
    for (int v = 25; v <= 75; v += 25) {
        const QPointF at = DialPoint(v, 49);
        p.drawText(QRectF(at.x() - 16, at.y() - 8, 32, 16), Qt::AlignCenter, label(v));
    }

    p.setFont(UiFont(11, 600));
    p.setPen(Colour(palette::TextMuted, 200));
    p.drawText(QRectF(kCentre.x() - 20, kCentre.y() + 22, 40, 16), Qt::AlignCenter, QStringLiteral("%"));
}

void Hub(QPainter& p) {
    QRadialGradient cap(kCentre - QPointF(3, 4), 14);
    cap.setColorAt(0, QColor(0x4a, 0x51, 0x5c));
    cap.setColorAt(1, QColor(0x1e, 0x22, 0x28));
    p.setPen(QPen(Colour(palette::Shadow), 1));
    p.setBrush(cap);
    p.drawEllipse(Circle(10.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Colour(palette::Accent));
    p.drawEllipse(Circle(3.5));
}

// Seven segments a..g on a box of width w and height h, each a hexagon with pointed ends, in the usual order
// (a top, b upper right, c lower right, d bottom, e lower left, f upper left, g middle). The long edges fall
// on whole pixels so the digits stay sharp at 1x.
std::array<QPolygonF, 7> Segments(qreal w, qreal h, qreal margin, qreal thick, qreal gap) {
    const qreal half = thick / 2;
    const qreal left = margin + half, right = w - margin - half;
    const qreal top = margin + half, bottom = h - margin - half - 1;
    const qreal middle = top + std::round((bottom - top) / 2);
    auto horizontal = [&](qreal y) {
        const qreal x0 = left + gap, x1 = right - gap;
        return QPolygonF({{x0, y},
                          {x0 + half, y - half},
                          {x1 - half, y - half},
                          {x1, y},
                          {x1 - half, y + half},
                          {x0 + half, y + half}});
    };
    auto vertical = [&](qreal x, qreal y0, qreal y1) {
        y0 += gap;
        y1 -= gap;
        return QPolygonF({{x, y0},
                          {x + half, y0 + half},
                          {x + half, y1 - half},
                          {x, y1},
                          {x - half, y1 - half},
                          {x - half, y0 + half}});
    };
    return {horizontal(top),    vertical(right, top, middle),   vertical(right, middle, bottom),
            horizontal(bottom), vertical(left, middle, bottom), vertical(left, top, middle),
            horizontal(middle)};
}

// Lit segments per digit, bit 0 = a ... bit 6 = g.
constexpr std::array<unsigned, 10> kDigitSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                     0x6D, 0x7D, 0x07, 0x7F, 0x6F};

} // namespace

void FreeDial(QPainter& p) {
    DialBase(p, [](int v) { return QString::number(v); });
    // The free share glows brighter the more room there is.
    QConicalGradient fill(kCentre, ArcDegrees(100));
    fill.setColorAt(0, Colour(palette::AccentLight));
    fill.setColorAt(280.0 / 360, Colour(palette::AccentDark, 140));
    fill.setColorAt(1, Colour(palette::AccentLight));
    Arc(p, 0, 100, kTrackRadius, kTrackWidth - 3, fill);
    Hub(p);
}

void HealthDial(QPainter& p) {
    // The needle shows the used share of the spare area, so full health sits on the left.
    DialBase(p, [](int v) { return QString::number(100 - v); });
    constexpr qreal kGap = 0.8;
    Arc(p, 0, 50 - kGap, kTrackRadius, kTrackWidth - 3, Colour(palette::Good));
    Arc(p, 50 + kGap, 80 - kGap, kTrackRadius, kTrackWidth - 3, Colour(palette::Fair));
    Arc(p, 80 + kGap, 100, kTrackRadius, kTrackWidth - 3, Colour(palette::Bad));
    Hub(p);
}

void Digit(QPainter& p, QSizeF size, int digit, bool red) {
    const qreal w = size.width(), h = size.height();
    const bool large = h > 30;
    const qreal thick = large ? 4 : 3;
    const qreal margin = large ? 4 : 2;
    const auto segments = Segments(w, h, margin, thick, large ? 0.9 : 0.6);
    const QColor lit = Colour(red ? palette::DigitRed : palette::DigitLit);
    QColor ghost = lit;
    ghost.setAlpha(red ? 26 : 16);

    p.save();
    p.setPen(Qt::NoPen);
    const unsigned on = kDigitSegments[static_cast<std::size_t>(digit % 10)];
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (on & (1u << i)) {
            QLinearGradient g(QPointF(0, 0), QPointF(0, h));
            g.setColorAt(0, lit.lighter(108));
            g.setColorAt(1, lit.darker(112));
            p.setBrush(g);
        } else {
            p.setBrush(ghost);
        }
        p.drawPolygon(segments[i]);
    }
    p.restore();
}

void Dot(QPainter& p, QSizeF size) {
    const qreal w = size.width(), h = size.height();
    // Level with the small digits' bottom segment, which spans rows h - 6 .. h - 3.
    const qreal side = 3;
    p.setPen(Qt::NoPen);
    p.setBrush(Colour(palette::DigitLit));
    p.drawRect(QRectF(std::floor((w - side) / 2), h - 6, side, side));
}

void Thermometer(QPainter& p, bool hot) {
    const qreal cx = 11;
    const QColor liquid = Colour(hot ? palette::Bad : palette::Good);
    if (hot) {
        QRadialGradient heat(QPointF(cx, 41), 12);
        heat.setColorAt(0, Colour(palette::Bad, 110));
        heat.setColorAt(1, Colour(palette::Bad, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(heat);
        p.drawEllipse(QPointF(cx, 41), 11, 9);
    }

    QPainterPath tube, bulb;
    tube.addRoundedRect(QRectF(cx - 4, 2, 8, 38), 4, 4);
    bulb.addEllipse(QPointF(cx, 41), 7, 7);
    const QPainterPath glass = tube.united(bulb);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x14, 0x18));
    p.drawPath(glass);

    const qreal level = hot ? 6 : 25;
    QLinearGradient column(QPointF(0, level), QPointF(0, 46));
    column.setColorAt(0, liquid.lighter(120));
    column.setColorAt(1, liquid.darker(115));
    p.setBrush(column);
    p.drawRoundedRect(QRectF(cx - 1.8, level, 3.6, 40 - level), 1.8, 1.8);
    p.drawEllipse(QPointF(cx, 41), 4.6, 4.6);
    p.setBrush(Colour(0xffffffff, 90));
    p.drawEllipse(QPointF(cx - 1.6, 39.4), 1.3, 1.3);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xb4, 0xbb, 0xc4), 1.3));
    p.drawPath(glass);

    p.setPen(QPen(Colour(palette::TextMuted, 170), 1, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < 5; ++i) {
        const qreal y = 8.5 + i * 6;
        p.drawLine(QPointF(cx + 6, y), QPointF(cx + (i % 2 == 0 ? 10 : 8.5), y));
    }
}

} // namespace artwork::paint

namespace artwork {

void PaintCircularProgress(QPainter& painter, const QRectF& bounds, int position,
                           const ProgressColours& colours, int activeSegment) {
    const qreal side = qMin(bounds.width(), bounds.height());
    if (side <= 0)
        return;
    const QPointF centre = bounds.center();
    const qreal outer = side / 2 - 1, inner = outer * 0.64;
    const qreal thickness = qMax<qreal>(1.5, outer * 0.13);
    const int filled =
        qBound(0, (qBound(0, position, 100) * kProgressSegments + 50) / 100, kProgressSegments);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kProgressSegments; ++i) {
        QColor colour = i < filled ? colours.Progress : colours.Inactive;
        if (activeSegment >= 0) {
            const int behind =
                ((activeSegment - i) % kProgressSegments + kProgressSegments) % kProgressSegments;
            if (behind == 0)
                colour = colours.Active;
            else if (behind <= 2 && i >= filled)
                colour = colours.Transition;
        }
        const qreal a = (-90 + i * 360.0 / kProgressSegments) * std::numbers::pi / 180;
        const QPointF dir(std::cos(a), std::sin(a));
        painter.setPen(QPen(colour, thickness, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + dir * (inner + thickness / 2), centre + dir * (outer - thickness / 2));
    }
    painter.restore();
}

} // namespace artwork
