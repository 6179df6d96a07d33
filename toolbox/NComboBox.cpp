/*
 * Takes over the painting and input of a QComboBox. An event filter hands the box's events to
 * ComboWndProc, which draws the closed box itself on each paint event. For focus, mouse, key and
 * hover events it lets the box react first and then updates Focused, Hot and Pressed. At paint
 * time those flags pick one of the strip's three faces and the rim colour, which DrawBox reads
 * from paintState_ and paintHotFrame_. Drop-down rows go through a delegate to DrawItem, which
 * reuses the hot face for the selected row and the text height measured by the last box paint.
 */
#include "toolbox/NComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>

#include "resources/art/Palette.h"

namespace {

namespace palette = artwork::palette;

// Hands the box's events to the painter, the way a replaced window procedure receives every message.
class EventRoute : public QObject {
public:
    // The painter owns this filter through filter_, so the pointer it keeps stays valid for as
    // long as the filter exists.
    explicit EventRoute(TNComboBox* painter) : painter_(painter) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true swallows the event. Events of other objects, and types ComboWndProc
        // leaves alone, go on to their normal handling.
        return watched == painter_->Box && painter_->ComboWndProc(event);
    }

private:
    TNComboBox* painter_;
};

// Paints list rows through the painter and fixes every row at 32 pixels high, taking only the
// width from the default hint.
class ItemRoute : public QStyledItemDelegate {
public:
    ItemRoute(TNComboBox* painter, QObject* parent) : QStyledItemDelegate(parent), painter_(painter) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Saving and restoring keeps the pen, brush and font set by DrawItem from leaking into the
        // view's next row.
        painter->save();
        painter_->DrawItem(*painter, option, index);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 32};
    }

private:
    TNComboBox* painter_;
};

// A missing label gives a null pixmap. DrawBox then skips the strip, while the icon and arrow have
// no size to draw.
QPixmap PictureOf(const QLabel* label) {
    return label != nullptr ? label->pixmap() : QPixmap();
}

// One of the strip's three faces, in device pixels so nothing is resampled on the way.
QPixmap StripFace(const QPixmap& strip, int state) {
    // The faces sit side by side in equal thirds, left to right in state order. A 300-pixel strip
    // gives 100-pixel faces, and state 2 starts at x 200; any remainder columns on the right are
    // dropped.
    const int width = strip.width() / 3;
    QPixmap face = strip.copy(width * state, 0, width, strip.height());
    face.setDevicePixelRatio(strip.devicePixelRatio());
    return face;
}

// The size in layout units: 40 device pixels at ratio 2 give 20.
QSizeF LogicalSize(const QPixmap& pixmap) {
    return QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
}

} // namespace

// The pictures are taken once here, so a later change to a label's pixmap does not reach the
// painter. Box is not owned.
TNComboBox::TNComboBox(QComboBox* box, const QLabel* icon, const QLabel* strip, const QLabel* arrow)
    : Icon(PictureOf(icon)), Strip(PictureOf(strip)), Arrow(PictureOf(arrow)), Box(box) {}

// Only the filter is detached here. The delegate is parented to Box and stays with the box.
TNComboBox::~TNComboBox() {
    if (Box != nullptr && filter_ != nullptr) {
        Box->removeEventFilter(filter_.get());
    }
}

// Call once, with Box set. The selection-change connection uses filter_ as its context object, so
// it is dropped when the filter is destroyed.
void TNComboBox::TakeOver() {
    filter_ = std::make_unique<EventRoute>(this);
    Box->installEventFilter(filter_.get());
    Box->setItemDelegate(new ItemRoute(this, Box));
    Box->view()->setMouseTracking(true);
    // A new selection changes the text, so the box is repainted.
    QObject::connect(Box, &QComboBox::currentIndexChanged, filter_.get(), [this] { Paint(0, false); });
    Paint(0, false);
}

// This only records the face and schedules a deferred repaint. The paint event recomputes the face
// from Pressed and Hot in UpdateState, so the arguments show only in the getters until then.
void TNComboBox::Paint(int state, bool hotFrame) {
    paintState_ = state;
    paintHotFrame_ = hotFrame;
    Box->update();
}

