// The painter of the drive box: it takes over the box's events and draws the closed box from three
// pictures (icon, a strip of normal, hot and pressed faces, arrow) and the items of its drop-down list.
#pragma once

#include <QEvent>
#include <QPixmap>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QModelIndex;
class QObject;
class QPainter;
class QStyleOptionViewItem;

class TNComboBox {
public:
    TNComboBox(QComboBox* box, const QLabel* icon, const QLabel* strip, const QLabel* arrow);
    ~TNComboBox();
    TNComboBox(const TNComboBox&) = delete;
    TNComboBox& operator=(const TNComboBox&) = delete;

    // Routes the box's events through ComboWndProc and its list items through DrawItem.
    void TakeOver();

    // Draws the closed box: state 0 normal, 1 hot, 2 pressed; hotFrame gives it the accent rim.
    void Paint(int state, bool hotFrame);
    // The box's event procedure; true when the event was handled here.
    bool ComboWndProc(QEvent* message);
    void DrawItem(QPainter& painter, const QStyleOptionViewItem& item, const QModelIndex& index);
    void UpdateState(QEvent::Type message);

    // The face the next paint of the box shows.
    int PaintedState() const { return paintState_; }
    bool PaintedHotFrame() const { return paintHotFrame_; }

    std::uint8_t Focused = 0;
    std::uint8_t Hot = 0;
    std::uint8_t Pressed = 0;
    int BoxTextHeight = 0;
    QPixmap Icon;
    QPixmap Strip;
    QPixmap Arrow;
    QComboBox* Box = nullptr;

private:
    void DrawBox(QPainter& painter);

    int paintState_ = 0;
    bool paintHotFrame_ = false;
    std::unique_ptr<QObject> filter_;
};
