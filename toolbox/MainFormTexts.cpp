// Texts in the user's language: the choice of the block, the texts of the controls, the layout that depends
// on them, and the one routine that asks and informs the user.
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

#include "resources/MakerHosts.h"
#include "resources/StringTable.h"
#include "resources/art/Artwork.h"
#include "resources/art/MessageBox.h"
#include "toolbox/CircularProgress.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/GlowButton.h"
#include "toolbox/HeldKeyFilter.h"
#include "toolbox/MainForm.h"
#include "toolbox/Pictures.h"
#include "toolbox/StringGrid.h"
#include "toolbox/TextFit.h"
#include "toolbox/fmArabMsg.h"

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// left = other's left + (other's width - own width) / 2
void CentreOn(QWidget* widget, const QWidget* other) {
    widget->move(other->x() + (other->width() - widget->width()) / 2, widget->y());
}

// The question that confirms the secure format: the one answer that erases a drive.
constexpr int kEraseQuestion = 15;

// Room between an action's text and the ends of its face.
constexpr int kFaceInset = 6;

// An action's text sits on its face: on one line, centred 9 pixels below the face's top, when it fits at
// the skin's size (as every English text does); else wrapped across the face at the largest size that
// fits it there.
void PlaceOnFace(QLabel* text, const QWidget* face) {
    const QRect inner = face->geometry().adjusted(kFaceInset, 2, -kFaceInset, -2);
    text->setAlignment(Qt::AlignCenter);
    if (textfit::Fits(text, text->text(), inner.size(), false, textfit::SkinPointSize(text))) {
        text->setWordWrap(false);
        text->adjustSize();
        text->move(face->x() + (face->width() - text->width()) / 2, face->y() + 9);
        return;
    }
    text->setWordWrap(true);
    text->setGeometry(inner);
    textfit::FitWrapped(text);
}

} // namespace

std::string TfrmMainForm::Text(int n) const {
    return resources::LoadStr(LanguageBase + static_cast<unsigned>(n));
}

void TfrmMainForm::SelectLanguage(LANGID id) {
    std::string path = "/en/";
    const unsigned primary = id & 0xFF;
    switch (primary) {
        case 0x04:
            if (id == 0x0004 || id == 0x0804 || id == 0x7804) {
                LanguageBase = 32000;
                path = "/cn/";
            } else if (id == 0x0404 || id == 0x0C04 || id == 0x7C04) {
                LanguageBase = 31000;
                path = "/tw/";
            } else {
                LanguageBase = 30000;
            }
            break;
        case 0x05:
            LanguageBase = 46000;
            break;
        case 0x06:
            LanguageBase = 34000;
            path = "/da/";
            break;
        case 0x07:
            LanguageBase = 38000;
            path = "/de/";
            break;
        case 0x0A:
            LanguageBase = 44000;
            break;
        case 0x0C:
            LanguageBase = 37000;
            path = "/fr/";
            break;
        case 0x10:
            LanguageBase = 39000;
            break;
        case 0x11:
            LanguageBase = 33000;
            path = "/jp/";
            break;
        case 0x12:
            LanguageBase = 49000;
            break;
        case 0x13:
            LanguageBase = 35000;
            path = "/nl/";
            break;
        case 0x15:
            LanguageBase = 41000;
            path = "/pl/";
            break;
        case 0x16:
            LanguageBase = 42000;
            break;
        case 0x19:
            LanguageBase = 43000;
            path = "/ru/";
            break;
        default:
            LanguageBase = 30000;
            break;
    }
    RegistrationPage = "http://" + resources::MakerHost() + path + "registration.asp?";
}

