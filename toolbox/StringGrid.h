// A grid of text cells whose row 0 is a fixed header row and whose cells the owner paints, as the SMART
// page needs it. Rows count from the header: row 0 is the header, rows 1 .. RowCount() - 1 the body.
#pragma once

#include <QTableWidget>

#include <functional>

class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    StringGrid(int columns, QWidget* parent = nullptr);

    int RowCount() const { return rowCount() + 1; }
    void SetRowCount(int rows); // at least 1, the header row
    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString& text);
    int ColWidth(int column) const { return columnWidth(column); }
    void SetColWidth(int column, int width) { setColumnWidth(column, width); }
    // Whether the user may drag the column borders.
    bool ColumnSizing() const;
    void SetColumnSizing(bool on);
    // Width of a text in the grid's font.
    int TextWidth(const QString& text) const;

    // Paints one cell (header cells with row 0); the grid draws nothing of its own.
    using DrawCellHandler = std::function<void(QPainter& painter, int column, int row, const QRect& rect)>;
    DrawCellHandler OnDrawCell;

private:
    QStringList header_;
};
