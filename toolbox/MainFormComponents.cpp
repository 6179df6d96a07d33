// The main form's components: what a form resource holds (names, places, pictures, captions) and which
// handler each event runs.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTimer>

#include "resources/art/Layout.h"
#include "toolbox/CircularProgress.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"
#include "toolbox/Pictures.h"
#include "toolbox/StringGrid.h"
#include "toolbox/VclColour.h"

namespace {

namespace layout = artwork::layout;
using artwork::Id;

// Sets the Qt object name and hands back the same pointer, so creation, naming and assignment fit
// in one expression; findChild lookups such as ShowTab's search for plTab%1 rely on these names.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The picture comes from the cache at the form's pixel ratio, while the geometry uses the
// artwork's nominal size, so placement stays in logical pixels whatever the ratio. The label lets
// mouse events pass through to whatever lies under it.
QLabel* PictureLabel(QWidget* parent, const char* name, Id id, QPoint at) {
    auto* label = Named(new QLabel(parent), name);
    label->setPixmap(toolbox::CachedPicture(id, toolbox::FormPixelRatio()));
    label->setGeometry(QRect(at, artwork::NominalSize(id)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// An empty picture of the given size that the form draws into or copies pictures into.
QLabel* ImageLabel(QWidget* parent, const char* name, QRect rect) {
    auto* label = Named(new QLabel(parent), name);
    label->setGeometry(rect);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Unlike the picture labels, a text label still takes the mouse unless the caller turns that off,
// as CreateAction and the scan page's gauge labels do; by default it sits top-left and does not
// wrap.
QLabel* TextLabel(QWidget* parent, const char* name, const QString& text, QRect rect,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop, bool wrap = false) {
    auto* label = Named(new QLabel(text, parent), name);
    label->setGeometry(rect);
    label->setAlignment(alignment);
    label->setWordWrap(wrap);
    return label;
}

// The pieces of one action: its face at rest, the hover face, the visible text and the click area on top.
struct ActionParts {
    // Starts hidden; the page's hover handlers show and hide it.
    QLabel* Hover;
    QLabel* Text;
    // The only part that receives clicks and enter or leave events.
    ClickLabel* Area;
};

// Creation order sets the stacking order among siblings: the face, then the hover face over it,
// then the text, and last the click area on top of all three. The resting face is not returned,
// since it stays shown and nothing changes it.
ActionParts CreateAction(QWidget* page, const char* face, const char* hover, const char* text,
                         const char* area, const QString& caption, QRect place) {
    PictureLabel(page, face, Id::ActionFace, place.topLeft());
    QLabel* hoverFace = PictureLabel(page, hover, Id::ActionFaceHover, place.topLeft());
    hoverFace->hide();
    QLabel* visible =
        TextLabel(page, text, caption, QRect(place.x(), place.y() + 9, place.width(), 22), Qt::AlignCenter);
    visible->setAttribute(Qt::WA_TransparentForMouseEvents);
    visible->adjustSize();
    // adjustSize shrinks the label to its text, and it is then centred across the face: for a
    // 132-wide face and a 60-wide caption, x becomes place.x() + 36.
    visible->move(place.x() + (place.width() - visible->width()) / 2, place.y() + 9);
    auto* click = Named(new ClickLabel(page), area);
    click->setGeometry(place);
    // Tab focus only, so a mouse click does not move the focus to it.
    click->setFocusPolicy(Qt::TabFocus);
    return {hoverFace, visible, click};
}

// Places on the pages besides those the artwork fixes.
constexpr QRect kPageText{24, 56, 475, 84};         // the description under the drive box
constexpr QRect kCentredAction{195, 156, 132, 40};  // actions of the pages without gauges
constexpr QRect kRegisterAction{195, 176, 132, 40}; // the registration page's action
constexpr QRect kInfoCard{8, 8, 490, 278};          // lbBackground on the information page
constexpr QPoint kInfoLogo{22, 22};                 // Image1
constexpr int kInfoTextLeft = 76, kInfoTextWidth = 404;
constexpr QRect kSmartBand{0, 48, 523, 30};  // Image12 under the drive box
constexpr QRect kSmartGrid{8, 84, 507, 204}; // StringGrid1
constexpr int kCaptionAbove = 24;            // the scan gauges' captions, above the gauges' tops
// The scan page's description keeps clear of the gauges' captions below it.
constexpr QRect kScanText{kPageText.topLeft(),
                          QPoint(kPageText.right(), layout::kReadGauge.top() - kCaptionAbove - 5)};
// The scan page's note spans the page under the gauges' result labels (8 below the gauges, 18 high).
constexpr QRect kScanNote{QPoint(kPageText.left(), layout::kReadGauge.bottom() + 30),
                          QPoint(kPageText.right(), layout::kPage.height() - 3)};

} // namespace

// Order matters: the page pointers must exist before the page builders and CreatePicturePages use
// them, and ConnectEvents runs last because it connects signals of widgets that every earlier step
// creates.
void TfrmMainForm::CreateComponents() {
    CreateChrome();

    const char* pageNames[7] = {"plTab1", "plTab2", "plTab3", "plTab4", "plTab5", "plTab6", "plTab7"};
    // The names and the member slots run in parallel, index for index.
    QWidget** pages[7] = {&plTab1, &plTab2, &plTab3, &plTab4, &plTab5, &plTab6, &plTab7};
    // Only page 1 starts visible; every page covers layout::kPage in form coordinates.
    for (int i = 0; i < 7; ++i) {
        *pages[i] = Named(new QWidget(this), pageNames[i]);
        (*pages[i])->setGeometry(layout::kPage);
        (*pages[i])->setVisible(i == 0);
    }
    CreateStatusPage(plTab1);
    CreateFormatPage(plTab2);
    CreateUpdatePage(plTab3);
    CreateInfoPage(plTab4);
    CreateRegisterPage(plTab5);
    CreateScanPage(plTab6);
    CreateSmartPage(plTab7);
    CreateDigitPictures();
    // Reads plTab1 to plTab7, so it has to follow their creation.
    CreatePicturePages();

    // The drive box lies over the top of the pages that show it.
    Image5 = PictureLabel(this, "Image5", Id::DriveIcon, QPoint(0, 0));
    // All three sit at the form's origin and start hidden.
    Image6 = PictureLabel(this, "Image6", Id::DriveStrip, QPoint(0, 0));
    Image7 = PictureLabel(this, "Image7", Id::DriveArrow, QPoint(0, 0));
    Image5->hide();
    Image6->hide();
    Image7->hide();
    cboDrives = Named(new QComboBox(this), "cboDrives");
    // kDriveBox is given in page coordinates, so it is shifted by the page's top-left to land on
    // the same spot of the form.
    cboDrives->setGeometry(layout::kDriveBox.translated(layout::kPage.topLeft()));
    cboDrives->setFocusPolicy(Qt::StrongFocus);
    // Raised above the page widgets, which share its parent.
    cboDrives->raise();

    // Only a second start clicks it: it lies outside the window's 540 x 390.
    Button1 = Named(new QPushButton(QStringLiteral("Restore"), this), "Button1");
    Button1->setGeometry(656, 344, 75, 25);
    Button1->hide();

    tmrFree = Named(new QTimer(this), "tmrFree");
    // The timers are only configured here, not started: 10 ms for tmrFree and tmrARS, 600000 ms
    // (ten minutes) for tmrLife and 450 ms for tmrScan.
    tmrFree->setInterval(10);
    tmrARS = Named(new QTimer(this), "tmrARS");
    tmrARS->setInterval(10);
    tmrLife = Named(new QTimer(this), "tmrLife");
    tmrLife->setInterval(600000);
    tmrScan = Named(new QTimer(this), "tmrScan");
    tmrScan->setInterval(450);

    // Must come before ConnectEvents, which connects the tray menu's actions and the tray icon.
    CreateTray();
    ConnectEvents();
}

void TfrmMainForm::CreateChrome() {
    // Right aligned, so longer text grows leftward from the right edge near x 484.
    lbVersion = TextLabel(this, "lbVersion", QStringLiteral("v"), QRect(398, 10, 86, 14),
                          Qt::AlignRight | Qt::AlignVCenter);

    // The hover picture shares the glyph's top-left and waits hidden until the pointer enters
    // lbMini.
    imgMini = PictureLabel(this, "imgMini", Id::MinimiseHover, layout::kMinimise.topLeft());
    imgMini->hide();
    lbMini = Named(new ClickLabel(this), "lbMini");
    // The click area reaches 3 pixels past the glyph on every side, making it 6 wider and 6
    // taller.
    lbMini->setGeometry(layout::kMinimise.adjusted(-3, -3, 3, 3));

    imgClose = PictureLabel(this, "imgClose", Id::CloseHover, layout::kClose.topLeft());
    imgClose->hide();
    lbClose = Named(new ClickLabel(this), "lbClose");
    lbClose->setGeometry(layout::kClose.adjusted(-3, -3, 3, 3));

    // Left to right the buttons show the pages 1, 4, 2, 3, 6, 7 and 5.
    struct Tab {
        // Address of the member that receives the created button.
        GlowButton** Button;
        const char* Name;
        // The page number minus one, read back later through the "Tag" property.
        int Tag;
        const char* Caption;
    };
    // Kept in screen order, since the loop takes each x from kTabLefts by array position, not by
    // tag.
    const Tab tabs[7] = {
        {&btnTab1, "btnTab1", 0, "DRIVE STATUS"},    {&btnTab4, "btnTab4", 3, "Quorvane INFO"},
        {&btnTab2, "btnTab2", 1, "SECURE FORMAT"},   {&btnTab3, "btnTab3", 2, "FW UPDATE"},
        {&btnTab6, "btnTab6", 5, "DIAGNOSTIC SCAN"}, {&btnTab7, "btnTab7", 6, "SMART DETAILS"},
        {&btnTab5, "btnTab5", 4, "SIGN IN"}};
    for (int i = 0; i < 7; ++i) {
        auto* button = Named(new GlowButton(this), tabs[i].Name);
        button->setText(QString::fromLatin1(tabs[i].Caption));
        button->setProperty("Tag", tabs[i].Tag);
        // Every tab button is 72 x 46 on one common top line.
        button->setGeometry(layout::kTabLefts[i], layout::kTabTop, 72, 46);
        *tabs[i].Button = button;
    }
}

void TfrmMainForm::CreateStatusPage(QWidget* page) {
    // The status cards picture is laid at the page's top-left, and the dial pictures that follow
    // are stacked above it.
    PictureLabel(page, "imgCards", Id::StatusCards, QPoint(0, 0));
    PictureLabel(page, "imgFreeDial", Id::FreeDial, layout::kFreeDial);
    PictureLabel(page, "imgARSDial", Id::HealthDial, layout::kHealthDial);
    // Empty 172 x 172 surfaces placed exactly over the two dials and hidden at the start.
    imgFree = ImageLabel(page, "imgFree", QRect(layout::kFreeDial, QSize(172, 172)));
    imgARS = ImageLabel(page, "imgARS", QRect(layout::kHealthDial, QSize(172, 172)));
    imgFree->hide();
    imgARS->hide();

    // Each index moves a cell one cell width further right: imgFree3, index 2 with width 28,
    // starts at kFreeDigits.x() + 56.
    const auto row = [page](const char* name, QPoint origin, int index, int width, int height) {
        return ImageLabel(page, name, QRect(origin.x() + index * width, origin.y(), width, height));
    };
    imgFree1 = row("imgFree1", layout::kFreeDigits, 0, 28, 39);
    imgFree2 = row("imgFree2", layout::kFreeDigits, 1, 28, 39);
    imgFree3 = row("imgFree3", layout::kFreeDigits, 2, 28, 39);
    imgLife1 = row("imgLife1", layout::kHealthDigits, 0, 28, 39);
    imgLife2 = row("imgLife2", layout::kHealthDigits, 1, 28, 39);
    imgLife3 = row("imgLife3", layout::kHealthDigits, 2, 28, 39);
    imgCap1 = row("imgCap1", layout::kCapacityDigits, 0, 16, 24);
    imgCap2 = row("imgCap2", layout::kCapacityDigits, 1, 16, 24);
    imgCap3 = row("imgCap3", layout::kCapacityDigits, 2, 16, 24);
    imgCap4 = row("imgCap4", layout::kCapacityDigits, 3, 16, 24);
    // The SATA speed reads digit, dot, digit: the first digit at offset 0, the dot at 16 and the
    // second digit at 24, which leaves the dot 8 pixels.
    imgSata1 = ImageLabel(page, "imgSata1", QRect(layout::kSataDigits, QSize(16, 24)));
    imgDot = PictureLabel(page, "imgDot", Id::Dot, layout::kSataDigits + QPoint(16, 0));
    imgSata2 = ImageLabel(page, "imgSata2", QRect(layout::kSataDigits + QPoint(24, 0), QSize(16, 24)));
    imgHours1 = row("imgHours1", layout::kHoursDigits, 0, 16, 24);
    imgHours2 = row("imgHours2", layout::kHoursDigits, 1, 16, 24);
    imgHours3 = row("imgHours3", layout::kHoursDigits, 2, 16, 24);
    imgHours4 = row("imgHours4", layout::kHoursDigits, 3, 16, 24);
    imgHours5 = row("imgHours5", layout::kHoursDigits, 4, 16, 24);
    // Both thermometers share one spot; the hot one starts hidden, so the normal one shows.
    imgTemp1 = PictureLabel(page, "imgTemp1", Id::ThermometerNormal, layout::kThermometer);
    imgTemp2 = PictureLabel(page, "imgTemp2", Id::ThermometerHot, layout::kThermometer);
    imgTemp2->hide();
    // The health digits start hidden, while the free-space, capacity, SATA and hours digits stay
    // visible though empty.
    for (QLabel* digit : {imgLife1, imgLife2, imgLife3}) {
        digit->hide();
    }

    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
    // The captions take their rectangles from the artwork layout, the same rectangles
    // CreatePicturePages gives the matching text pictures.
    Label7 = TextLabel(page, "Label7", QStringLiteral("FREE SPACE"), layout::kFreeCaption, centred);
    Label2 = TextLabel(page, "Label2", QStringLiteral("SSD HEALTH"), layout::kHealthCaption, centred);
    Label3 = TextLabel(page, "Label3", QStringLiteral("CAPACITY (GB)"), layout::kCapacityCaption, centred);
    Label4 = TextLabel(page, "Label4", QStringLiteral("SATA SPEED"), layout::kSataCaption, centred);
    Label6 = TextLabel(page, "Label6", QStringLiteral("POWER ON HR."), layout::kHoursCaption, centred);
    Label11 = TextLabel(page, "Label11", QStringLiteral("DRIVE TEMPERATURE"), layout::kTempCaption, centred);
}

void TfrmMainForm::CreateFormatPage(QWidget* page) {
    // Starts empty and wraps inside kPageText, the band under the drive box.
    lbFormatInfo = TextLabel(page, "lbFormatInfo", QString(), kPageText, Qt::AlignLeft | Qt::AlignTop, true);
    const ActionParts action = CreateAction(page, "imgT2", "imgT2h", "lbFormatW", "lbFormat",
                                            QStringLiteral("Continue"), kCentredAction);
    // The hover face serves lbFormatMouseEnter and lbFormatMouseLeave, the text is greyed by
    // lbFormatClick, and the area carries the clicks and hover events.
    imgT2h = action.Hover;
    lbFormatW = action.Text;
    lbFormat = action.Area;
}

void TfrmMainForm::CreateUpdatePage(QWidget* page) {
    lbUpdateInfo = TextLabel(page, "lbUpdateInfo", QString(), kPageText, Qt::AlignLeft | Qt::AlignTop, true);
    const ActionParts action =
        CreateAction(page, "imgT3", "imgT3h", "lbUpdateW", "lbUpdate", QStringLiteral("Go"), kCentredAction);
    imgT3h = action.Hover;
    lbUpdateW = action.Text;
    lbUpdate = action.Area;
}

void TfrmMainForm::CreateInfoPage(QWidget* page) {
    // The scroll area fills the whole page, scrolls only vertically and has no frame.
    AdvScrollBox1 = Named(new QScrollArea(page), "AdvScrollBox1");
    AdvScrollBox1->setGeometry(0, 0, layout::kPage.width(), layout::kPage.height());
    AdvScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AdvScrollBox1->setFrameShape(QFrame::NoFrame);
    // Neither the viewport nor the content paints a background, so the page shows through behind
    // the card.
    AdvScrollBox1->viewport()->setAutoFillBackground(false);
    // Created without a parent; setWidget at the end makes the scroll area own it.
    auto* content = Named(new QWidget, "AdvScrollBox1Content");
    content->setAutoFillBackground(false);

    lbBackground = TextLabel(content, "lbBackground", QString(), kInfoCard);
    // The logo is drawn at 40 x 40 logical pixels at the form's pixel ratio.
    QPixmap logo = artwork::ApplicationIcon().pixmap(QSize(40, 40), toolbox::FormPixelRatio());
    Image1 = ImageLabel(content, "Image1", QRect(kInfoLogo, QSize(40, 40)));
    Image1->setPixmap(logo);
    QLabel** texts[6] = {&lbInfo1, &lbInfo2, &lbInfo3, &lbInfo4, &lbInfo5, &lbInfo6};
    const char* names[6] = {"lbInfo1", "lbInfo2", "lbInfo3", "lbInfo4", "lbInfo5", "lbInfo6"};
    for (int i = 0; i < 6; ++i) {
        *texts[i] =
            TextLabel(content, names[i], QString(), QRect(kInfoTextLeft, 22 + 40 * i, kInfoTextWidth, 30),
                      Qt::AlignLeft | Qt::AlignTop, true);
    }
    // The content ends 9 pixels below the card's bottom row: 8 + 278 - 1 + 9 = 294, and whatever
    // of that exceeds the page height is reached by scrolling.
    content->resize(layout::kPage.width(), kInfoCard.bottom() + 9);
    AdvScrollBox1->setWidget(content);
}

void TfrmMainForm::CreateRegisterPage(QWidget* page) {
    lbRegister1 = TextLabel(page, "lbRegister1", QStringLiteral("Zantrel Corvalis:"), QRect(24, 22, 475, 26));
    // The rectangles of lbRegister2, lbRegisterInfo and lbRegister3 reappear as imgVip1 to imgVip3
    // in CreatePicturePages, so moving one means moving its twin.
    lbRegister2 =
        TextLabel(page, "lbRegister2", QStringLiteral("Exclusive VIP benefits"), QRect(24, 48, 475, 30));
    lbRegisterInfo = TextLabel(page, "lbRegisterInfo", QString(), QRect(24, 90, 475, 76),
                               Qt::AlignLeft | Qt::AlignTop, true);
    // The register action sits 20 lower than the other pages' centred actions, below the info text
    // that ends at y 166.
    const ActionParts action = CreateAction(page, "imgT5", "imgT5h", "lbRegisterW", "lbRegister",
                                            QStringLiteral("Register"), kRegisterAction);
    imgT5h = action.Hover;
    lbRegisterW = action.Text;
    lbRegister = action.Area;
    lbRegister3 = TextLabel(page, "lbRegister3", QString(), QRect(24, 226, 475, 36),
                            Qt::AlignHCenter | Qt::AlignTop, true);
}

void TfrmMainForm::CreateScanPage(QWidget* page) {
    lbDiagnosticInfo =
        TextLabel(page, "lbDiagnosticInfo", QString(), kScanText, Qt::AlignLeft | Qt::AlignTop, true);
    pgRead = Named(new CircularProgress(page), "pgRead");
    pgRead->setGeometry(layout::kReadGauge);
    pgWrite = Named(new CircularProgress(page), "pgWrite");
    pgWrite->setGeometry(layout::kWriteGauge);
    for (CircularProgress* gauge : {pgRead, pgWrite}) {
        // Both gauges start disabled and share one set of four colours.
        gauge->setEnabled(false);
        gauge->SetColours(
            {VclColour(0xFFFF00), VclColour(0x363636), VclColour(0x00FF00), VclColour(0x800000)});
    }
    // Makes a mouse-transparent label as wide as the given gauge and 18 high, with its top at y.
    const auto under = [page](const char* name, QRect gauge, int y) {
        QLabel* label =
            TextLabel(page, name, QString(), QRect(gauge.x(), y, gauge.width(), 18), Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    // The captions begin kCaptionAbove (24) above each gauge's top, so they end 6 above it.
    lbRScanW = under("lbRScanW", layout::kReadGauge, layout::kReadGauge.top() - kCaptionAbove);
    lbWScanW = under("lbWScanW", layout::kWriteGauge, layout::kWriteGauge.top() - kCaptionAbove);
    // The result labels begin 8 below each gauge's bottom and end at bottom + 26, leaving 4 pixels
    // before kScanNote begins at bottom + 30.
    lbRRet = under("lbRRet", layout::kReadGauge, layout::kReadGauge.bottom() + 8);
    lbWRet = under("lbWRet", layout::kWriteGauge, layout::kWriteGauge.bottom() + 8);
    lbScanNote = TextLabel(page, "lbScanNote", QString(), kScanNote, Qt::AlignLeft | Qt::AlignTop, true);
    lbScanNote->hide();

    const ActionParts action = CreateAction(page, "imgT6", "imgT6h", "lbScanW", "lbScan",
                                            QStringLiteral("Diagnostic scan"), layout::kActionFace);
    imgT6h = action.Hover;
    lbScanW = action.Text;
    lbScan = action.Area;
    // Gives the scan's click area the same "Tag" property the tab buttons carry, starting at 0.
    lbScan->setProperty("Tag", 0);
}

void TfrmMainForm::CreateSmartPage(QWidget* page) {
    // The header picture and lbSmartInfo share the band's top and height, so the text is centred
    // over the picture across 523 pixels.
    Image12 = PictureLabel(page, "Image12", Id::SmartHeader, kSmartBand.topLeft());
    lbSmartInfo = TextLabel(page, "lbSmartInfo", QString(),
                            QRect(0, kSmartBand.y(), 523, kSmartBand.height()), Qt::AlignCenter);
    // Five columns, each width taken from kSmartColumnWidths by column index; the grid starts with
    // one row.
    StringGrid1 = Named(new StringGrid(5, page), "StringGrid1");
    StringGrid1->setGeometry(kSmartGrid);
    for (int c = 0; c < 5; ++c) {
        StringGrid1->SetColWidth(c, kSmartColumnWidths[c]);
    }
    StringGrid1->SetRowCount(1);
}

// The digit pictures the digit routines look up by name; never shown themselves.
void TfrmMainForm::CreateDigitPictures() {
    // Three sets of ten digits make 30 labels, all on the form itself rather than on a page, each
    // at the origin.
    for (const char set : {'N', 'R', 'S'}) {
        for (int digit = 0; digit <= 9; ++digit) {
            const Id id = artwork::DigitId(set, digit);
            QLabel* picture = PictureLabel(this, artwork::Name(id), id, QPoint(0, 0));
            picture->hide();
        }
    }
}

// The prepared text pictures of the right-to-left layout; drawn only when that layout is shown.
void TfrmMainForm::CreatePicturePages() {
    // One text picture: the page that holds it, its object name and where it lies.
    struct Place {
        QWidget* Page;
        const char* Name;
        QRect Rect;
    };
    // Each picture takes the rectangle of the text it stands in for: imgFwu and imgSft take
    // kPageText like lbUpdateInfo and lbFormatInfo, imgScan takes kScanText like lbDiagnosticInfo,
    // and imgDetail takes the SMART band.
    const Place places[] = {
        {plTab1, "imgCap", layout::kCapacityCaption},
        {plTab1, "imgFcap", layout::kFreeCaption},
        {plTab1, "imgSata", layout::kSataCaption},
        {plTab1, "imgPower", layout::kHoursCaption},
        {plTab1, "imgTemp", layout::kTempCaption},
        {plTab1, "imgLife", layout::kHealthCaption},
        {plTab3, "imgFwu", kPageText},
        {plTab2, "imgSft", kPageText},
        {plTab5, "imgVip1", QRect(24, 48, 475, 30)},
        {plTab5, "imgVip2", QRect(24, 90, 475, 76)},
        {plTab5, "imgVip3", QRect(24, 226, 475, 36)},
        {plTab4, "imgPtinfo", QRect(8, 8, 490, 40)},
        {plTab4, "imgInfoar", QRect(8, 52, 490, 200)},
        {plTab6, "imgScan", kScanText},
        {plTab7, "imgDetail", kSmartBand},
    };
    for (const Place& place : places) {
        QLabel* picture = ImageLabel(place.Page, place.Name, place.Rect);
        // Marked with a "textPicture" property of true, which the other empty labels built by
        // ImageLabel lack.
        picture->setProperty("textPicture", true);
        picture->hide();
    }
}

void TfrmMainForm::CreateTray() {
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    // Three tray-menu actions, listed in the order the menu shows them.
    pmCancel = Named(PopupMenu1->addAction(QStringLiteral("Stay on Corner")), "pmCancel");
    FWUpdate1 = Named(PopupMenu1->addAction(QStringLiteral("FW Update")), "FWUpdate1");
    CloseQuorvane1 = Named(PopupMenu1->addAction(QStringLiteral("Close Quorvane")), "CloseQuorvane1");
    SetImageIndex(pmCancel, -1);

    // The tray icon opens PopupMenu1 as its context menu; its activation is handled in
    // ConnectEvents.
    RzTrayIcon1 = Named(new QSystemTrayIcon(artwork::TrayIcon(), this), "RzTrayIcon1");
    RzTrayIcon1->setToolTip(QStringLiteral("Quorvane"));
    RzTrayIcon1->setContextMenu(PopupMenu1);
}

void TfrmMainForm::ConnectEvents() {
    connect(lbClose, &ClickLabel::clicked, this, &TfrmMainForm::lbCloseClick);
    connect(lbMini, &ClickLabel::clicked, this, &TfrmMainForm::lbMiniClick);
    // Each hover pair shows the matching picture on mouseEntered and hides it on mouseLeft.
    connect(lbClose, &ClickLabel::mouseEntered, this, &TfrmMainForm::lbCloseMouseEnter);
    connect(lbClose, &ClickLabel::mouseLeft, this, &TfrmMainForm::lbCloseMouseLeave);
    connect(lbMini, &ClickLabel::mouseEntered, this, &TfrmMainForm::lbMiniMouseEnter);
    connect(lbMini, &ClickLabel::mouseLeft, this, &TfrmMainForm::lbMiniMouseLeave);
    connect(lbFormat, &ClickLabel::mouseEntered, this, &TfrmMainForm::lbFormatMouseEnter);
    connect(lbFormat, &ClickLabel::mouseLeft, this, &TfrmMainForm::lbFormatMouseLeave);
    connect(lbUpdate, &ClickLabel::mouseEntered, this, &TfrmMainForm::lbUpdateMouseEnter);
    connect(lbUpdate, &ClickLabel::mouseLeft, this, &TfrmMainForm::lbUpdateMouseLeave);
    connect(lbRegister, &ClickLabel::mouseEntered, this, &TfrmMainForm::lbRegisterMouseEnter);
    connect(lbRegister, &ClickLabel::mouseLeft, this, &TfrmMainForm::lbRegisterMouseLeave);
    connect(lbScan, &ClickLabel::mouseEntered, this, &TfrmMainForm::lbScanMouseEnter);
    connect(lbScan, &ClickLabel::mouseLeft, this, &TfrmMainForm::lbScanMouseLeave);
    connect(lbScan, &ClickLabel::clicked, this, &TfrmMainForm::lbScanClick);
    connect(tmrScan, &QTimer::timeout, this, &TfrmMainForm::tmrScanTimer);
    connect(lbFormat, &ClickLabel::clicked, this, &TfrmMainForm::lbFormatClick);
    // One handler serves all seven tabs: the lambda passes the clicked button as the sender, and
    // its "Tag" property picks the page.
    for (GlowButton* button : TabButtons()) {
        connect(button, &GlowButton::clicked, this, [this, button] { btnTab1Click(button); });
    }
    connect(Button1, &QPushButton::clicked, this, &TfrmMainForm::Button1Click);
    // The user's choice only: the form selects items itself without a refresh.
    connect(cboDrives, &QComboBox::activated, this, &TfrmMainForm::cboDrivesChange);

    connect(tmrFree, &QTimer::timeout, this, &TfrmMainForm::tmrFreeTimer);
    connect(tmrARS, &QTimer::timeout, this, &TfrmMainForm::tmrARSTimer);
    connect(tmrLife, &QTimer::timeout, this, &TfrmMainForm::tmrLifeTimer);

    // Cell drawing goes through a callback member that is assigned here, not through a connected
    // signal.
    StringGrid1->OnDrawCell = [this](QPainter& painter, int column, int row, const QRect& rect) {
        StringGrid1DrawCell(painter, column, row, rect);
    };
    connect(StringGrid1, &QTableWidget::cellClicked, this, &TfrmMainForm::StringGrid1Click);

    connect(pmCancel, &QAction::triggered, this, &TfrmMainForm::pmCancelClick);
    connect(CloseQuorvane1, &QAction::triggered, this, &TfrmMainForm::CloseQuorvane1Click);
    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single or double click on the tray icon restores the window; other activation reasons,
        // such as a context menu request, are ignored here.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            RestoreApp();
        }
    });
    CreateWebComponents();
}

// Returned in page order, btnTab1 to btnTab7, not in screen order; it is only meaningful after
// CreateChrome has set the seven members.
std::vector<GlowButton*> TfrmMainForm::TabButtons() const {
    return {btnTab1, btnTab2, btnTab3, btnTab4, btnTab5, btnTab6, btnTab7};
}
