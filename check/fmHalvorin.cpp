/*
 * Builds and runs the check dialog. The constructor lays out the labels and images, fills Drives
 * and the hidden combo box, creates the command object and then runs FormCreate. FormCreate picks
 * a language block from the user's language id, and CheckRegistration chooses message 28, 31 or 32
 * and appends the serial numbers of the maker's drives to RegistrationUrl. ShowMessageText shows
 * either the string at LanguageBase plus the message id or, for the Arabic base, a prepared
 * picture. Mouse and key input on lbGO and lbLink comes in through eventFilter and keyPressEvent
 * and ends in lbGOClick or lbLinkClick, and any exception goes to ShowException.
 */
#include "check/fmHalvorin.h"

#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QString>

#include "disk/AnsiString.h"
#include "disk/discovery/DriveRules.h"
#include "platform/Framework.h"
#include "platform/Shell.h"
#include "platform/win32.h"
#include "resources/MakerHosts.h"
#include "resources/StringTable.h"
#include "resources/art/Artwork.h"
#include "resources/art/Layout.h"

namespace {

// The dialog's fixed client size; CreateComponents places every component at fixed coordinates
// inside it.
constexpr int kFormWidth = 366;
constexpr int kFormHeight = 274;

// Offset of the register button's caption within a language block, added to LanguageBase in the
// same way as the message ids 28, 31 and 32.
constexpr int kMessageRegister = 29;

// The path used when the chosen block's Path is null.
constexpr const char* kEnglishPath = "/en/registration.asp";

// Maps a primary language to the base of its string-table block and to its registration path.
struct LanguageBlock {
    std::uint16_t Primary;
    std::uint16_t Base;
    const char* Path; // null: the English path stays
};

// Chinese is told apart by the whole id; every other language by its primary language alone.
constexpr LanguageBlock kLanguageBlocks[] = {
    {0x05, resources::kCzechBase, nullptr},
    {0x06, resources::kDanishBase, "/da/registration.asp?"},
    {0x07, resources::kGermanBase, "/de/registration.asp?"},
    {0x0A, resources::kSpanishBase, nullptr},
    {0x0C, resources::kFrenchBase, "/fr/registration.asp?"},
    {0x10, resources::kItalianBase, nullptr},
    {0x11, resources::kJapaneseBase, "/jp/registration.asp?"},
    {0x12, resources::kKoreanBase, nullptr},
    {0x13, resources::kDutchBase, "/nl/registration.asp?"},
    {0x15, resources::kPolishBase, "/pl/registration.asp?"},
    {0x16, resources::kPortugueseBase, nullptr},
    {0x19, resources::kRussianBase, "/ru/registration.asp?"},
};

// The primary id shared by every Chinese id; the full id then chooses between simplified and
// traditional.
constexpr std::uint16_t kPrimaryChinese = 0x04;

// Worked cases: 0x0804 gives the simplified base and the /cn/ path, 0x0404 gives the traditional
// base and the /tw/ path, and any other Chinese id, such as 0x1004, gives the English base with a
// null path.
LanguageBlock ChineseBlock(std::uint16_t languageId) {
    switch (languageId) {
        case 0x0004:
        case 0x0804:
        case 0x7804:
            return {kPrimaryChinese, resources::kSimplifiedChineseBase, "/cn/registration.asp?"};
        case 0x0404:
        case 0x0C04:
        case 0x7C04:
            return {kPrimaryChinese, resources::kTraditionalChineseBase, "/tw/registration.asp?"};
        default:
            return {kPrimaryChinese, resources::kEnglishBase, nullptr};
    }
}

// The primary language is the low byte of the id. For example, 0x0407 gives primary 0x07, so the
// German block and its /de/ path. 0x0409 gives 0x09, which no row holds, so it falls through to
// the English base with a null path.
LanguageBlock BlockOfLanguage(std::uint16_t languageId) {
    const std::uint16_t primary = languageId & 0xFF;
    if (primary == kPrimaryChinese) {
        return ChineseBlock(languageId);
    }
    for (const LanguageBlock& block : kLanguageBlocks) {
        if (block.Primary == primary) {
            return block;
        }
    }
    return {primary, resources::kEnglishBase, nullptr};
}

// The letters part of a drive's list item: " [C:D:]", or nothing for a drive without volumes.
std::string LetterSuffix(const std::vector<std::string>& roots) {
    // Each root adds its first two characters, so the roots "C:\" and "D:\" give " [C:D:]". With
    // no roots, or only blank roots, Trim leaves nothing and the result is empty.
    std::string letters;
    for (const std::string& root : roots) {
        letters += root.substr(0, 2);
    }
    if (Trim(letters).empty()) {
        return {};
    }
    return " [" + letters + "]";
}

// Loads the string with this id from the string table and converts it with fromStdString, which
// reads the bytes as UTF-8.
QString Text(unsigned id) {
    return QString::fromStdString(resources::LoadStr(id));
}

// Keeps an address in a message on one line: the label may otherwise break a line after a slash and
// split the maker's address after "http://". The joiner is invisible.
QString WithoutBreaksAfterSlashes(QString text) {
    // Every slash in the text gets the U+2060 word joiner after it, not only the slashes inside an
    // address.
    return text.replace(QLatin1Char('/'), QStringLiteral("/\u2060"));
}

// The size is set in pixels, not points, so the text keeps its size within the fixed pixel layout.
QFont PixelFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    return font;
}

