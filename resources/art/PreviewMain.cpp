// artwork_preview FOLDER: writes every picture as FOLDER/<name>.png and FOLDER/<name>@2x.png, and a few
// mock-ups that put the pictures together the way the forms will (main window, drive box states, dialogs,
// styled widgets), so the artwork can be judged as a whole.

#include "resources/art/Artwork.h"
#include "resources/art/Layout.h"
#include "resources/art/Palette.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace {

using artwork::Id;
using artwork::Picture;
namespace layout = artwork::layout;
namespace palette = artwork::palette;

// Set once in main from the first argument before anything is saved; every Save builds its path
// from it.
QString g_folder;

// Appends ".png" to the name inside the output folder. A failed write only prints a line to stderr
// and the run goes on, so main still returns 0 after such failures.
void Save(const QImage& image, const QString& name) {
    const QString path = g_folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Grabs of widgets and the window mask arrive as pixmaps; they are turned into images and written
// the same way.
void Save(const QPixmap& pixmap, const QString& name) {
    Save(pixmap.toImage(), name);
}

// The needle as the status view draws it: a narrow triangle from the centre to radius 74.
void Needle(QPainter& p, QPointF origin, int value) {
    // 0.017453292 is pi / 180, so this is the dial's mapping of 0..100 to -50..230 degrees in
    // radians, which the dial pictures put their scale on. The centre is origin + 86, half the
    // 172-pixel dial. Example: value 50 gives 90 degrees, so the tip lands at (cx, cy - 74),
    // straight up.
    const double t = (value * 2.8 - 50) * 0.017453292;
    const double cx = origin.x() + 86, cy = origin.y() + 86;
    const QPointF tip(cx - std::cos(t) * 74, cy - std::sin(t) * 74);
    // The tip is exactly 74 away, so dir has unit length. side is dir turned a quarter turn and
    // scaled to 2, so the two 2-pixel lines start 2 pixels either side of the centre and meet at
    // the tip, outlining a narrow triangle. The 1-pixel line down its middle fills the gap.
    const QPointF dir = (tip - QPointF(cx, cy)) / 74;
    const QPointF side(-dir.y() * 2, dir.x() * 2);
    p.setPen(QPen(QColor(238, 238, 238), 2));
    p.drawLine(QPointF(cx, cy) + side, tip);
    p.drawLine(QPointF(cx, cy) - side, tip);
    p.setPen(QPen(QColor(240, 240, 240), 1));
    p.drawLine(QPointF(cx, cy), tip);
}

// A '.' picks the dot picture, and every other character picks the digit of that value from the
// set named by the letter ('N', 'R' or 'S' here). The step is the nominal width rather than the
// pixmap's, so it stays in logical units at both ratios.
void Digits(QPainter& p, QPoint at, const QString& text, char set) {
    int x = at.x();
    for (QChar c : text) {
        const Id id = c == QLatin1Char('.') ? Id::Dot : artwork::DigitId(set, c.digitValue());
        const QPixmap digit = Picture(id, p.device()->devicePixelRatioF());
        p.drawPixmap(x, at.y(), digit);
        x += artwork::NominalSize(id).width();
    }
}

void Caption(QPainter& p, const QRect& r, const QString& text) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    p.setFont(font);
    p.setPen(palette::Colour(palette::TextMuted));
    p.drawText(r, Qt::AlignCenter, text);
}