void TfrmMainForm::ApplyLanguageTexts() {
    const auto t = [this](int n) { return Q(Text(n)); };
    lbFormatW->setText(t(14));
    lbUpdateW->setText(t(19));
    lbRegisterW->setText(t(29));
    lbScanW->setText(t(49));
    lbRScanW->setText(t(52));
    lbWScanW->setText(t(53));
    lbFormatInfo->setText(t(13));
    lbUpdateInfo->setText(t(18));
    QLabel* info[6] = {lbInfo1, lbInfo2, lbInfo3, lbInfo4, lbInfo5, lbInfo6};
    for (int i = 0; i < 6; ++i) {
        info[i]->setText(t(20 + i));
    }
    lbRegisterInfo->setText(t(28));
    lbDiagnosticInfo->setText(t(50));
    lbSmartInfo->setText(t(55));
    lbRegister1->setText(t(26));
    lbRegister2->setText(t(27));
    lbRegister3->setText(t(30));

    // The buttons and status captions keep their English captions; the language speaks in their hints.
    GlowButton* tabs[7] = {btnTab1, btnTab2, btnTab3, btnTab4, btnTab5, btnTab6, btnTab7};
    const int tabHints[7] = {1, 2, 3, 4, 5, 49, 55};
    for (int i = 0; i < 7; ++i) {
        tabs[i]->setToolTip(t(tabHints[i]));
    }
    Label3->setToolTip(t(6));
    Label4->setToolTip(t(7));
    Label6->setToolTip(t(8));
    Label7->setToolTip(t(9));
    Label2->setToolTip(t(10));
    Label11->setToolTip(t(11));

    pmCancel->setText(t(46));
    FWUpdate1->setText(t(47));
    CloseQuorvane1->setText(t(48));

    for (int c = 0; c < 5; ++c) {
        StringGrid1->SetCell(c, 0, t(56 + c));
    }
    FitGridColumns();
    ArrangeLanguageLayout();
}

void TfrmMainForm::ArrangeLanguageLayout() {
    PlaceOnFace(lbFormatW, imgT2h);
    PlaceOnFace(lbUpdateW, imgT3h);
    PlaceOnFace(lbRegisterW, imgT5h);
    ArrangeScanLabel();
    for (QLabel* description : {lbFormatInfo, lbUpdateInfo, lbDiagnosticInfo, lbRegisterInfo}) {
        textfit::FitWrapped(description);
    }
    for (QLabel* line : {lbRegister1, lbRegister2}) {
        textfit::FitLine(line);
    }

    lbRScanW->adjustSize();
    lbWScanW->adjustSize();
    CentreOn(lbRScanW, pgRead);
    CentreOn(lbWScanW, pgWrite);

    // The information texts stack with 10 pixels between them on one background.
    QLabel* info[6] = {lbInfo1, lbInfo2, lbInfo3, lbInfo4, lbInfo5, lbInfo6};
    for (QLabel* label : info) {
        label->setFixedHeight(label->heightForWidth(label->width()));
    }
    for (int k = 1; k < 6; ++k) {
        info[k]->move(info[k]->x(), info[k - 1]->y() + info[k - 1]->height() + 10);
    }
    lbBackground->setFixedHeight(lbInfo6->y() + lbInfo6->height() + 10);
    if (QWidget* content = AdvScrollBox1->widget()) {
        content->setFixedHeight(lbBackground->y() + lbBackground->height() + 8);
    }

    lbRegister3->setFixedHeight(lbRegister3->heightForWidth(lbRegister3->width()));
    CentreOn(lbRegister3, lbRegister);

    lbSmartInfo->setFixedWidth(lbSmartInfo->fontMetrics().horizontalAdvance(Q(Text(55))) + 2);
    lbSmartInfo->move((Image12->width() - lbSmartInfo->width()) / 2, lbSmartInfo->y());
}

// The scan action's text changes while a scan runs; it is placed on its face again each time.
void TfrmMainForm::ArrangeScanLabel() {
    PlaceOnFace(lbScanW, imgT6h);
}

