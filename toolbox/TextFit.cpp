/*
 * Shrinks a label's text in half-point steps from the skin's size until it fits the label's box.
 * It also keeps a label's own colour and size as two dynamic properties and writes both into the
 * label's style sheet together. SkinPointSize has to run before any measuring: it drops an own
 * size so that the font read afterwards is the skin's. FitWrapped and FitLine then set an own size
 * only when the fitting size differs from the skin's.
 */
#include "toolbox/TextFit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVariant>

namespace textfit {

namespace {

constexpr const char* kOwnColour = "ownColour";
constexpr const char* kOwnPointSize = "ownPointSize";

// The label's own style sheet holds only what was set on it; the skin supplies the rest.
void ApplyOwnStyle(QLabel* label) {
    // Both properties are rebuilt into one sheet each time, so setting one never drops the other;
    // with neither set the sheet becomes empty.
    QString style;
    const QColor colour = label->property(kOwnColour).value<QColor>();
    if (colour.isValid()) {
        style += QStringLiteral("color: %1;").arg(colour.name());
    }
    const qreal size = label->property(kOwnPointSize).toReal();
    if (size > 0) {
        style += QStringLiteral("font-size: %1pt;").arg(size);
    }
    label->setStyleSheet(style);
}

} // namespace

bool Fits(const QLabel* label, const QString& text, QSize box, bool wrap, qreal pointSize) {
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    const QFontMetrics metrics(font, label);
    if (!wrap) {
        // One line is measured as the advance of the whole text against the box width and a single
        // line height against its height.
        return metrics.horizontalAdvance(text) <= box.width() && metrics.height() <= box.height();
    }
    // The label lays a wrapped plain text out with these metrics; a word it cannot break shows as a width
    // beyond the box.
    const QRect used = metrics.boundingRect(QRect(0, 0, box.width(), 1 << 20),
                                            static_cast<int>(label->alignment()) | Qt::TextWordWrap, text);
    return used.width() <= box.width() && used.height() <= box.height();
}

qreal SkinPointSize(QLabel* label) {
    label->ensurePolished();
    // Polishing applies the style sheet first; an own size in it would otherwise be what font()
    // reports.
    if (label->property(kOwnPointSize).toReal() > 0) {
        SetOwnPointSize(label, 0);
    }
    return label->font().pointSizeF();
}

qreal FittingPointSize(QLabel* label, const QString& text, QSize box, bool wrap) {
    // From a skin size of 8.5 the loop tries 8.5, 8.0 and 7.5, then returns 7.0 untested when none
    // of them fits.
    for (qreal size = SkinPointSize(label); size > kSmallestPointSize; size -= kPointStep) {
        if (Fits(label, text, box, wrap, size)) {
            return size;
        }
    }
    return kSmallestPointSize;
}

void SetOwnColour(QLabel* label, const QColor& colour) {
    label->setProperty(kOwnColour, colour);
    ApplyOwnStyle(label);
}

void SetOwnPointSize(QLabel* label, qreal pointSize) {
    label->setProperty(kOwnPointSize, pointSize);
    ApplyOwnStyle(label);
}

void FitWrapped(QLabel* label) {
    const qreal skin = SkinPointSize(label);
    const qreal size = FittingPointSize(label, label->text(), label->size(), true);
    // When the fitting size equals the skin's, the own size that SkinPointSize cleared stays
    // cleared.
    if (size != skin) {
        SetOwnPointSize(label, size);
    }
}

void FitLine(QLabel* label) {
    const qreal skin = SkinPointSize(label);
    const qreal size = FittingPointSize(label, label->text(), label->size(), false);
    if (size != skin) {
        SetOwnPointSize(label, size);
    }
}

} // namespace textfit