// The strip holds three faces side by side, each a third of its width, and state picks one (0, 1
// or 2). The source rectangle is in the pixmap's own pixels, so this also holds at 2x. Only state
// 1 gets black text, for the light hot face. hot adds the accent-coloured rim, and any other state
// gets a black one.
void DriveBox(QPainter& p, const QRect& box, int state, bool hot, const QString& text) {
    const qreal ratio = p.device()->devicePixelRatioF();
    const QPixmap strip = Picture(Id::DriveStrip, ratio);
    const int frame = strip.width() / 3;
    p.drawPixmap(box, strip, QRect(frame * state, 0, frame, strip.height()));
    const QPixmap icon = Picture(Id::DriveIcon, ratio), arrow = Picture(Id::DriveArrow, ratio);
    p.drawPixmap(box.left() + 10, box.top() + (box.height() - 20) / 2, icon);
    // box.right() + 1 is the box's outer right edge, so the arrow's left edge sits 20 pixels in
    // from it. The icon is centred on its 20-pixel height and the arrow on its 7.
    p.drawPixmap(box.right() + 1 - 20, box.top() + (box.height() - 7) / 2, arrow);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(state == 1 ? QColor(Qt::black) : QColor(Qt::white));
    p.drawText(box.adjusted(40, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.setPen(QPen(hot ? QColor(200, 144, 58) : QColor(Qt::black), 2));
    p.setBrush(Qt::NoBrush);
    // Inset by one pixel so the 2-pixel pen lies wholly inside the box.
    p.drawRect(QRectF(box).adjusted(1, 1, -1, -1));
}

// The image holds ratio times the pixels but has that ratio set, so all painting below uses the
// 540 x 390 logical window coordinates. freeValue and healthNeedle are needle values 0..100,
// health is the text of the three health digits, and hot picks the thermometer.
QImage MainWindow(qreal ratio, int freeValue, int healthNeedle, const QString& health, bool hot) {
    QImage image(QSize(540, 390) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 0, Picture(Id::WindowBackground, ratio));
    p.drawPixmap(layout::kMinimise.topLeft(), Picture(Id::MinimiseMark, ratio));
    p.drawPixmap(layout::kClose.topLeft(), Picture(Id::CloseHover, ratio));
    QFont version(QStringLiteral("DejaVu Sans"));
    version.setPixelSize(10);
    p.setFont(version);
    p.setPen(palette::Colour(palette::TextMuted));
    p.drawText(QRect(380, 0, 100, 34), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("v1.0.0"));

    p.save();
    // The page constants are relative to the page, so the painter is shifted by its top-left
    // corner. The restore below puts window coordinates back for the tab bar.
    p.translate(layout::kPage.topLeft());
    p.drawPixmap(0, 0, Picture(Id::StatusCards, ratio));
    DriveBox(p, layout::kDriveBox, 1, true, QStringLiteral("Zantrel Corvalis 480GB  FW 1.02 [C:]"));
    Caption(p, layout::kFreeCaption, QStringLiteral("FREE SPACE"));
    Caption(p, layout::kHealthCaption, QStringLiteral("SSD HEALTH"));
    Caption(p, layout::kCapacityCaption, QStringLiteral("CAPACITY (GB)"));
    Caption(p, layout::kSataCaption, QStringLiteral("SATA SPEED"));
    Caption(p, layout::kHoursCaption, QStringLiteral("POWER ON HR."));
    Caption(p, layout::kTempCaption, QStringLiteral("DRIVE TEMPERATURE"));
    p.drawPixmap(layout::kFreeDial, Picture(Id::FreeDial, ratio));
    p.drawPixmap(layout::kHealthDial, Picture(Id::HealthDial, ratio));
    Needle(p, layout::kFreeDial, freeValue);
    Needle(p, layout::kHealthDial, healthNeedle);
    Digits(p, layout::kFreeDigits, QStringLiteral("312"), 'N');
    // Health below 20 uses the red digits. For example "015" gives 15 and the red set, while "097"
    // keeps the normal one.
    Digits(p, layout::kHealthDigits, health, health.toInt() < 20 ? 'R' : 'N');
    Digits(p, layout::kCapacityDigits, QStringLiteral("0480"), 'S');
    Digits(p, layout::kSataDigits, QStringLiteral("6.0"), 'S');
    Digits(p, layout::kHoursDigits, QStringLiteral("01234"), 'S');
    p.drawPixmap(layout::kThermometer, Picture(hot ? Id::ThermometerHot : Id::ThermometerNormal, ratio));
    p.restore();

    // Each '\n' splits a caption over two centred lines on its tab face.
    const char* captions[7] = {"DRIVE\nSTATUS",    "Quorvane\nINFO", "SECURE\nFORMAT", "FW\nUPDATE",
                               "DIAGNOSTIC\nSCAN", "SMART\nDETAILS", "SIGN IN"};
    QFont tab(QStringLiteral("DejaVu Sans"));
    tab.setPixelSize(9);
    tab.setWeight(QFont::DemiBold);
    p.setFont(tab);
    for (int i = 0; i < 7; ++i) {
        const QRect r(layout::kTabLefts[i], layout::kTabTop, 72, 46);
        // The first tab is shown as checked and the third as hovered, so one mock-up shows all
        // three tab faces.
        const Id face = i == 0 ? Id::TabFaceChecked : i == 2 ? Id::TabFaceHover : Id::TabFace;
        p.drawPixmap(r.topLeft(), Picture(face, ratio));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, QString::fromLatin1(captions[i]));
    }
    return image;
}

// The same window at rest as a scan page. The painter is shifted into page coordinates and later
// shifted back by hand, with no save and restore, for the checked face of the fifth tab.
QImage ActionPage(qreal ratio, bool hover, const QString& info, const QString& action) {
    QImage image(QSize(540, 390) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 0, Picture(Id::WindowBackground, ratio));
    p.drawPixmap(layout::kMinimise.topLeft(), Picture(Id::MinimiseHover, ratio));
    p.drawPixmap(layout::kClose.topLeft(), Picture(Id::CloseMark, ratio));
    p.translate(layout::kPage.topLeft());
    DriveBox(p, layout::kDriveBox, 0, false, QStringLiteral("Zantrel Corvalis 480GB  FW 1.02 [C:]"));
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(12);
    p.setFont(body);
    p.setPen(palette::Colour(palette::Text));
    p.drawText(QRect(24, 60, 475, 80), Qt::AlignLeft | Qt::TextWordWrap, info);
    const QRect face = layout::kActionFace;
    p.drawPixmap(face.topLeft(), Picture(hover ? Id::ActionFaceHover : Id::ActionFace, ratio));
    body.setPixelSize(13);
    body.setWeight(QFont::DemiBold);
    p.setFont(body);
    p.setPen(Qt::white);
    p.drawText(face, Qt::AlignCenter, action);

    const artwork::ProgressColours colours{QColor(0, 255, 255), QColor(0x36, 0x36, 0x36), QColor(0, 255, 0),
                                           QColor(0, 0, 128)};
    // The read gauge is full with no active segment. The write gauge is partly filled and passes
    // segment 8 as active, to show the highlight and the segments just behind it.
    artwork::PaintCircularProgress(p, layout::kReadGauge, 100, colours);
    artwork::PaintCircularProgress(p, layout::kWriteGauge, 29, colours, 8);
    p.translate(-layout::kPage.topLeft());
    p.drawPixmap(layout::kTabLefts[4], layout::kTabTop, Picture(Id::TabFaceChecked, ratio));
    return image;
}

// The background is drawn at the origin, then each part at its logical point in list order, so
// later parts cover earlier ones.
QImage Compose(qreal ratio, QSize size, Id background, const std::vector<std::pair<QPoint, Id>>& parts) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.drawPixmap(0, 0, Picture(background, ratio));
    for (const auto& [at, id] : parts)
        p.drawPixmap(at, Picture(id, ratio));
    return image;
}

