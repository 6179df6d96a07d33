// The borderless window's chrome: close and minimise, hover pictures, and the tab buttons.
#include <QComboBox>
#include <QLabel>

#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"

void TfrmMainForm::lbCloseClick() {
    close();
}

void TfrmMainForm::lbMiniClick() {
    MinimizeApp();
}

// Each hover picture shows only while the pointer is over its click area; the picture ignores the
// mouse, so the enter and leave signals come from the ClickLabel above it.
void TfrmMainForm::lbCloseMouseEnter() {
    imgClose->show();
}

void TfrmMainForm::lbCloseMouseLeave() {
    imgClose->hide();
}

void TfrmMainForm::lbMiniMouseEnter() {
    imgMini->show();
}

void TfrmMainForm::lbMiniMouseLeave() {
    imgMini->hide();
}

void TfrmMainForm::lbFormatMouseEnter() {
    imgT2h->show();
}

void TfrmMainForm::lbFormatMouseLeave() {
    imgT2h->hide();
}

void TfrmMainForm::lbUpdateMouseEnter() {
    imgT3h->show();
}

void TfrmMainForm::lbUpdateMouseLeave() {
    imgT3h->hide();
}

void TfrmMainForm::lbRegisterMouseEnter() {
    imgT5h->show();
}

void TfrmMainForm::lbRegisterMouseLeave() {
    imgT5h->hide();
}

void TfrmMainForm::lbScanMouseEnter() {
    imgT6h->show();
}

void TfrmMainForm::lbScanMouseLeave() {
    imgT6h->hide();
}

// The sender's Tag is its page number minus one, so tag 6 opens page 7 and tag 3 opens page 4.
void TfrmMainForm::btnTab1Click(QObject* sender) {
    const int tag = sender->property("Tag").toInt();
    cboDrives->setVisible(tag != 3 && tag != 4);
    // The SMART grid is filled before page 7 appears.
    if (tag == 6) {
        FillSmartGrid();
    }
    ShowTab(tag + 1);
}

void TfrmMainForm::ShowTab(int n) {
    CurrentTab = n;
    // Pages are found by the names plTab1 to plTab7, and a name with no widget is skipped.
    for (int i = 1; i <= 7; ++i) {
        if (auto* page = findChild<QWidget*>(QStringLiteral("plTab%1").arg(i))) {
            page->setVisible(i == n);
        }
    }
    // The drive box belongs to every page but INFO and SIGN IN, however the page was reached.
    cboDrives->setVisible(n != 4 && n != 5);
    for (GlowButton* button : TabButtons()) {
        // Only the button whose Tag plus one equals n shows its highlight.
        button->SetShown(button->property("Tag").toInt() + 1 == n);
    }
}
