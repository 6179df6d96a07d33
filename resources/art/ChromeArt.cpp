// Window chrome: the main window's body, its marks, tab faces, action faces, the status cards, the SMART
// header band and the drive box's three pictures.

#include "resources/art/ArtPainters.h"
#include "resources/art/Layout.h"
#include "resources/art/Palette.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <utility>

namespace artwork::paint {

using palette::Colour;

// Builds a rounded rectangle with equal x and y radii. The painters below stroke a rect inset by
// half a pixel, with the radius cut by the same half pixel, so a 1 px pen lands on whole pixels
// and follows the curve of the fill under it.
QPainterPath RoundedRect(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// The pixel size is rounded and clamped to at least 1, so a fractional or tiny size still gives a
// usable font: 0.4 rounds to 0 and becomes 1. Hinting is turned off so glyph shapes scale evenly
// with the painter's device pixel ratio.
QFont UiFont(qreal pixelSize, int weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A two-stop gradient running from the top edge of r to its bottom edge. Callers may add stops in
// between, as ActionFace and DialogButton do at 0.5.
QLinearGradient Vertical(const QRectF& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

namespace {

// A recessed well: darker fill, a shadow along the top edge and a faint light along the bottom, which is how
// light falling from above shows a hollow.
void Well(QPainter& p, const QRectF& r, qreal radius, QColor fill) {
    // save and restore keep the clip and pen changes of the well from reaching the caller's
    // painter.
    p.save();
    const QPainterPath shape = RoundedRect(r, radius);
    p.fillPath(shape, fill);
    p.setClipPath(shape);
    // The shadow fades over the top 10 pixels only. The clip to the rounded shape keeps that strip
    // out of the corners.
    QLinearGradient shade(r.topLeft(), r.topLeft() + QPointF(0, 10));
    shade.setColorAt(0, Colour(palette::Shadow, 150));
    shade.setColorAt(1, Colour(palette::Shadow, 0));
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 10), shade);
    // Clipping is dropped before the rim is stroked, so the clip path does not cut the outer half
    // of the line.
    p.setClipping(false);
    p.setPen(QPen(Colour(palette::Shadow, 200), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(RoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    p.setPen(QPen(Colour(0xffffffff, 12), 1));
    // The light line starts and ends one radius in from the sides, so it stays on the straight
    // part of the bottom edge. It sits half a pixel below that edge.
    p.drawLine(QPointF(r.left() + radius, r.bottom() + 0.5), QPointF(r.right() - radius, r.bottom() + 0.5));
    p.restore();
}

// A raised card: soft top-lit gradient, a hairline rim and a highlight along its top edge.
void Card(QPainter& p, const QRectF& r, qreal radius) {
    p.save();
    p.fillPath(RoundedRect(r, radius), Vertical(r, Colour(palette::CardHigh), Colour(palette::Card)));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Colour(palette::Hairline), 1));
    p.drawPath(RoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    p.setPen(QPen(Colour(0xffffffff, 16), 1));
    // The top highlight sits 1.5 px down, inside the 1 px rim, and spans only the straight part
    // between the corners.
    p.drawLine(QPointF(r.left() + radius, r.top() + 1.5), QPointF(r.right() - radius, r.top() + 1.5));
    p.restore();
}

// Both diagonals run from inset to 14 - inset inside the 14 x 14 mark, so a larger inset gives a
// smaller cross: 3.5 spans 7 px, 4.5 spans 5 px.
void Cross(QPainter& p, QColor colour, qreal inset) {
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(inset, inset), QPointF(14 - inset, 14 - inset));
    p.drawLine(QPointF(14 - inset, inset), QPointF(inset, 14 - inset));
}

} // namespace

void WindowBackground(QPainter& p) {
    const QRectF body(0, 0, layout::kWindow.width(), layout::kWindow.height());
    const QPainterPath shape = RoundedRect(body, layout::kCornerRadius);

    // Three stops give a brighter top, the main tone from 35 % down, and the deepest tone at the
    // bottom.
    QLinearGradient base(body.topLeft(), body.bottomLeft());
    base.setColorAt(0, Colour(palette::WindowHigh));
    base.setColorAt(0.35, Colour(palette::Window));
    base.setColorAt(1, Colour(palette::WindowDeep));
    // Opaque to the very edge: the picture is cut to the window's mask afterwards, pixel for pixel.
    p.fillRect(body, base);

    p.save();
    // The glow, the title band and the accent rule are clipped to the rounded body so none of them
    // shows in the corners.
    p.setClipPath(shape);
    // Warmth from the accent behind the product name, fading long before the page area.
    QRadialGradient glow(QPointF(40, 0), 260);
    glow.setColorAt(0, Colour(palette::Accent, 34));
    glow.setColorAt(1, Colour(palette::Accent, 0));
    p.fillRect(body, glow);

    const QRectF title = layout::kTitleBar;
    p.fillRect(title, Vertical(title, Colour(palette::TitleBar, 150), Colour(palette::TitleBar, 230)));
    // Two one-pixel lines just below the title band, a dark one and then a faint light one, read
    // as an engraved seam.
    p.fillRect(QRectF(0, title.bottom() + 1, body.width(), 1), Colour(palette::Shadow, 220));
    p.fillRect(QRectF(0, title.bottom() + 2, body.width(), 1), Colour(0xffffffff, 10));
    // A short accent rule under the name ties the title to the accent of the controls.
    QLinearGradient rule(QPointF(14, 0), QPointF(160, 0));
    rule.setColorAt(0, Colour(palette::Accent, 230));
    rule.setColorAt(1, Colour(palette::Accent, 0));
    // The rule spans x 14 to 160, the same span as its gradient, so it fades out exactly at its
    // right end. It covers the two pixels from title.bottom() - 1 up to the band's bottom edge.
    p.fillRect(QRectF(14, title.bottom() - 1, 146, 2), rule);
    p.restore();

    // The logo and the name are drawn after restore(), outside the clip.
    LogoMark(p, layout::kTitleLogo, false);
    QFont name = UiFont(14, 600);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    p.setFont(name);
    p.setPen(Colour(palette::Text));
    p.drawText(layout::kTitleText, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quorvane"));

    // The wells are painted after the title so their shadows lie over the body's gradient and
    // glow.
    Well(p, layout::kPage, 8, Colour(palette::Panel));
    Well(p, layout::kTabBar, 8, Colour(palette::WindowDeep, 200));

    // Outline: a dark rim outside a faint light one, so the edge reads on light and dark desktops alike.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Colour(palette::Shadow), 1));
    // The inner light rim is inset one pixel further than the dark rim, with its radius cut by one
    // more pixel, so the two rings stay concentric around each corner.
    p.drawPath(RoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), layout::kCornerRadius - 0.5));
    p.setPen(QPen(Colour(palette::Outline), 1));
    p.drawPath(RoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), layout::kCornerRadius - 1.5));
}

