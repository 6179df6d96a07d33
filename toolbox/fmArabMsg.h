// The picture-message form: a message shown as a prepared picture of its text with picture buttons, used in
// place of the question, information and error dialogs for the right-to-left text block.
#pragma once

#include <QDialog>

#include <string>

#include "resources/art/Artwork.h"

class ClickLabel;
class QLabel;

class TArabMsg : public QDialog {
    Q_OBJECT
public:
    explicit TArabMsg(QWidget* owner = nullptr);

    // Prepares the form for one message; the caller shows it modally and reads *answer when it closes.
    // kind 2: Yes and No; kind 4: Yes and No with the two texts; any other: OK.
    void ShowMessageImage(int* answer, int id, int kind, const std::string& firstText,
                          const std::string& secondText);

    void Label1Click();
    void Label2Click();
    void Label3Click();
    void Label1MouseEnter();
    void Label1MouseLeave();
    void Label2MouseEnter();
    void Label2MouseLeave();
    void Label3MouseEnter();
    void Label3MouseLeave();
    void FormCreate();

    QLabel* Image1 = nullptr;
    QLabel* imgYes = nullptr;
    QLabel* imgNo = nullptr;
    QLabel* imgOK = nullptr;
    QLabel* imgYesH = nullptr;
    QLabel* imgNoH = nullptr;
    QLabel* imgOKH = nullptr;
    QLabel* lbYes = nullptr;
    QLabel* lbNo = nullptr;
    QLabel* lbOK = nullptr;
    ClickLabel* Label1 = nullptr;
    ClickLabel* Label2 = nullptr;
    ClickLabel* Label3 = nullptr;

    int* AnswerTarget = nullptr;

private:
    QLabel* Picture(const char* name, artwork::Id id, QPoint at);
    void CentreOn(QLabel* label, const QWidget* area);
};

extern TArabMsg* ArabMsg;
