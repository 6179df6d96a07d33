// Texts of sixteen languages in the fixed places the artwork leaves them: the largest font step of the
// skin's size or below with which a text fits its box, and a label's own colour and size on top of the
// skin (the skin's rules would otherwise undo a size set on the label's font).
#pragma once

#include <QColor>
#include <QSize>
#include <QString>

class QLabel;

namespace textfit {

inline constexpr qreal kSmallestPointSize = 7.0;
inline constexpr qreal kPointStep = 0.5;

// Whether the text fits a box of that size in the label's font at that point size: on one line, or, when
// wrapped, in as many lines as the box holds with no word wider than the box.
bool Fits(const QLabel* label, const QString& text, QSize box, bool wrap, qreal pointSize);

// The skin's point size of the label, whatever size of its own it carries.
qreal SkinPointSize(QLabel* label);

// The largest size from the skin's down to the smallest step with which the text fits the box; the
// smallest step when none does.
qreal FittingPointSize(QLabel* label, const QString& text, QSize box, bool wrap);

// Sets a label's own text colour; an invalid colour returns it to the skin's. Its own size stays.
void SetOwnColour(QLabel* label, const QColor& colour);
// Sets a label's own point size; 0 returns it to the skin's. Its own colour stays.
void SetOwnPointSize(QLabel* label, qreal pointSize);

// Wraps the text of a label in its box at the largest size that fits it.
void FitWrapped(QLabel* label);
// Keeps the text of a one-line label on its line at the largest size that fits it.
void FitLine(QLabel* label);

} // namespace textfit
