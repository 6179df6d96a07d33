#pragma once
// The message box of both programs for texts of the system's own, such as the reason a machine
// description cannot be used or an address that could not be opened: shown whole and selectable.

#include <QMessageBox>
#include <QString>

namespace artwork {

// Shows the text in a modal box of the skin with an OK button and returns when it closes. A text wider
// than the skin's least width of a message wraps at the box's own width limits instead of running off
// its edge, and the user can select and copy it.
void ShowMessageBox(const QString& caption, const QString& text, QMessageBox::Icon icon, bool stayOnTop);

// Lets a box's message, once set, wrap at the box's width limits: the skin's least width of a message
// would keep a long one on one line, which the box then cuts at its edge.
void LetMessageWrap(QMessageBox& box);

} // namespace artwork