void CloseMark(QPainter& p, bool hover) {
    // When hovered, a circle fills the whole 14 x 14 mark and a smaller, bright cross sits on it.
    // At rest only the muted cross is drawn.
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(Colour(palette::Bad));
        p.drawEllipse(QRectF(0, 0, 14, 14));
        Cross(p, Colour(palette::TextBright), 4.5);
    } else {
        Cross(p, Colour(palette::TextMuted), 3.5);
    }
}

void MinimiseMark(QPainter& p, bool hover) {
    QColor colour = Colour(palette::TextMuted);
    qreal inset = 3;
    // When hovered, the bar narrows from x 3..11 to x 4..10 so it fits inside the accent circle.
    // It stays at y 7.
    if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(Colour(palette::Accent));
        p.drawEllipse(QRectF(0, 0, 14, 14));
        colour = Colour(palette::TextBright);
        inset = 4;
    }
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(inset, 7), QPointF(14 - inset, 7));
}

void TabFace(QPainter& p, int state) {
    // State 0 is the resting face, 1 is hover, and any other value is the checked face. The face
    // is inset 1 px inside the 72 x 46 picture so the rim is not cut at the edge. Each branch sets
    // only the fill and the pen, and the shared rim stroke after the branches uses that pen.
    const QRectF face(1, 1, 70, 44);
    const qreal radius = 7;
    if (state == 0) {
        p.fillPath(RoundedRect(face, radius), Vertical(face, Colour(0xffffffff, 9), Colour(0xffffffff, 3)));
        p.setPen(QPen(Colour(0xffffffff, 14), 1));
    } else if (state == 1) {
        p.fillPath(RoundedRect(face, radius), Vertical(face, Colour(0xffffffff, 26), Colour(0xffffffff, 12)));
        p.setPen(QPen(Colour(palette::Accent, 140), 1));
    } else {
        p.fillPath(RoundedRect(face, radius),
                   Vertical(face, Colour(palette::RaisedHigh), Colour(palette::Raised)));
        p.save();
        p.setClipPath(RoundedRect(face, radius));
        // The glow is centred at (36, 46), the bottom middle of the picture, with radius 34, so
        // the accent rises from below. It is clipped to the face.
        QRadialGradient glow(QPointF(36, 46), 34);
        glow.setColorAt(0, Colour(palette::Accent, 90));
        glow.setColorAt(1, Colour(palette::Accent, 0));
        p.fillRect(face, glow);
        p.restore();
        p.setPen(QPen(Colour(palette::Accent, 200), 1));
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(RoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    if (state == 2) {
        p.setPen(Qt::NoPen);
        p.setBrush(Colour(palette::AccentLight));
        // The checked tab gets an accent bar 36 px wide at x 18..54, centred in the 72 px picture
        // near its bottom, and a faint highlight along its top.
        p.drawRoundedRect(QRectF(18, 40, 36, 3), 1.5, 1.5);
        p.setPen(QPen(Colour(0xffffffff, 30), 1));
        p.drawLine(QPointF(8, 2.5), QPointF(64, 2.5));
    }
}

void ActionFace(QPainter& p, bool hover) {
    const QRectF face(1, 1, 130, 38);
    // A radius of 19 on a face 38 px high makes a pill with fully round ends. As in TabFace, each
    // branch leaves its rim pen for the final stroke.
    const qreal radius = 19;
    if (hover) {
        QLinearGradient fill = Vertical(face, Colour(palette::AccentLight), Colour(palette::AccentDark));
        fill.setColorAt(0.5, Colour(palette::Accent));
        p.fillPath(RoundedRect(face, radius), fill);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Colour(0xffffffff, 70), 1));
        // The inner light ring is inset 1.5 px, one pixel inside the outer rim.
        p.drawPath(RoundedRect(face.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5));
        p.setPen(QPen(Colour(palette::AccentLight), 1));
    } else {
        p.fillPath(RoundedRect(face, radius),
                   Vertical(face, Colour(palette::RaisedHigh), Colour(palette::Raised)));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Colour(0xffffffff, 18), 1));
        p.drawLine(QPointF(face.left() + radius, 2.5), QPointF(face.right() - radius, 2.5));
        p.setPen(QPen(Colour(palette::Accent, 190), 1));
    }
    p.drawPath(RoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
}

