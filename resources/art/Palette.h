#pragma once
// The colours of the one dark skin. Pictures, the style sheet and the forms take their colours from here so
// that a change of tone happens in one place. Values are plain RGB (0xAARRGGBB), never the BGR of the
// colour numbers some texts give.

#include <QColor>
#include <QRgb>

namespace artwork::palette {

// Surfaces, from the deepest to the raised ones.
inline constexpr QRgb WindowDeep = 0xff15171b; // bottom of the window gradient, tab bar well
inline constexpr QRgb Window = 0xff1c1f24;     // main background of every window and dialog
inline constexpr QRgb WindowHigh = 0xff24282e; // top of the window gradient
inline constexpr QRgb TitleBar = 0xff181a1f;   // title strip of the main window
inline constexpr QRgb Panel = 0xff1a1d22;      // recessed page area behind the tab pages
inline constexpr QRgb Card = 0xff22262c;       // cards on a page (dials, figures)
inline constexpr QRgb CardHigh = 0xff272b32;   // top of a card's gradient
inline constexpr QRgb Raised = 0xff2b3038;     // buttons, drive box at rest
inline constexpr QRgb RaisedHigh = 0xff343a43; // top of a raised gradient
inline constexpr QRgb Outline = 0xff3a4049;    // window outline, card and button rims
inline constexpr QRgb Hairline = 0xff2c3138;   // separators inside cards
inline constexpr QRgb Shadow = 0xff0d0e11;     // inner shadows

// Text.
inline constexpr QRgb Text = 0xffe8eaed;         // ordinary text on dark surfaces
inline constexpr QRgb TextBright = 0xffffffff;   // button and tab captions
inline constexpr QRgb TextMuted = 0xff9aa3ad;    // captions of figures, secondary lines
inline constexpr QRgb TextDisabled = 0xff808080; // greyed action texts
inline constexpr QRgb TextOnLight = 0xff000000;  // text on the light hot face of the drive box

// The one accent colour, with its lighter and darker steps.
inline constexpr QRgb Accent = 0xffc8903a; // same as the drive box's hot rim
inline constexpr QRgb AccentLight = 0xffe3ac58;
inline constexpr QRgb AccentDark = 0xff8f6424;

// Status colours of the gauges and messages.
inline constexpr QRgb Good = 0xff3ccf6e;     // health dial green zone, normal thermometer
inline constexpr QRgb Fair = 0xffe8c547;     // health dial yellow zone
inline constexpr QRgb Bad = 0xffe5484d;      // health dial red zone, hot thermometer, close hover
inline constexpr QRgb DigitLit = 0xfff2f4f7; // lit segments of the large and small digits
inline constexpr QRgb DigitRed = 0xffff5a5f; // lit segments of the red digits
inline constexpr QRgb Needle = 0xffeeeeee;   // the needle the form draws over a dial

// Drive box: the three faces of the strip and the drop-down list.
inline constexpr QRgb BoxNormalTop = 0xff30353d;
inline constexpr QRgb BoxNormalBottom = 0xff252930;
inline constexpr QRgb BoxHotTop = 0xfff4f5f7;
inline constexpr QRgb BoxHotBottom = 0xffd9dde2;
inline constexpr QRgb BoxPressedTop = 0xff181b1f;
inline constexpr QRgb BoxPressedBottom = 0xff22262c;
inline constexpr QRgb ListItem = 0xfff0f0f0; // drop-down items that are not selected

// SMART grid.
inline constexpr QRgb GridHeader = 0xff111111;
inline constexpr QRgb GridHeaderText = 0xffaaaaaa;
inline constexpr QRgb GridRowOdd = 0xfff1f1f1;
inline constexpr QRgb GridRowEven = 0xffffffff;
inline constexpr QRgb GridText = 0xff666666;
inline constexpr QRgb GridWarnText = 0xffff0000;
inline constexpr QRgb GridLine = 0xffc0c0c0;

inline QColor Colour(QRgb rgb) {
    return QColor::fromRgba(rgb);
}
inline QColor Colour(QRgb rgb, int alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlpha(alpha);
    return c;
}

} // namespace artwork::palette