bool TNComboBox::ComboWndProc(QEvent* message) {
    switch (message->type()) {
        case QEvent::Paint: {
            // The box's own painting is left out: every pixel of it is drawn here.
            UpdateState(QEvent::Paint);
            QPainter painter(Box);
            DrawBox(painter);
            return true;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Enter:
        case QEvent::Leave: {
            // The box's own handling first, then the painter's state.
            static_cast<QObject*>(Box)->event(message);
            UpdateState(message->type());
            return true;
        }
        default:
            return false;
    }
}

void TNComboBox::UpdateState(QEvent::Type message) {
    switch (message) {
        case QEvent::FocusIn:
            Focused = 1;
            Paint(1, false);
            break;
        case QEvent::FocusOut:
            Focused = 0;
            Paint(0, false);
            break;
        case QEvent::Paint:
            // Recorded without a repaint: this runs inside the paint it describes.
            paintState_ = Pressed != 0 ? 2 : (Hot != 0 ? 1 : 0);
            paintHotFrame_ = Pressed == 0 && Hot != 0;
            break;
        case QEvent::MouseMove:
            Hot = 1;
            break;
        case QEvent::MouseButtonPress:
            // The repaint is deferred, so setting the flag after the call still takes effect in
            // that paint.
            Paint(2, false);
            Pressed = 1;
            break;
        case QEvent::MouseButtonRelease:
            Paint(1, false);
            Pressed = 0;
            break;
        case QEvent::MouseButtonDblClick:
            Paint(1, false);
            break;
        case QEvent::KeyPress:
            // A key press counts as pressed, the same as a mouse press.
            Paint(1, false);
            Pressed = 1;
            break;
        case QEvent::KeyRelease:
            Paint(1, false);
            Pressed = 0;
            break;
        case QEvent::Enter:
            Paint(1, true);
            Hot = 1;
            break;
        case QEvent::Leave:
            // Leaving clears Pressed as well, so a press dragged out of the box does not stay
            // shown.
            Paint(0, false);
            Hot = 0;
            Pressed = 0;
            break;
        default:
            // Reached only by callers other than ComboWndProc, which passes just the types listed
            // above.
            Paint(0, false);
            break;
    }
}

void TNComboBox::DrawBox(QPainter& painter) {
    const int w = Box->width();
    const int h = Box->height();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A state outside 0 to 2, or a missing strip, leaves the box with no background face.
    if (!Strip.isNull() && paintState_ >= 0 && paintState_ <= 2) {
        painter.drawPixmap(QRect(0, 0, w, h), StripFace(Strip, paintState_));
    }

    const QSizeF iconSize = LogicalSize(Icon);
    const QSizeF arrowSize = LogicalSize(Arrow);
    // The icon sits 10 pixels from the left and the arrow 20 from the right, both centred
    // vertically. For example, h 40 with a 16-pixel icon gives y 12.
    painter.drawPixmap(QPointF(10, (h - static_cast<int>(iconSize.height())) / 2), Icon);
    painter.drawPixmap(QPointF(w - 20, (h - static_cast<int>(arrowSize.height())) / 2), Arrow);

    // While the list is being rebuilt the box carries a banner ("SCAN DEVICES ...") in its middle.
    const QFontMetrics metrics(Box->font());
    painter.setFont(Box->font());
    // Kept so that DrawItem can give its rows the same text height. It stays 0 until the box has
    // painted once.
    BoxTextHeight = metrics.height();
    const bool enabled = Box->isEnabled();
    // The hot face is light, so it takes the dark text colour. Disabled overrides both.
    QColor textColour = palette::Colour(paintState_ == 1 ? palette::TextOnLight : palette::TextBright);
    if (!enabled) {
        textColour = palette::Colour(palette::TextDisabled);
    }
    painter.setPen(textColour);
    if (Box->count() == 0 && !Box->placeholderText().isEmpty()) {
        const QString banner = Box->placeholderText();
        const int x = (w - metrics.horizontalAdvance(banner)) / 2;
        const int y = (h - metrics.height()) / 2;
        painter.drawText(QPoint(x, y + metrics.ascent()), banner);
    } else {
        // Text starts 20 pixels past the icon and is elided to keep 28 pixels free on the right
        // for the arrow. For example, w 200 and an icon 16 wide give x 36 and 136 pixels of text.
        const int x = static_cast<int>(iconSize.width()) + 20;
        const int y = (h - BoxTextHeight) / 2;
        const QString text = metrics.elidedText(Box->currentText(), Qt::ElideRight, w - x - 28);
        painter.drawText(QPoint(x, y + metrics.ascent()), text);
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // A 2-pixel pen centred on a rectangle inset by 1 covers exactly the outer two pixels of the
    // box.
    QPen rim(paintHotFrame_ ? QColor(200, 144, 58) : QColor(Qt::black), 2);
    rim.setJoinStyle(Qt::MiterJoin);
    painter.setPen(rim);
    painter.drawRect(QRectF(1, 1, w - 2, h - 2));
}

void TNComboBox::DrawItem(QPainter& painter, const QStyleOptionViewItem& item, const QModelIndex& index) {
    const QRect r = item.rect;
    // A selected row shows the hot face stretched over it, with a dotted accent frame when it has
    // focus. Other rows get a flat light grey.
    if (item.state & QStyle::State_Selected) {
        painter.drawPixmap(r, StripFace(Strip, 1));
        if (item.state & QStyle::State_HasFocus) {
            painter.setPen(QPen(palette::Colour(palette::Accent), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r.adjusted(1, 1, -2, -2));
        }
    } else {
        painter.fillRect(r, QColor(240, 240, 240));
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
        return;
    }
    const QFontMetrics metrics(item.font);
    // Using the box's text height lines the rows' text up with the closed box.
    const int height = BoxTextHeight != 0 ? BoxTextHeight : metrics.height();
    painter.setFont(item.font);
    painter.setPen(palette::Colour(palette::TextOnLight));
    // Row text starts 10 pixels past the icon's width, so it sits under the closed box's text
    // column.
    const int x = r.left() + static_cast<int>(LogicalSize(Icon).width()) + 10;
    const int y = r.top() + (r.height() - height) / 2;
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
}