void StatusCards(QPainter& p) {
    Card(p, layout::kFreeCard, 8);
    Card(p, layout::kHealthCard, 8);
    Card(p, layout::kFiguresCard, 8);
    // The figures under the dials carry their units: the free space counts gigabytes while its needle
    // shows per cent of the volume, the health counts per cent.
    p.setFont(UiFont(11, 600));
    p.setPen(Colour(palette::TextMuted, 200));
    for (const auto& [digits, unit] : {std::pair(layout::kFreeDigits, QStringLiteral("GB")),
                                       std::pair(layout::kHealthDigits, QStringLiteral("%"))}) {
        // Each unit sits 4 px to the right of its digit field, which is kDialDigitsWidth wide. It
        // is bottom-aligned in a box 3 px shorter than a digit, so it ends slightly above the
        // digits' bottom.
        const QRectF place(digits.x() + layout::kDialDigitsWidth + 4, digits.y(), 36,
                           layout::kDialDigitHeight - 3);
        p.drawText(place, Qt::AlignLeft | Qt::AlignBottom, unit);
    }
    const QRectF figures = layout::kFiguresCard;
    // Each y in kFiguresRules gets a dark line and a light line one pixel below it, 12 px in from
    // each side of the figures card.
    for (int y : layout::kFiguresRules) {
        p.fillRect(QRectF(figures.left() + 12, y, figures.width() - 24, 1), Colour(palette::Shadow, 160));
        p.fillRect(QRectF(figures.left() + 12, y + 1, figures.width() - 24, 1), Colour(0xffffffff, 10));
    }
}