// The label is parented to owner, so Qt deletes it together with the form. No layout manages its
// geometry.
QLabel* MakeLabel(QWidget* owner, const char* name, const QRect& place) {
    auto* label = new QLabel(owner);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    return label;
}

// The label takes the picture's nominal size. The pixmap is made for the application's device
// pixel ratio, or for 1.0 when no application object exists.
QLabel* MakeImage(QWidget* owner, const char* name, QPoint at, artwork::Id picture) {
    QLabel* image = MakeLabel(owner, name, QRect(at, artwork::NominalSize(picture)));
    image->setPixmap(artwork::Picture(picture, qApp != nullptr ? qApp->devicePixelRatio() : 1.0));
    return image;
}

} // namespace

// The order matters. ScanDrives adds lines to ComboBox1, so CreateComponents must run first.
// FormCreate reads serial numbers through Device, so Device must exist before it.
TMainForm::TMainForm(QWidget* owner) : QWidget(owner) {
    CreateComponents();

    Enumerator = std::make_unique<DiskEnumerator>();
    ScanDrives();
    if (!Drives.empty()) {
        ComboBox1->setCurrentIndex(0);
    }
    Device = std::make_unique<DiskDevice>(std::string());

    // The framework runs the creation handler once the form is built; what escapes it is shown and the
    // dialog goes on.
    try {
        FormCreate(this);
    } catch (...) {
        ShowException(std::current_exception());
    }
}

TMainForm::~TMainForm() = default;

// In Qt, creation order is stacking order: each later sibling is drawn above the earlier ones. So
// the background is created first, the button face next, the highlight above the face, the caption
// above the highlight, and lbGO on top.
void TMainForm::CreateComponents() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quorvane"));
    // A dialog window that has only a title and a close button and stays above other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(kFormWidth, kFormHeight);
    // The form's font is the default for every child that does not set its own.
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    setWindowIcon(artwork::ApplicationIcon());

    Image1 = MakeImage(this, "Image1", QPoint(0, 0), artwork::Id::CheckBackground);

    lbMsg = MakeLabel(this, "lbMsg", QRect(12, 16, 341, 209));
    lbMsg->setWordWrap(true);
    lbMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbMsg->setFont(PixelFont(QStringLiteral("Segoe UI"), 13));

    Image2 = MakeImage(this, "Image2", artwork::layout::kCheckButton, artwork::Id::DialogButton);
    imgHighlight =
        MakeImage(this, "imgHighlight", artwork::layout::kCheckButton, artwork::Id::DialogButtonHover);
    // Stays hidden until the pointer enters lbGO.
    imgHighlight->hide();

    lbOK = MakeLabel(this, "lbOK", QRect(164, 236, 18, 17));
    lbOK->setFont(PixelFont(QStringLiteral("Segoe UI"), 13));
    lbOK->setCursor(Qt::PointingHandCursor);
    // Tag 0 means the button only closes the dialog. ShowMessageText sets it to 1 when the button
    // should open the registration page.
    lbOK->setProperty("Tag", 0);

    // A label without text that covers the button. It receives the mouse through this form's
    // eventFilter.
    lbGO = MakeLabel(this, "lbGO", QRect(114, 236, 129, 25));
    lbGO->setCursor(Qt::PointingHandCursor);
    lbGO->installEventFilter(this);

    lbLink = MakeLabel(this, "lbLink", QRect(119, 136, 112, 14));
    QFont linkFont = PixelFont(QStringLiteral("Arial"), 11);
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    lbLink->setFont(linkFont);
    lbLink->setCursor(Qt::PointingHandCursor);
    lbLink->setText(QString::fromLatin1(resources::kMakerSiteAddress.data(),
                                        static_cast<qsizetype>(resources::kMakerSiteAddress.size())));
    lbLink->installEventFilter(this);
    lbLink->hide();

    // ShowMessageText finds these pictures by the object name "imgS" plus the message id, so the
    // names must match the ids 28, 31 and 32.
    imgS28 = MakeImage(this, "imgS28", QPoint(16, 26), artwork::Id::CheckMessage28);
    imgS31 = MakeImage(this, "imgS31", QPoint(24, 56), artwork::Id::CheckMessage31);
    imgS32 = MakeImage(this, "imgS32", QPoint(16, 27), artwork::Id::CheckMessage32);
    imgS28->hide();
    imgS31->hide();
    imgS32->hide();

    // Beyond the client area, so never seen; it holds one line per drive.
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(400, 40, 209, 22);
    ComboBox1->setFont(PixelFont(QStringLiteral("Courier New"), 11));
    // Never seen, so never the one the keys go to.
    ComboBox1->setFocusPolicy(Qt::NoFocus);

    // Centres the form on the primary screen's available area. If there is no primary screen, the
    // form is not moved.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

