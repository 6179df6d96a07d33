#include "toolbox/HeldKeyFilter.h"

#include <QKeyEvent>
#include <QWidget>

HeldKeyFilter::HeldKeyFilter(QWidget* dialog) : QObject(dialog) {
    dialog->installEventFilter(this);
    for (QWidget* part : dialog->findChildren<QWidget*>()) {
        part->installEventFilter(this);
    }
}

// Only a key pressed afresh since the dialog opened gets through, its repeats and release with it: any
// later repeat of it belongs to a press the dialog saw. A key event that its receiver leaves passes on
// to the widgets around it, each step with the same verdict.
bool HeldKeyFilter::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
        pressedHere_.insert(key->key());
    }
    return !pressedHere_.contains(key->key());
}