void SmartHeader(QPainter& p) {
    const QRectF band(0, 0, 523, 30);
    p.fillPath(RoundedRect(band, 6), Vertical(band, Colour(palette::CardHigh), Colour(palette::Card)));
    QLinearGradient rule(QPointF(0, 0), QPointF(band.width(), 0));
    rule.setColorAt(0, Colour(palette::Accent, 0));
    rule.setColorAt(0.5, Colour(palette::Accent, 230));
    rule.setColorAt(1, Colour(palette::Accent, 0));
    // The rule is transparent at both ends and strongest in the middle. It runs 60 px in from each
    // side and covers the band's bottom 2 pixels.
    p.fillRect(QRectF(60, band.bottom() - 2, band.width() - 120, 2), rule);
}

void DriveIcon(QPainter& p) {
    // A solid-state drive seen from above: a dark case that reads on the dark and the light faces of the box,
    // a light rim, the accent label and a status light.
    const QRectF body(1.5, 3.5, 17, 13);
    p.setPen(QPen(QColor(0xc9, 0xce, 0xd4), 1.2));
    p.setBrush(Vertical(body, QColor(0x45, 0x4c, 0x57), QColor(0x22, 0x26, 0x2c)));
    p.drawRoundedRect(body, 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Colour(palette::Accent));
    p.drawRoundedRect(QRectF(4, 6, 8, 3), 1, 1);
    p.setBrush(Colour(0xffffffff, 70));
    p.drawRect(QRectF(4, 11, 8, 1.2));
    p.setBrush(Colour(palette::Good));
    p.drawEllipse(QPointF(15, 13), 1.3, 1.3);
}

void DriveStrip(QPainter& p) {
    const struct {
        QRgb top;
        QRgb bottom;
        int highlight;
    } faces[3] = {{palette::BoxNormalTop, palette::BoxNormalBottom, 18},
                  {palette::BoxHotTop, palette::BoxHotBottom, 120},
                  {palette::BoxPressedTop, palette::BoxPressedBottom, 0}};
    // The three frames sit at x 0, 160 and 320. The table gives each face its gradient and the
    // alpha of a one-pixel highlight at y 2.
    for (int i = 0; i < 3; ++i) {
        const QRectF frame(i * 160, 0, 160, 32);
        p.fillRect(frame, Vertical(frame, Colour(faces[i].top), Colour(faces[i].bottom)));
        // An alpha of 0 skips the highlight. Only the pressed face has that alpha, and it gets the
        // shade below instead.
        if (faces[i].highlight > 0)
            p.fillRect(QRectF(frame.left(), 2, frame.width(), 1), Colour(0xffffffff, faces[i].highlight));
        if (i == 2) {
            // Pressed: the light comes from below the lip, shade at the top.
            QLinearGradient shade(QPointF(0, 2), QPointF(0, 10));
            shade.setColorAt(0, Colour(palette::Shadow, 170));
            shade.setColorAt(1, Colour(palette::Shadow, 0));
            p.fillRect(QRectF(frame.left(), 2, frame.width(), 8), shade);
        }
    }
}

void DriveArrow(QPainter& p) {
    p.setPen(QPen(Colour(palette::Accent), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A downward chevron in the 11 x 7 picture. Its points at 1.5 and 5.5 keep the round-capped 2
    // px pen inside the edges.
    const QPointF chevron[3] = {{1.5, 1.5}, {5.5, 5.5}, {9.5, 1.5}};
    p.drawPolyline(chevron, 3);
}

} // namespace artwork::paint
