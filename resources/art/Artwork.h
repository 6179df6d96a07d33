#pragma once
// The pictures of the toolbox and the check program, drawn in code at any device pixel ratio, and the one
// style sheet of the dark skin. Every picture has a nominal size in device-independent pixels; Picture()
// returns a pixmap of that size times the ratio, with the ratio set on it, so it paints crisply on 1x and
// 2x screens alike.

#include <QBitmap>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRegion>
#include <QSize>
#include <QString>

class QPainter;
class QRectF;

namespace artwork {

enum class Id {
    // Main window chrome.
    WindowBackground, // 540 x 390, outline, title area and product name, page area, tab bar
    CloseMark,        // 14 x 14, the close mark at rest (under lbClose)
    CloseHover,       // imgClose
    MinimiseMark,     // 14 x 14, the minimise mark at rest (under lbMini)
    MinimiseHover,    // imgMini
    TabFace,          // 72 x 46, a tab button at rest
    TabFaceHover,     // pointer over a tab button
    TabFaceChecked,   // the tab button of the page shown
    ActionFace,       // 132 x 40, an action label's face at rest
    ActionFaceHover,  // imgT2h, imgT3h, imgT5h, imgT6h

    // Drive status page.
    StatusCards, // 523 x 294, transparent except for the three cards
    FreeDial,    // 172 x 172, behind imgFree
    HealthDial,  // 172 x 172, behind imgARS; green, yellow and red zones
    N0,
    N1,
    N2,
    N3,
    N4,
    N5,
    N6,
    N7,
    N8,
    N9, // imgN0..imgN9, 28 x 39
    R0,
    R1,
    R2,
    R3,
    R4,
    R5,
    R6,
    R7,
    R8,
    R9, // imgR0..imgR9, 28 x 39, red
    S0,
    S1,
    S2,
    S3,
    S4,
    S5,
    S6,
    S7,
    S8,
    S9,                // imgS0..imgS9, 16 x 24
    Dot,               // imgDot, 8 x 24
    ThermometerNormal, // imgTemp1, 22 x 50
    ThermometerHot,    // imgTemp2, 22 x 50

    // Drive box.
    DriveIcon,  // Image5, 20 x 20
    DriveStrip, // Image6, 480 x 32: normal, hot and pressed faces of 160 x 32 side by side
    DriveArrow, // Image7, 11 x 7

    // SMART page.
    SmartHeader, // Image12, 523 x 30, the band lbSmartInfo is centred on

    // Splash and picture-message forms.
    Splash,                     // TSSDSplash's Image1, 379 x 196
    MessageBackground,          // TArabMsg's Image1, 417 x 197
    DialogButton,               // 126 x 30, imgYes, imgOK and the check program's Image2
    DialogButtonHover,          // imgYesH, imgOKH and the check program's imgHighlight
    DialogButtonSecondary,      // 126 x 30, imgNo
    DialogButtonSecondaryHover, // imgNoH
    Message12,
    Message15,
    Message16,
    Message17,
    Message33, // imgS12 .. imgS51, 385 x 118, texts of the
    Message42,
    Message43,
    Message44,
    Message45,
    Message51, // Arabic block as white right-to-left text

    // Check program.
    CheckBackground, // 366 x 274
    CheckMessage28,  // imgS28, 314 x 117
    CheckMessage31,  // imgS31, 300 x 45
    CheckMessage32,  // imgS32, 316 x 111

    // Icons.
    TrayIcon16,
    TrayIcon22,
    TrayIcon32,
    AppIcon,   // 256 x 256
    MenuCheck, // 16 x 16, image 1 of the tray menu's image list (the auto-start mark)

    // The icons of the three message dialogs (tdInfo, tdQuestion, tdError), 32 x 32.
    InformationIcon,
    QuestionIcon,
    ErrorIcon,

    Count
};

inline constexpr int kIdCount = static_cast<int>(Id::Count);

// The nominal (1x) size of a picture.
QSize NominalSize(Id id);

// The picture at the given device pixel ratio: size NominalSize(id) * ratio, transparent where nothing is
// drawn, with its device pixel ratio set.
QPixmap Picture(Id id, qreal devicePixelRatio = 1.0);

// A short file-friendly name, the form component's where there is one ("imgN7", "Image6", ...).
const char* Name(Id id);

// The digit pictures by set and value: set 'N' (large), 'R' (large red) or 'S' (small); digit 0..9.
Id DigitId(char set, int digit);

// The message picture of Arabic text n (12, 15, 16, 17, 33, 42, 43, 44, 45 or 51); Id::Count for others.
Id MessageId(int n);

// The main window's outline: the visible part of the 540 x 390 window, in window coordinates.
QRegion WindowMask();
QBitmap WindowMaskBitmap();

// Icons for the tray (16, 22 and 32 px) and the application (16 to 256 px).
QIcon TrayIcon();
QIcon ApplicationIcon();

// Any text of the string table drawn as a transparent picture of the given size, white, right to left for
// right-to-left scripts, the font shrunk until the text fits: the prepared text pictures of the Arabic
// layout.
QPixmap TextPicture(const QString& text, QSize size, qreal devicePixelRatio = 1.0);

// The circular progress gauge of the scan page, as a painter routine for the gauge widget's paint event.
// position 0..100 fills that share of the segments clockwise from the top with the progress colour;
// activeSegment >= 0 marks the running segment (active colour) and the two behind it (transition colour).
struct ProgressColours {
    QColor Active;
    QColor Inactive;
    QColor Progress;
    QColor Transition;
};
inline constexpr int kProgressSegments = 24;
void PaintCircularProgress(QPainter& painter, const QRectF& bounds, int position,
                           const ProgressColours& colours, int activeSegment = -1);

// The style sheet of the dark skin, compiled in.
QString StyleSheet();

} // namespace artwork
