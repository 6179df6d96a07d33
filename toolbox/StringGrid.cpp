/*
 * Lays a grid with a header row 0 over a QTableWidget whose own rows start at the body, so grid
 * row n is table row n - 1. Header texts live in header_ and are copied into the horizontal header
 * labels. All painting goes through OnDrawCell: the item delegate draws body cells and the header
 * view draws sections. Both save and restore the painter state around the call, so the handler may
 * change pen, brush or clip freely.
 */
#include "toolbox/StringGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(StringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // With no handler set, the cell stays blank; the default item painting is never used.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (grid_->OnDrawCell) {
            painter->save();
            // row + 1 turns the table row back into grid numbering: table row 0 reaches the
            // handler as row 1.
            grid_->OnDrawCell(*painter, index.column(), index.row() + 1, option.rect);
            painter->restore();
        }
    }

private:
    StringGrid* grid_;
};

class HeaderRow : public QHeaderView {
public:
    explicit HeaderRow(StringGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {}

protected:
    // Header sections reach the same handler as row 0 with their logical column; without a handler
    // the section is left unpainted.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (grid_->OnDrawCell) {
            painter->save();
            grid_->OnDrawCell(*painter, logicalIndex, 0, rect);
            painter->restore();
        }
    }

private:
    StringGrid* grid_;
};

} // namespace

StringGrid::StringGrid(int columns, QWidget* parent) : QTableWidget(0, columns, parent) {
    setHorizontalHeader(new HeaderRow(this));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setMinimumSectionSize(8);
    horizontalHeader()->setFixedHeight(24);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setMinimumSectionSize(22);
    setItemDelegate(new CellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(false);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::NoFocus);
    // One header text per column, since Cell and SetCell check header columns against this size.
    header_.resize(columns);
    SetColumnSizing(true);
}

void StringGrid::SetRowCount(int rows) {
    // The count includes the header row. For example, SetRowCount(5) leaves 4 table rows and
    // RowCount() returns 5, while 0 or a negative count leaves no body rows.
    setRowCount(qMax(rows, 1) - 1);
}

QString StringGrid::Cell(int column, int row) const {
    if (row == 0) {
        return column >= 0 && column < header_.size() ? header_[column] : QString();
    }
    const QTableWidgetItem* cell = item(row - 1, column);
    return cell != nullptr ? cell->text() : QString();
}

void StringGrid::SetCell(int column, int row, const QString& text) {
    if (row == 0) {
        if (column >= 0 && column < header_.size()) {
            header_[column] = text;
            // Every header edit rewrites all the labels from header_.
            setHorizontalHeaderLabels(header_);
        }
        return;
    }
    // Writes outside the body are dropped without notice; the first write to a cell creates its
    // item.
    if (row - 1 >= rowCount() || column < 0 || column >= columnCount()) {
        return;
    }
    if (QTableWidgetItem* cell = item(row - 1, column)) {
        cell->setText(text);
    } else {
        setItem(row - 1, column, new QTableWidgetItem(text));
    }
}

bool StringGrid::ColumnSizing() const {
    // Only column 0 is read, which is enough because SetColumnSizing gives every section the same
    // mode.
    return horizontalHeader()->sectionResizeMode(0) == QHeaderView::Interactive;
}

void StringGrid::SetColumnSizing(bool on) {
    horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Interactive : QHeaderView::Fixed);
}

int StringGrid::TextWidth(const QString& text) const {
    return fontMetrics().horizontalAdvance(text);
}