// Opens its own painter on the image, so the image must have no other active painter. The text is
// centred and word-wrapped inside r.
void Label(QImage& image, QRect r, const QString& text, QColor colour, int px, bool bold) {
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(px);
    font.setBold(bold);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// The skin's style sheet is set for the whole application before any widget is built, so the grabs
// below render styled. None of the widgets is shown; grab paints each one off screen.
void StyledWidgets() {
    qApp->setStyleSheet(artwork::StyleSheet());

    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Question..."),
        QStringLiteral("Are you sure you want to do this? \nFormatting will delete all data on the "
                       "selected drive. "));
    box.setInformativeText(QStringLiteral("Quorvane needs your instruction."));
    box.addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole)->setDefault(true);
    box.addButton(QStringLiteral("No"), QMessageBox::RejectRole);
    // The box gets the application icon instead of a standard sign.
    box.setIconPixmap(artwork::ApplicationIcon().pixmap(48, 48));
    box.adjustSize();
    Save(box.grab(), QStringLiteral("mock_question"));

    QTableWidget grid(5, 5);
    // Style sheet rules that select this object name reach the grid as they would on the form.
    grid.setObjectName(QStringLiteral("StringGrid1"));
    grid.setAlternatingRowColors(true);
    grid.verticalHeader()->hide();
    grid.setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Description"),
                                    QStringLiteral("Raw"), QStringLiteral("Normalized"),
                                    QStringLiteral("Threshold")});
    const char* rows[5][5] = {{"01", "Raw Read Error Rate", "0", "100", "50"},
                              {"05", "Reallocated Sector Count", "0", "100", "3"},
                              {"09", "Power-On Hours", "1234", "100", "0"},
                              {"0C", "Power Cycle Count", "211", "100", "0"},
                              {"E7", "SSD Life Left", "97", "97", "10"}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            grid.setItem(r, c, new QTableWidgetItem(QString::fromLatin1(rows[r][c])));
    const int widths[5] = {42, 232, 78, 70, 69};
    for (int c = 0; c < 5; ++c)
        grid.setColumnWidth(c, widths[c]);
    grid.resize(523, 180);
    Save(grid.grab(), QStringLiteral("mock_grid"));

    QMenu menu;
    // The check mark is taken at 2x so the icon has pixels to spare when scaled.
    menu.addAction(QIcon(Picture(Id::MenuCheck, 2.0)), QStringLiteral("Stay on Corner"));
    menu.addAction(QStringLiteral("Firmware Update"));
    menu.addAction(QStringLiteral("Close Quorvane"));
    // The second item is made active so the grab shows the highlighted row.
    menu.setActiveAction(menu.actions().at(1));
    menu.adjustSize();
    Save(menu.grab(), QStringLiteral("mock_menu"));
}

