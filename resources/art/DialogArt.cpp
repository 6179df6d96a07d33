// The small windows: the splash picture, the picture-message form's background and buttons, the check
// program's background, and text drawn as a picture.

#include "resources/art/ArtPainters.h"
#include "resources/art/Layout.h"
#include "resources/art/Palette.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <QTextLayout>
#include <QTextOption>

namespace artwork::paint {

using palette::Colour;

namespace {

void DarkBody(QPainter& p, const QRectF& r) {
    // Opaque fill of r, with the main window tone at 40 % between the bright top and the deep
    // bottom.
    QLinearGradient base = Vertical(r, Colour(palette::WindowHigh), Colour(palette::WindowDeep));
    base.setColorAt(0.4, Colour(palette::Window));
    p.fillRect(r, base);
}

void Glow(QPainter& p, const QRectF& area, QPointF at, qreal radius, int alpha) {
    // The accent fades from alpha at the centre to nothing at the radius, and shows only inside
    // area. A glow centred on a corner therefore shows just a quarter circle.
    QRadialGradient g(at, radius);
    g.setColorAt(0, Colour(palette::Accent, alpha));
    g.setColorAt(1, Colour(palette::Accent, 0));
    p.fillRect(area, g);
}

// Lays the text out in lines of the given width; returns the height used, or -1 when a word is wider than
// the width and would be cut.
qreal LayOut(QTextLayout& layout, qreal width) {
    // Each line gets the full width and is stacked directly under the one before it. A line wider
    // than the width by more than half a pixel drops y to -1e9. Line heights are far smaller than
    // that, so the total stays negative and -1 is returned.
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (line.naturalTextWidth() > width + 0.5)
            y = -1e9;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y < 0 ? -1 : y;
}

} // namespace

void Splash(QPainter& p) {
    const QRectF r(0, 0, 379, 196);
    DarkBody(p, r);
    // The first glow is centred on the logo drawn below: (30 + 96 / 2, 50 + 96 / 2) = (78, 98).
    // The second comes from the bottom-right corner.
    Glow(p, r, QPointF(78, 98), 150, 46);
    Glow(p, r, QPointF(379, 196), 120, 22);
    p.setPen(QPen(Colour(palette::Outline), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));

    LogoMark(p, QRectF(30, 50, 96, 96), true);

    QFont name = UiFont(34, 600);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p.setFont(name);
    p.setPen(Colour(palette::TextBright));
    p.drawText(QRectF(148, 40, 225, 46), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quorvane"));

    // A rule leads into the light plate on which the version label sits in black.
    QLinearGradient rule(QPointF(152, 0), QPointF(262, 0));
    rule.setColorAt(0, Colour(palette::Accent, 0));
    rule.setColorAt(1, Colour(palette::Accent, 230));
    // The rule fades in over x 152..262 and ends 4 px before the plate at x 266.
    p.fillRect(QRectF(152, 104, 110, 2), rule);
    const QRectF plate(266, 94, 92, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(Vertical(plate, Colour(palette::AccentLight), Colour(palette::Accent)));
    // A radius of 11 on a plate 22 px high gives fully round ends.
    p.drawRoundedRect(plate, 11, 11);

    p.fillRect(QRectF(0, 160, r.width(), 1), Colour(0xffffffff, 12));
}

void MessageBackground(QPainter& p) {
    const QRectF r(0, 0, 417, 197);
    DarkBody(p, r);
    Glow(p, r, QPointF(0, 0), 180, 26);
    const QRectF text = layout::kArabText;
    p.setPen(QPen(Colour(palette::Hairline), 1));
    p.setBrush(Colour(palette::Panel, 170));
    // The panel behind kArabText is grown by 4.5 px on each side, so its rim falls on pixel
    // centres.
    p.drawRoundedRect(text.adjusted(-4.5, -4.5, 4.5, 4.5), 8, 8);
    p.fillRect(QRectF(0, 136, r.width(), 1), Colour(palette::Shadow, 200));
    p.fillRect(QRectF(0, 137, r.width(), 1), Colour(0xffffffff, 10));
    // Below the seam at y 136..137, a darker band fills the remaining 59 px of the 197 px picture.
    p.fillRect(QRectF(0, 138, r.width(), r.height() - 138), Colour(palette::WindowDeep, 140));
}

void DialogButton(QPainter& p, bool primary, bool hover) {
    // The face is offset by half a pixel and is 125 x 29, so the rim lies on pixel centres of the
    // 126 x 30 picture. The branches choose the fill and the rim: accent when primary and hovered,
    // grey when only hovered, and raised at rest with an accent rim for primary buttons.
    const QRectF face(0.5, 0.5, 125, 29);
    const qreal radius = 6;
    QPen rim;
    if (primary && hover) {
        QLinearGradient fill = Vertical(face, Colour(palette::AccentLight), Colour(palette::AccentDark));
        fill.setColorAt(0.5, Colour(palette::Accent));
        p.fillPath(RoundedRect(face, radius), fill);
        rim = QPen(Colour(palette::AccentLight), 1);
    } else if (hover) {
        p.fillPath(RoundedRect(face, radius),
                   Vertical(face, QColor(0x48, 0x4f, 0x5a), QColor(0x38, 0x3e, 0x47)));
        rim = QPen(Colour(palette::TextMuted), 1);
    } else {
        p.fillPath(RoundedRect(face, radius),
                   Vertical(face, Colour(palette::RaisedHigh), Colour(palette::Raised)));
        rim = QPen(primary ? Colour(palette::Accent, 200) : Colour(palette::Outline), 1);
    }
    p.setBrush(Qt::NoBrush);
    // The top highlight is brighter on hover, alpha 50 against 20.
    p.setPen(QPen(Colour(0xffffffff, hover ? 50 : 20), 1));
    p.drawLine(QPointF(face.left() + radius, 2), QPointF(face.right() - radius, 2));
    p.setPen(rim);
    p.drawPath(RoundedRect(face, radius));
}

void CheckBackground(QPainter& p) {
    const QRectF r(0, 0, 366, 274);
    DarkBody(p, r);
    Glow(p, r, QPointF(0, 0), 200, 52);
    Glow(p, r, QPointF(366, 274), 190, 40);
    // An engraved seam at y 224..225, 12 px in from each side.
    p.fillRect(QRectF(12, 224, r.width() - 24, 1), Colour(palette::Shadow, 200));
    p.fillRect(QRectF(12, 225, r.width() - 24, 1), Colour(0xffffffff, 12));
}

void TextBlock(QPainter& p, QSizeF size, const QString& text) {
    // An empty text draws nothing. Otherwise the direction comes from the text itself, and
    // right-to-left text is also right-aligned.
    if (text.isEmpty())
        return;
    const bool rtl = text.isRightToLeft();
    QTextOption option(rtl ? Qt::AlignRight : Qt::AlignLeft);
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QString body = text;
    // Newlines become line separators, so QTextLayout breaks lines inside a single paragraph.
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);

    // A 4 px margin is kept on each side and 2 px above and below, hence width - 8 here and height
    // - 4 below.
    const qreal width = size.width() - 8;
    // The largest font whose lines fit the picture; the smallest size is used even if it overflows.
    for (int px = 16; px >= 7; --px) {
        QTextLayout lines(body, UiFont(px, 500));
        lines.setTextOption(option);
        const qreal used = LayOut(lines, width);
        if ((used < 0 || used > size.height() - 4) && px > 7)
            continue;
        p.setPen(Colour(palette::TextBright));
        // The block is centred vertically. An overflow result of -1 counts as height 0, so the top
        // is then at half the picture height.
        lines.draw(&p, QPointF(4, (size.height() - qMax<qreal>(used, 0)) / 2));
        return;
    }
}

} // namespace artwork::paint