// Drives and the combo box are filled in the same order, so combo index i describes Drives[i]. The
// combo box is appended to, not cleared first.
void TMainForm::ScanDrives() {
    Enumerator->ClearFirmwareFilter();
    Enumerator->Enumerate(Drives);

    MakerDriveCount = 0;
    for (const _HARD_DRIVE& drive : Drives) {
        if (IsMakerDrive(drive)) {
            ++MakerDriveCount;
        }
    }
    for (const _HARD_DRIVE& drive : Drives) {
        ComboBox1->addItem(QString::fromStdString(drive.ComboText + LetterSuffix(drive.DriveLetters)));
    }
}

// Leaves out empty when the index is out of range, or when Identify does not pass with valid
// identify data. CurrentDrive is set even when identification fails. It points into Drives, so it
// stays valid only while Drives is not resized.
void TMainForm::GetDriveSerial(int index, std::string& out) {
    out.clear();
    if (index < 0 || static_cast<std::size_t>(index) >= Drives.size()) {
        return;
    }
    CurrentDrive = &Drives[static_cast<std::size_t>(index)];

    const TRANSPORT_FLAGS flags = TransportFlagsOf(*CurrentDrive, BusTextMatch::Exact);
    const std::uint8_t result = Device->Identify(
        CurrentDrive->DevicePath, &Messages, CurrentDrive->TaskFileOutPrev, CurrentDrive->TaskFileOut,
        static_cast<int>(CurrentDrive->CommandPortBase), static_cast<int>(CurrentDrive->ControlPortBase),
        CurrentDrive->Master, 60, 0, flags.ViaCmdIde, 0, &CurrentDrive->ScsiAddressRaw, 0,
        CurrentDrive->OsType, flags.ViaSat, flags.ViaLsi, 0, 0, &CurrentDrive->IdentifyData);
    if (result == ResultPass && CurrentDrive->IdentifyData.Valid == 1) {
        out = CurrentDrive->IdentifyData.SerialNumber;
    }
}

// SelectLanguage must run first. It rebuilds RegistrationUrl, which CheckRegistration then
// extends, and it sets the LanguageBase that the message text uses.
void TMainForm::FormCreate(QObject*) {
    SelectLanguage(GetUserDefaultLangID());
    CheckRegistration();
}

void TMainForm::SelectLanguage(std::uint16_t languageId) {
    const std::string server = "http://" + resources::MakerHost();
    RegistrationUrl = server + kEnglishPath;

    const LanguageBlock block = BlockOfLanguage(languageId);
    LanguageBase = block.Base;
    if (block.Path != nullptr) {
        RegistrationUrl = server + block.Path;
    }
}

// Message 32 when there is no maker drive, and then the connection state is never asked. Otherwise
// each maker drive whose trimmed serial is not blank adds "sn=<encoded serial>,", so two such
// drives under German give ".../de/registration.asp?sn=<first>,sn=<second>,". Then the message is
// 28 when connected and 31 when not. The button is always set to close only.
void TMainForm::CheckRegistration() {
    int id = 32;
    if (MakerDriveCount > 0) {
        for (std::size_t i = 0; i < Drives.size(); ++i) {
            if (!IsMakerDrive(Drives[i])) {
                continue;
            }
            std::string serial;
            GetDriveSerial(static_cast<int>(i), serial);
            if (!Trim(serial).empty()) {
                RegistrationUrl += "sn=" + resources::EncodeQueryValue(serial) + ",";
            }
        }
        DWORD flags = 0;
        id = InternetGetConnectedState(&flags, 0) ? 28 : 31;
    }
    ShowMessageText(id, false);
}