void TfrmMainForm::ShowPictureTexts() {
    for (QWidget* widget : std::initializer_list<QWidget*>{
             lbUpdateInfo, lbFormatInfo, lbRegister2, lbRegisterInfo, lbRegister3, lbBackground, lbSmartInfo,
             lbDiagnosticInfo, lbInfo1, lbInfo2, lbInfo3, lbInfo4, lbInfo5, lbInfo6, Image1}) {
        widget->hide();
    }
    for (QLabel* caption : {Label2, Label3, Label4, Label6, Label7, Label11}) {
        caption->hide();
        caption->setToolTip(QString());
    }
    // The prepared text pictures, drawn from the texts of the block in use.
    struct Picture {
        const char* Name;
        std::initializer_list<int> Texts;
    };
    const Picture pictures[] = {{"imgCap", {6}},
                                {"imgFcap", {9}},
                                {"imgSata", {7}},
                                {"imgPower", {8}},
                                {"imgTemp", {11}},
                                {"imgLife", {10}},
                                {"imgFwu", {18}},
                                {"imgSft", {13}},
                                {"imgVip1", {27}},
                                {"imgVip2", {28}},
                                {"imgVip3", {30}},
                                {"imgPtinfo", {4}},
                                {"imgInfoar", {20, 21, 22, 23, 24, 25}},
                                {"imgScan", {50}},
                                {"imgDetail", {55}}};
    for (const Picture& picture : pictures) {
        auto* label = findChild<QLabel*>(QString::fromLatin1(picture.Name));
        if (label == nullptr) {
            continue;
        }
        QStringList lines;
        for (const int n : picture.Texts) {
            lines << Q(Text(n));
        }
        label->setPixmap(
            artwork::TextPicture(lines.join(QLatin1Char('\n')), label->size(), devicePixelRatioF()));
        label->show();
        label->raise();
    }
}

bool TfrmMainForm::ShowMessageDialog(const std::string& text, int id, int kind,
                                     const std::string& firstButton, const std::string& secondButton) {
    // A key that opened the message (Enter on an action) and is still held must not answer it.
    if (LanguageBase == 48000) {
        PictureMessage = new TArabMsg(this);
        int answer = 0;
        PictureMessage->ShowMessageImage(&answer, id, kind, firstButton, secondButton);
        new HeldKeyFilter(PictureMessage);
        PictureMessage->exec();
        return answer != 0;
    }
    if (kind != 1 && kind != 2 && kind != 3) {
        return false;
    }

    QMessageBox dialog(isVisible() ? this : nullptr);
    dialog.setObjectName(kind == 2 ? QStringLiteral("tdQuestion")
                                   : (kind == 1 ? QStringLiteral("tdInfo") : QStringLiteral("tdError")));
    dialog.setTextFormat(Qt::PlainText);
    dialog.setText(Q(text));
    const artwork::Id sign = kind == 2   ? artwork::Id::QuestionIcon
                             : kind == 1 ? artwork::Id::InformationIcon
                                         : artwork::Id::ErrorIcon;
    dialog.setIconPixmap(toolbox::CachedPicture(sign, devicePixelRatioF()));
    std::vector<QPushButton*> buttons;
    if (kind == 2) {
        if (firstButton.empty()) {
            buttons.push_back(dialog.addButton(QStringLiteral("Yes"), QMessageBox::ActionRole));
            buttons.push_back(dialog.addButton(QStringLiteral("No"), QMessageBox::ActionRole));
        } else {
            buttons.push_back(dialog.addButton(Q(firstButton), QMessageBox::ActionRole));
            buttons.push_back(dialog.addButton(Q(secondButton), QMessageBox::ActionRole));
        }
        dialog.setWindowTitle(Q(Text(35)));
        dialog.setInformativeText(Q(Text(36)));
        // Enter alone never erases: the erase is confirmed with the pointer, or by moving to its button.
        dialog.setDefaultButton(id == kEraseQuestion ? buttons.back() : buttons.front());
        // Closing the dialog counts as the second button: anything but the first is a no.
        dialog.setEscapeButton(buttons.back());
    } else {
        buttons.push_back(dialog.addButton(QStringLiteral("OK"), QMessageBox::ActionRole));
        dialog.setWindowTitle(Q(Text(kind == 1 ? 37 : 39)));
        dialog.setInformativeText(Q(Text(kind == 1 ? 38 : 40)));
        dialog.setDefaultButton(buttons.front());
        dialog.setEscapeButton(buttons.front());
    }
    artwork::LetMessageWrap(dialog);
    new HeldKeyFilter(&dialog);
    dialog.exec();
    // Custom buttons count from 100 in the order they were added.
    const auto chosen = std::find(buttons.begin(), buttons.end(), dialog.clickedButton());
    const int result = chosen == buttons.end() ? 0 : 100 + static_cast<int>(chosen - buttons.begin());
    return kind == 2 && result == 100;
}