// Small pictures side by side on the window colour, enlarged without smoothing so single pixels show.
void ContactSheet(qreal ratio, const QString& name) {
    const Id ids[] = {Id::CloseMark,
                      Id::CloseHover,
                      Id::MinimiseMark,
                      Id::MinimiseHover,
                      Id::MenuCheck,
                      Id::TrayIcon16,
                      Id::TrayIcon22,
                      Id::TrayIcon32,
                      Id::DriveIcon,
                      Id::DriveArrow,
                      Id::N0,
                      Id::N1,
                      Id::N2,
                      Id::N3,
                      Id::N4,
                      Id::N5,
                      Id::N6,
                      Id::N7,
                      Id::N8,
                      Id::N9,
                      Id::R1,
                      Id::R9,
                      Id::S0,
                      Id::S1,
                      Id::S2,
                      Id::S3,
                      Id::S4,
                      Id::S5,
                      Id::S6,
                      Id::S7,
                      Id::S8,
                      Id::S9,
                      Id::Dot,
                      Id::ThermometerNormal,
                      Id::ThermometerHot};
    // A wrapped row starts 4 pixels below the tallest picture of the row before. Rows that run
    // past the 140-pixel height are cut off.
    QImage sheet(QSize(460, 140) * ratio, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(ratio);
    sheet.fill(palette::Colour(palette::Card));
    QPainter p(&sheet);
    int x = 4, y = 4, rowHeight = 0;
    for (Id id : ids) {
        const QSize size = artwork::NominalSize(id);
        // 456 leaves the same 4-pixel margin on the right as on the left.
        if (x + size.width() > 456) {
            x = 4;
            y += rowHeight + 4;
            rowHeight = 0;
        }
        p.drawPixmap(x, y, Picture(id, ratio));
        x += size.width() + 4;
        rowHeight = qMax(rowHeight, size.height());
    }
    // Painting must end before the image is read for scaling.
    p.end();
    // FastTransformation repeats each pixel three times without blending, so at ratio 2 the sheet
    // becomes 2760 x 840 pixels.
    QImage big = sheet.scaled(sheet.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    Save(big, name);
}

} // namespace

int main(int argc, char** argv) {
    // The application object comes before everything else, since pixmaps, fonts and widgets need
    // it. The exit codes are 2 for a missing argument and 1 when the folder cannot be made.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: artwork_preview FOLDER\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // Walks the identifiers by casting each number from 0 to kIdCount - 1, which relies on Id's
    // values running without gaps from 0. Each picture is written at 1x and at 2x, the second with
    // "@2x" on its name.
    for (int i = 0; i < artwork::kIdCount; ++i) {
        const Id id = static_cast<Id>(i);
        const QString name = QString::fromLatin1(artwork::Name(id));
        Save(Picture(id, 1.0), name);
        Save(Picture(id, 2.0), name + QStringLiteral("@2x"));
    }
    Save(artwork::WindowMaskBitmap(), QStringLiteral("WindowMask"));

    // Every mock-up is drawn at both ratios, and only the 2x files carry the suffix.
    for (qreal ratio : {1.0, 2.0}) {
        const QString suffix = ratio > 1 ? QStringLiteral("@2x") : QString();
        // The first is a healthy drive: needles at 65 and 3, health digits "097" and the normal
        // thermometer. The second is the warning state: needles at 12 and 85, red digits "015" and
        // the hot thermometer.
        Save(MainWindow(ratio, 65, 3, QStringLiteral("097"), false), QStringLiteral("mock_main") + suffix);
        Save(MainWindow(ratio, 12, 85, QStringLiteral("015"), true),
             QStringLiteral("mock_main_warn") + suffix);
        Save(ActionPage(ratio, true,
                        QStringLiteral("Randomly tests the read and write functionality of a Zantrel SSD to "
                                       "ensure data accuracy. Approximate run time is 5 minutes."),
                        QStringLiteral("Diagnostic scan")),
             QStringLiteral("mock_scan") + suffix);

        // The message form shows one picture text with a hovered Yes and a secondary No. The plain
        // labels are painted afterwards, once Compose's painter has finished.
        QImage message = Compose(ratio, {417, 197}, Id::MessageBackground,
                                 {{layout::kArabText.topLeft(), Id::Message15},
                                  {layout::kArabYes, Id::DialogButtonHover},
                                  {layout::kArabNo, Id::DialogButtonSecondary}});
        Label(message, QRect(layout::kArabYes, QSize(126, 30)), QStringLiteral("Yes"), Qt::white, 12, false);
        Label(message, QRect(layout::kArabNo, QSize(126, 30)), QStringLiteral("No"), Qt::white, 12, false);
        Save(message, QStringLiteral("mock_message") + suffix);

        Save(Compose(ratio, {417, 197}, Id::MessageBackground,
                     {{layout::kArabText.topLeft(), Id::Message12}, {layout::kArabOk, Id::DialogButton}}),
             QStringLiteral("mock_message12") + suffix);
        Save(Compose(ratio, {366, 274}, Id::CheckBackground,
                     {{QPoint(16, 26), Id::CheckMessage28},
                      {QPoint(24, 150), Id::CheckMessage31},
                      {layout::kCheckButton, Id::DialogButtonHover}}),
             QStringLiteral("mock_check_arabic") + suffix);
        QImage check =
            Compose(ratio, {366, 274}, Id::CheckBackground, {{layout::kCheckButton, Id::DialogButton}});
        Label(check, QRect(12, 16, 341, 209),
              QStringLiteral(
                  "No Zantrel SSD detected! Quorvane is designed specifically for Zantrel SSDs. Please "
                  "use this tool for Zantrel SSDs only. For details of Zantrel SSDs, please refer to "
                  "the following link: http://www.zantrel.invalid"),
              QColor(0, 255, 255), 13, false);
        Label(check, QRect(layout::kCheckButton, QSize(126, 30)), QStringLiteral("OK"), Qt::white, 13, false);
        Save(check, QStringLiteral("mock_check") + suffix);

        // The splash is turned into an image so text can be painted on it. The inner block ends
        // its painter before the image is saved.
        QImage splash = Picture(Id::Splash, ratio).toImage();
        Label(splash, QRect(268, 94, 88, 22), QStringLiteral("v1.0.0"), Qt::black, 11, true);
        {
            QPainter p(&splash);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(11);
            p.setFont(font);
            p.setPen(palette::Colour(palette::TextMuted));
            p.drawText(QPoint(152, 180), QStringLiteral("Scan devices..."));
        }
        Save(splash, QStringLiteral("mock_splash") + suffix);
    }

    ContactSheet(1.0, QStringLiteral("sheet"));
    ContactSheet(2.0, QStringLiteral("sheet@2x"));
    // The styled widgets come last, after all the picture files and mock-ups.
    StyledWidgets();
    return 0;
}
