#include "resources/art/MessageBox.h"

#include <QLabel>

namespace artwork {

void LetMessageWrap(QMessageBox& box) {
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->ensurePolished();
        if (label->minimumWidth() > 0 && label->sizeHint().width() > label->minimumWidth()) {
            box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: 0px; }"));
        }
    }
}

void ShowMessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon, bool stayOnTop) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    LetMessageWrap(box);
    // After the style: a change of style gives the message the style's own interaction again.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

} // namespace artwork