// All three pictures are hidden first, so at most one of them shows. For the Arabic base an id
// with no matching picture shows nothing, and lbMsg keeps its earlier text. Any other base shows
// the string LanguageBase plus id, for example the German base plus 28.
void TMainForm::ShowMessageText(int id, bool registerButton) {
    imgS28->hide();
    imgS31->hide();
    imgS32->hide();

    if (LanguageBase == resources::kArabicBase) {
        if (auto* picture = findChild<QLabel*>(QStringLiteral("imgS%1").arg(id))) {
            picture->show();
        }
    } else {
        lbMsg->setText(WithoutBreaksAfterSlashes(Text(LanguageBase + static_cast<unsigned>(id))));
    }

    // Tag records whether the button registers. The caption is the string at LanguageBase plus 29,
    // or the fixed text "OK". adjustSize must run before the caption is centred, because centring
    // uses the caption's new size.
    lbOK->setProperty("Tag", registerButton ? 1 : 0);
    lbOK->setText(registerButton ? Text(LanguageBase + kMessageRegister) : QStringLiteral("OK"));
    lbOK->adjustSize();
    // Centred both ways: the caption's height depends on the fonts at hand, so a fixed top would leave
    // it high or low on the face.
    lbOK->move(Image2->x() + (Image2->width() - lbOK->width()) / 2,
               Image2->y() + (Image2->height() - lbOK->height()) / 2);
}

// Opens RegistrationUrl only when Tag is above 0, and closes the dialog in either case.
void TMainForm::lbGOClick(QObject*) {
    if (lbOK->property("Tag").toInt() > 0) {
        OpenPage(RegistrationUrl);
    }
    close();
}

// Shows the hover face over the button face while the pointer is over lbGO.
void TMainForm::lbGOMouseEnter(QObject*) {
    imgHighlight->show();
}

void TMainForm::lbGOMouseLeave(QObject*) {
    imgHighlight->hide();
}

// Opens the address that the link label displays.
void TMainForm::lbLinkClick(QObject*) {
    OpenPage(lbLink->text().toStdString());
}

void TMainForm::OpenPage(const std::string& address) {
    platform::OpenOrShowAddress(
        address, "The page could not be opened in a browser. Open this address yourself:", "Halvorin");
}

// The dialog's one button is its default button: Enter and Space press it, once per press of the key (the
// repeats of a key held since before the dialog opened press nothing). Escape does nothing.
void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Other keys go to QWidget's handler. Enter and Space are accepted so they do not reach a
    // parent, even when they are repeats. An exception from the click handler is shown instead of
    // leaving the Qt event handler.
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat()) {
        return;
    }
    try {
        lbGOClick(lbGO);
    } catch (...) {
        ShowException(std::current_exception());
    }
}

// Only lbGO and lbLink are handled here; events for other objects go straight to the base filter.
// The base filter's result is returned in every case, so the labels still receive their events.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched != lbGO && watched != lbLink) {
        return QWidget::eventFilter(watched, event);
    }
    try {
        switch (event->type()) {
            case QEvent::Enter:
                if (watched == lbGO) {
                    lbGOMouseEnter(watched);
                }
                break;
            case QEvent::Leave:
                if (watched == lbGO) {
                    lbGOMouseLeave(watched);
                }
                break;
            case QEvent::MouseButtonPress:
                // A press of any other button clears the flag, so the next release cannot count as
                // a click.
                ButtonPressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
                break;
            case QEvent::MouseButtonRelease: {
                // A click is a press and a release of the left button over the same label.
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const bool click =
                    ButtonPressed && mouse->button() == Qt::LeftButton &&
                    static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
                // Cleared on every release, so each click needs a new left press.
                ButtonPressed = false;
                if (click && watched == lbGO) {
                    lbGOClick(watched);
                } else if (click) {
                    lbLinkClick(watched);
                }
                break;
            }
            default:
                break;
        }
    } catch (...) {
        ShowException(std::current_exception());
    }
    return QWidget::eventFilter(watched, event);
}

// Rethrowing the pointer inside try lets a typed catch recover the framework exception. Any other
// type leaves message empty. The box has no owner window.
void ShowException(const std::exception_ptr& error) {
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const platform::FrameworkException& e) {
        message = e.what();
    } catch (...) {
    }
    MessageBoxA(nullptr, message.c_str(), "Halvorin", MB_OK | MB_ICONERROR);
}
