/*
 * Builds a fixed-size message dialog entirely from artwork: a background, picture buttons with
 * hover pictures, text captions and one picture per message text. Everything except the background
 * stays hidden until ShowMessageImage shows the button set and the text of one message. Click
 * areas above the pictures take the mouse. A click writes the answer through the pointer given to
 * ShowMessageImage and closes the dialog; entering or leaving an enabled area shows or hides its
 * hover picture.
 */
#include "toolbox/fmArabMsg.h"

#include <QLabel>

#include "resources/art/Layout.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/Pictures.h"

TArabMsg* ArabMsg = nullptr;

namespace {

namespace layout = artwork::layout;

// The ten texts of the block that the toolbox shows in messages, each drawn as a picture.
constexpr int kMessageTexts[] = {12, 15, 16, 17, 33, 42, 43, 44, 45, 51};

} // namespace

TArabMsg::TArabMsg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("TArabMsg"));
    setWindowTitle(QStringLiteral("Quorvane"));
    setFixedSize(artwork::NominalSize(artwork::Id::MessageBackground));

    // Created before every other child, the background lies at the bottom of the stacking order.
    Image1 = Picture("Image1", artwork::Id::MessageBackground, QPoint(0, 0));
    Image1->show();
    imgYes = Picture("imgYes", artwork::Id::DialogButton, layout::kArabYes);
    imgNo = Picture("imgNo", artwork::Id::DialogButtonSecondary, layout::kArabNo);
    imgOK = Picture("imgOK", artwork::Id::DialogButton, layout::kArabOk);
    // Hover pictures created after the plain ones at the same place lie above them, so showing one
    // covers its plain button.
    imgYesH = Picture("imgYesH", artwork::Id::DialogButtonHover, layout::kArabYes);
    imgNoH = Picture("imgNoH", artwork::Id::DialogButtonSecondaryHover, layout::kArabNo);
    imgOKH = Picture("imgOKH", artwork::Id::DialogButtonHover, layout::kArabOk);
    // All texts share the text area's top-left corner; ShowMessageImage finds the one to show by
    // its name imgS<n>.
    for (const int n : kMessageTexts) {
        Picture(qPrintable(QStringLiteral("imgS%1").arg(n)), artwork::MessageId(n),
                layout::kArabText.topLeft());
    }

    const auto caption = [this](const char* name, const char* text, QPoint at) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->adjustSize();
        // Centred in a 126 by 30 box from the button's corner: a caption 40 pixels wide moves 43
        // pixels right.
        label->move(at.x() + (126 - label->width()) / 2, at.y() + (30 - label->height()) / 2);
        label->hide();
        return label;
    };
    lbYes = caption("lbYes", "Yes", layout::kArabYes);
    lbNo = caption("lbNo", "No", layout::kArabNo);
    lbOK = caption("lbOK", "OK", layout::kArabOk);

    const auto area = [this](const char* name, QPoint at) {
        auto* label = new ClickLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setGeometry(at.x(), at.y(), 129, 29);
        // Disabled areas take no clicks, and their hover handlers change nothing until a message
        // enables them.
        label->setEnabled(false);
        return label;
    };
    Label1 = area("Label1", layout::kArabYes);
    Label2 = area("Label2", layout::kArabNo);
    Label3 = area("Label3", layout::kArabOk);
    connect(Label1, &ClickLabel::clicked, this, &TArabMsg::Label1Click);
    connect(Label2, &ClickLabel::clicked, this, &TArabMsg::Label2Click);
    connect(Label3, &ClickLabel::clicked, this, &TArabMsg::Label3Click);
    connect(Label1, &ClickLabel::mouseEntered, this, &TArabMsg::Label1MouseEnter);
    connect(Label1, &ClickLabel::mouseLeft, this, &TArabMsg::Label1MouseLeave);
    connect(Label2, &ClickLabel::mouseEntered, this, &TArabMsg::Label2MouseEnter);
    connect(Label2, &ClickLabel::mouseLeft, this, &TArabMsg::Label2MouseLeave);
    connect(Label3, &ClickLabel::mouseEntered, this, &TArabMsg::Label3MouseEnter);
    connect(Label3, &ClickLabel::mouseLeft, this, &TArabMsg::Label3MouseLeave);

    // The click areas lie above the captions and pictures.
    Label1->raise();
    Label2->raise();
    Label3->raise();
    FormCreate();
    if (owner != nullptr) {
        // Places the dialog's centre on the centre of its owner's geometry.
        move(owner->geometry().center() - rect().center());
    }
}

QLabel* TArabMsg::Picture(const char* name, artwork::Id id, QPoint at) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    // The pixmap is fetched for the form's pixel ratio while the geometry keeps the nominal size.
    label->setPixmap(toolbox::CachedPicture(id, toolbox::FormPixelRatio()));
    label->setGeometry(QRect(at, artwork::NominalSize(id)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    return label;
}

void TArabMsg::CentreOn(QLabel* label, const QWidget* area) {
    label->adjustSize();
    // Only the x position changes; the caption keeps the height the constructor gave it.
    label->move(area->x() + (area->width() - label->width()) / 2, label->y());
}

void TArabMsg::ShowMessageImage(int* answer, int id, int kind, const std::string& firstText,
                                const std::string& secondText) {
    AnswerTarget = answer;
    // Only kind 4 replaces the Yes and No captions, re-centring each on its click area because the
    // new text changes its width.
    if (kind == 4) {
        lbYes->setText(QString::fromStdString(firstText));
        lbNo->setText(QString::fromStdString(secondText));
        CentreOn(lbYes, Label1);
        CentreOn(lbNo, Label2);
    }
    // Kinds 2 and 4 show Yes and No; every other kind shows OK alone.
    if (kind == 2 || kind == 4) {
        imgYes->show();
        lbYes->show();
        imgNo->show();
        lbNo->show();
        Label1->setEnabled(true);
        Label2->setEnabled(true);
    } else {
        imgOK->show();
        lbOK->show();
        Label3->setEnabled(true);
    }
    // An id outside kMessageTexts has no picture, so the dialog shows its buttons without a text.
    if (auto* picture = findChild<QLabel*>(QStringLiteral("imgS%1").arg(id))) {
        picture->show();
    }
}

void TArabMsg::Label1Click() {
    // Yes answers 1 and No answers 0; with no answer pointer a click only closes the dialog.
    if (AnswerTarget != nullptr) {
        *AnswerTarget = 1;
    }
    close();
}

void TArabMsg::Label2Click() {
    if (AnswerTarget != nullptr) {
        *AnswerTarget = 0;
    }
    close();
}

void TArabMsg::Label3Click() {
    // OK answers 1, as Yes does.
    if (AnswerTarget != nullptr) {
        *AnswerTarget = 1;
    }
    close();
}

void TArabMsg::Label1MouseEnter() {
    if (Label1->isEnabled()) {
        imgYesH->show();
    }
}

void TArabMsg::Label1MouseLeave() {
    if (Label1->isEnabled()) {
        imgYesH->hide();
    }
}

void TArabMsg::Label2MouseEnter() {
    if (Label2->isEnabled()) {
        imgNoH->show();
    }
}

void TArabMsg::Label2MouseLeave() {
    if (Label2->isEnabled()) {
        imgNoH->hide();
    }
}

void TArabMsg::Label3MouseEnter() {
    if (Label3->isEnabled()) {
        imgOKH->show();
    }
}

void TArabMsg::Label3MouseLeave() {
    if (Label3->isEnabled()) {
        imgOKH->hide();
    }
}

// Qt paints every window double-buffered already; nothing is left to switch on.
void TArabMsg::FormCreate() {}
