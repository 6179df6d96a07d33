// Keeps a key held down since before a dialog opened from answering it. The window system repeats a held
// key, and the repeats would press the dialog's focused or default button: a key that opened a question
// would answer it too. Keys pressed while the dialog is open act as usual, their repeats included.
#pragma once

#include <QObject>
#include <QSet>

class QWidget;

class HeldKeyFilter : public QObject {
public:
    // Watches the dialog and the widgets it holds now; it lives as long as the dialog.
    explicit HeldKeyFilter(QWidget* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSet<int> pressedHere_;
};
