/*
 * Renders each picture of the Id enumeration on demand into a pixmap at a given device pixel
 * ratio. A table built on first use gives every id a name and a nominal size; Picture makes a
 * transparent canvas of that size scaled by the ratio, Draw sends the id to its paint routine, and
 * the window background is then trimmed to the region WindowMask computes once. Icons are
 * assembled from several such renders, and the style sheet is read from the compiled-in resource
 * after registering it.
 */
#include "resources/art/Artwork.h"

#include "resources/art/ArtPainters.h"
#include "resources/art/Layout.h"

#include "resources/StringTable.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTransform>

#include <array>
#include <cmath>

// Resources of a static library are registered by hand; it has to happen outside any namespace.
static void RegisterSkinResource() {
    // A function-local static initialises once, so repeated StyleSheet calls register the resource
    // a single time, even from several threads.
    static const bool done = [] {
        Q_INIT_RESOURCE(quorvane_skin);
        return true;
    }();
    (void)done;
}

namespace artwork {

namespace {

// One table row: the id it describes, its name, and the size in device-independent pixels that
// Picture draws it at.
struct Entry {
    Id id;
    const char* name;
    QSize size;
};

// Sizes shared by several rows; changing one resizes every digit, message text or dialog button of
// that kind.
constexpr QSize kLargeDigit{28, 39};
constexpr QSize kSmallDigit{16, 24};
constexpr QSize kArabText{385, 118};
constexpr QSize kDialogButton{126, 30};

// One row per picture, in the order of the enumeration (checked once at start-up of the table).
const std::array<Entry, kIdCount>& Table() {
    // Any id never passed to set keeps a null name and an empty size, so Picture returns an empty
    // pixmap for it.
    static const std::array<Entry, kIdCount> table = [] {
        std::array<Entry, kIdCount> t{};
        auto set = [&t](Id id, const char* name, QSize size) {
            // Rows are placed by the id's integer value, so the order of the set calls below does
            // not matter.
            t[static_cast<std::size_t>(id)] = {id, name, size};
        };
        set(Id::WindowBackground, "WindowBackground", layout::kWindow);
        set(Id::CloseMark, "CloseMark", {14, 14});
        set(Id::CloseHover, "imgClose", {14, 14});
        set(Id::MinimiseMark, "MinimiseMark", {14, 14});
        set(Id::MinimiseHover, "imgMini", {14, 14});
        set(Id::TabFace, "TabFace", {72, 46});
        set(Id::TabFaceHover, "TabFaceHover", {72, 46});
        set(Id::TabFaceChecked, "TabFaceChecked", {72, 46});
        set(Id::ActionFace, "ActionFace", layout::kActionFace.size());
        set(Id::ActionFaceHover, "ActionFaceHover", layout::kActionFace.size());
        set(Id::StatusCards, "StatusCards", layout::kPage.size());
        set(Id::FreeDial, "FreeDial", {172, 172});
        set(Id::HealthDial, "HealthDial", {172, 172});
        static const char* const large[10] = {"imgN0", "imgN1", "imgN2", "imgN3", "imgN4",
                                              "imgN5", "imgN6", "imgN7", "imgN8", "imgN9"};
        static const char* const red[10] = {"imgR0", "imgR1", "imgR2", "imgR3", "imgR4",
                                            "imgR5", "imgR6", "imgR7", "imgR8", "imgR9"};
        static const char* const small[10] = {"imgS0", "imgS1", "imgS2", "imgS3", "imgS4",
                                              "imgS5", "imgS6", "imgS7", "imgS8", "imgS9"};
        // DigitId turns each set letter and digit into one of three runs of ten consecutive ids.
        for (int d = 0; d < 10; ++d) {
            set(DigitId('N', d), large[d], kLargeDigit);
            set(DigitId('R', d), red[d], kLargeDigit);
            set(DigitId('S', d), small[d], kSmallDigit);
        }
        set(Id::Dot, "imgDot", {8, 24});
        set(Id::ThermometerNormal, "imgTemp1", {22, 50});
        set(Id::ThermometerHot, "imgTemp2", {22, 50});
        set(Id::DriveIcon, "Image5", {20, 20});
        set(Id::DriveStrip, "Image6", {480, 32});
        set(Id::DriveArrow, "Image7", {11, 7});
        set(Id::SmartHeader, "Image12", {523, 30});
        set(Id::Splash, "TSSDSplash", {379, 196});
        set(Id::MessageBackground, "TArabMsg", {417, 197});
        set(Id::DialogButton, "DialogButton", kDialogButton);
        set(Id::DialogButtonHover, "DialogButtonHover", kDialogButton);
        set(Id::DialogButtonSecondary, "DialogButtonSecondary", kDialogButton);
        set(Id::DialogButtonSecondaryHover, "DialogButtonSecondaryHover", kDialogButton);
        set(Id::Message12, "imgS12", kArabText);
        set(Id::Message15, "imgS15", kArabText);
        set(Id::Message16, "imgS16", kArabText);
        set(Id::Message17, "imgS17", kArabText);
        set(Id::Message33, "imgS33", kArabText);
        set(Id::Message42, "imgS42", kArabText);
        set(Id::Message43, "imgS43", kArabText);
        set(Id::Message44, "imgS44", kArabText);
        set(Id::Message45, "imgS45", kArabText);
        set(Id::Message51, "imgS51", kArabText);
        set(Id::CheckBackground, "CheckBackground", {366, 274});
        set(Id::CheckMessage28, "CheckS28", {314, 117});
        set(Id::CheckMessage31, "CheckS31", {300, 45});
        set(Id::CheckMessage32, "CheckS32", {316, 111});
        set(Id::TrayIcon16, "TrayIcon16", {16, 16});
        set(Id::TrayIcon22, "TrayIcon22", {22, 22});
        set(Id::TrayIcon32, "TrayIcon32", {32, 32});
        set(Id::AppIcon, "AppIcon", {256, 256});
        set(Id::MenuCheck, "MenuCheck", {16, 16});
        set(Id::InformationIcon, "InformationIcon", {32, 32});
        set(Id::QuestionIcon, "QuestionIcon", {32, 32});
        set(Id::ErrorIcon, "ErrorIcon", {32, 32});
        return t;
    }();
    return table;
}

// Text numbers of the ten Arabic message pictures; position i belongs to id Message12 + i, so
// Message33, at position 4, shows Arabic text 33.
constexpr std::array<int, 10> kMessageTexts = {12, 15, 16, 17, 33, 42, 43, 44, 45, 51};
QString ArabicText(int n) {
    // Id 48000 + n in the string table; an n outside 1 .. 61 gives an empty text.
    return QString::fromStdString(resources::LoadStr(resources::kArabicBase + static_cast<unsigned>(n)));
}

// The runs of digits and messages are tested by range before the switch, which relies on each run
// being consecutive in the enumeration.
void Draw(Id id, QPainter& p, QSizeF size) {
    const int index = static_cast<int>(id);
    if (id >= Id::N0 && id <= Id::N9) {
        paint::Digit(p, size, index - static_cast<int>(Id::N0), false);
        return;
    }
    if (id >= Id::R0 && id <= Id::R9) {
        paint::Digit(p, size, index - static_cast<int>(Id::R0), true);
        return;
    }
    // Small digits use the same routine as large ones; only the size passed in differs, 16x24
    // against 28x39.
    if (id >= Id::S0 && id <= Id::S9) {
        paint::Digit(p, size, index - static_cast<int>(Id::S0), false);
        return;
    }
    // For Message44, index minus Message12 is 7, and kMessageTexts[7] is 44.
    if (id >= Id::Message12 && id <= Id::Message51) {
        paint::TextBlock(p, size,
                         ArabicText(kMessageTexts[static_cast<std::size_t>(index - int(Id::Message12))]));
        return;
    }
    switch (id) {
        case Id::WindowBackground:
            paint::WindowBackground(p);
            break;
        case Id::CloseMark:
            paint::CloseMark(p, false);
            break;
        case Id::CloseHover:
            paint::CloseMark(p, true);
            break;
        case Id::MinimiseMark:
            paint::MinimiseMark(p, false);
            break;
        case Id::MinimiseHover:
            paint::MinimiseMark(p, true);
            break;
        case Id::TabFace:
            paint::TabFace(p, 0);
            break;
        case Id::TabFaceHover:
            paint::TabFace(p, 1);
            break;
        case Id::TabFaceChecked:
            paint::TabFace(p, 2);
            break;
        case Id::ActionFace:
            paint::ActionFace(p, false);
            break;
        case Id::ActionFaceHover:
            paint::ActionFace(p, true);
            break;
        case Id::StatusCards:
            paint::StatusCards(p);
            break;
        case Id::FreeDial:
            paint::FreeDial(p);
            break;
        case Id::HealthDial:
            paint::HealthDial(p);
            break;
        case Id::Dot:
            paint::Dot(p, size);
            break;
        case Id::ThermometerNormal:
            paint::Thermometer(p, false);
            break;
        case Id::ThermometerHot:
            paint::Thermometer(p, true);
            break;
        case Id::DriveIcon:
            paint::DriveIcon(p);
            break;
        case Id::DriveStrip:
            paint::DriveStrip(p);
            break;
        case Id::DriveArrow:
            paint::DriveArrow(p);
            break;
        case Id::SmartHeader:
            paint::SmartHeader(p);
            break;
        case Id::Splash:
            paint::Splash(p);
            break;
        case Id::MessageBackground:
            paint::MessageBackground(p);
            break;
        case Id::DialogButton:
            paint::DialogButton(p, true, false);
            break;
        case Id::DialogButtonHover:
            paint::DialogButton(p, true, true);
            break;
        case Id::DialogButtonSecondary:
            paint::DialogButton(p, false, false);
            break;
        case Id::DialogButtonSecondaryHover:
            paint::DialogButton(p, false, true);
            break;
        case Id::CheckBackground:
            paint::CheckBackground(p);
            break;
        case Id::CheckMessage28:
            paint::TextBlock(p, size, ArabicText(28));
            break;
        case Id::CheckMessage31:
            paint::TextBlock(p, size, ArabicText(31));
            break;
        case Id::CheckMessage32:
            paint::TextBlock(p, size, ArabicText(32));
            break;
        case Id::TrayIcon16:
        case Id::TrayIcon22:
        case Id::TrayIcon32:
        case Id::AppIcon:
            // Tray and application icons share one logo, filling whatever nominal size the id has.
            paint::LogoMark(p, QRectF(QPointF(0, 0), size), true);
            break;
        case Id::MenuCheck:
            paint::MenuCheck(p);
            break;
        case Id::InformationIcon:
            paint::DialogIcon(p, size, 1);
            break;
        case Id::QuestionIcon:
            paint::DialogIcon(p, size, 2);
            break;
        case Id::ErrorIcon:
            paint::DialogIcon(p, size, 3);
            break;
        // Any other id draws nothing, leaving the canvas transparent.
        default:
            break;
    }
}

// Physical pixels are the nominal size times the ratio, rounded up: 379x196 at 1.25 becomes
// 474x245; the ratio set on the image lets painters keep working in nominal coordinates.
QImage Canvas(QSize size, qreal ratio) {
    QImage image(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted.
    image.fill(Qt::transparent);
    return image;
}

void Prepare(QPainter& p) {
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

// The window picture keeps exactly the pixels the window mask lets through, at every ratio.
void CutToMask(QImage& image) {
    // The mask is drawn in physical pixels, each window rectangle scaled by the ratio, so it lines
    // up with the image's own pixels.
    const qreal ratio = image.devicePixelRatio();
    QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const QRect& r : WindowMask())
            p.drawRect(QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
    }
    // With the ratio at 1, the mask, whose own ratio is 1, is drawn pixel for pixel; otherwise the
    // painter would scale it up by the ratio and it would overshoot the image.
    image.setDevicePixelRatio(1);
    QPainter p(&image);
    // DestinationIn scales each image pixel by the mask's alpha: kept inside the window shape,
    // cleared outside it.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
    p.end();
    image.setDevicePixelRatio(ratio);
}

} // namespace

// An out-of-range id, Count included, gives an empty size, which Picture reads as no picture.
QSize NominalSize(Id id) {
    const int index = static_cast<int>(id);
    if (index < 0 || index >= kIdCount)
        return {};
    return Table()[static_cast<std::size_t>(index)].size;
}

const char* Name(Id id) {
    const int index = static_cast<int>(id);
    if (index < 0 || index >= kIdCount)
        return "";
    return Table()[static_cast<std::size_t>(index)].name;
}

// A set letter other than 'N', 'R' or 'S', or a digit outside 0 .. 9, gives Count; 'R' with 7
// gives R0 + 7.
Id DigitId(char set, int digit) {
    if (digit < 0 || digit > 9)
        return Id::Count;
    switch (set) {
        case 'N':
            return static_cast<Id>(static_cast<int>(Id::N0) + digit);
        case 'R':
            return static_cast<Id>(static_cast<int>(Id::R0) + digit);
        case 'S':
            return static_cast<Id>(static_cast<int>(Id::S0) + digit);
        default:
            return Id::Count;
    }
}

// Inverse of the message mapping: 42 sits at position 5, giving Message12 + 5; a number not among
// the ten gives Count.
Id MessageId(int n) {
    for (std::size_t i = 0; i < kMessageTexts.size(); ++i)
        if (kMessageTexts[i] == n)
            return static_cast<Id>(static_cast<int>(Id::Message12) + static_cast<int>(i));
    return Id::Count;
}

QPixmap Picture(Id id, qreal devicePixelRatio) {
    const QSize size = NominalSize(id);
    // The negated test also rejects a NaN ratio, which fails every comparison.
    if (size.isEmpty() || !(devicePixelRatio > 0))
        return {};
    QImage image = Canvas(size, devicePixelRatio);
    {
        QPainter p(&image);
        Prepare(p);
        Draw(id, p, QSizeF(size));
    }
    if (id == Id::WindowBackground)
        CutToMask(image);
    return QPixmap::fromImage(image);
}

QRegion WindowMask() {
    // Built once at 1x with antialiasing off, so each edge pixel is wholly in or out; the alpha
    // mask of the rounded rectangle becomes the region.
    static const QRegion region = [] {
        QImage shape(layout::kWindow, QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(paint::RoundedRect(QRectF(QPointF(0, 0), QSizeF(layout::kWindow)), layout::kCornerRadius));
        p.end();
        return QRegion(QBitmap::fromImage(shape.createAlphaMask()));
    }();
    return region;
}

QBitmap WindowMaskBitmap() {
    // Starts all color0, then sets color1 only inside the region, so the bitmap's set bits match
    // WindowMask exactly.
    QBitmap bitmap(layout::kWindow);
    bitmap.fill(Qt::color0);
    QPainter p(&bitmap);
    p.setClipRegion(WindowMask());
    p.fillRect(QRect(QPoint(0, 0), layout::kWindow), Qt::color1);
    return bitmap;
}

QIcon TrayIcon() {
    QIcon icon;
    // Three sizes at 1x and 2x give the icon six pixmaps to choose from, each carrying the ratio
    // Picture gave it.
    for (Id id : {Id::TrayIcon16, Id::TrayIcon22, Id::TrayIcon32})
        for (qreal ratio : {1.0, 2.0})
            icon.addPixmap(Picture(id, ratio));
    return icon;
}

QIcon ApplicationIcon() {
    QIcon icon;
    // Drawn here for each side instead of through Table, which holds logo rows only at 16, 22, 32
    // and 256; every pixmap uses ratio 1.
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image = Canvas(QSize(side, side), 1.0);
        QPainter p(&image);
        Prepare(p);
        paint::LogoMark(p, QRectF(0, 0, side, side), true);
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// Like Picture, but for any text and size, using the text routine directly; an empty size or a
// ratio that is not positive gives a null pixmap.
QPixmap TextPicture(const QString& text, QSize size, qreal devicePixelRatio) {
    if (size.isEmpty() || !(devicePixelRatio > 0))
        return {};
    QImage image = Canvas(size, devicePixelRatio);
    {
        QPainter p(&image);
        Prepare(p);
        paint::TextBlock(p, QSizeF(size), text);
    }
    return QPixmap::fromImage(image);
}

QString StyleSheet() {
    // The resource must be registered before the path under :/ can be opened; a failed open gives
    // an empty style sheet.
    RegisterSkinResource();
    QFile file(QStringLiteral(":/skin/quorvane.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace artwork
