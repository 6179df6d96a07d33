// The splash window: created at start-up with the other forms and kept, never shown.
#pragma once

#include <QDialog>

class QLabel;

class TSSDSplash : public QDialog {
    Q_OBJECT
public:
    explicit TSSDSplash(QWidget* owner = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* lbMsg = nullptr;
    QLabel* lbVersion = nullptr;
};

extern TSSDSplash* SSDSplash;
