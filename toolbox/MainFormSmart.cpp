// The SMART page: the attributes of a drive of the maker's in a grid that paints its own cells, with the
// rows of attributes below their threshold in red.
#include <QComboBox>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <iterator>
#include <numeric>

#include "toolbox/MainForm.h"
#include "toolbox/StringGrid.h"

namespace {

// A cell's text starts 6 pixels in and may run up to the next column.
constexpr int kTextInset = 6;
constexpr int kTextEnd = 0;
// Room a header keeps after its text when the columns have to share the grid's width.
constexpr int kHeaderEnd = 8;
// The description column narrows no further: the attribute names must stay readable.
constexpr int kSmallestDescription = 150;

QString Cell(const std::string& text) {
    return QString::fromStdString(text).trimmed();
}

} // namespace

void TfrmMainForm::FillSmartGrid() {
    const int index = cboDrives->currentIndex();
    if (index < 0 || index >= static_cast<int>(Drives.size()) || BusyState != 0) {
        return;
    }
    // The form's device is busy with a refresh further down the stack: fill once it is free.
    if (Refreshing) {
        SmartPending = true;
        return;
    }
    SelectedDrive = &Drives[static_cast<std::size_t>(index)];
    _HARD_DRIVE& drive = *SelectedDrive;
    if (!IsMakerDrive(drive)) {
        StringGrid1->SetRowCount(1);
        return;
    }
    const TRANSPORT_FLAGS flags = TransportFlagsOf(drive, BusTextMatch::Exact);
    for (int c = 0; c < 5; ++c) {
        StringGrid1->SetCell(c, 0, QString::fromStdString(Text(56 + c)));
    }
    FitGridColumns();

    Refreshing = true;
    const int commandPort = static_cast<int>(drive.CommandPortBase & 0xFFFFFFFF);
    const int controlPort = static_cast<int>(drive.ControlPortBase & 0xFFFFFFFF);
    _SSD_HARDWARE_INFO hardware;
    if (Device->GetHardwareInfo(drive.DevicePath, nullptr, &Messages, drive.TaskFileOutPrev,
                                drive.TaskFileOut, commandPort, controlPort, drive.Master, 60, 0,
                                flags.ViaCmdIde, 0, &drive.ScsiAddressRaw, drive.OsType, flags.ViaSat,
                                flags.ViaLsi, hardware) != 1) {
        StringGrid1->SetRowCount(1);
        Refreshing = false;
        RunPendingWork();
        return;
    }

    SmartWarn.clear();
    const std::uint8_t result = Device->GetSmartAttributeData(
        drive.DevicePath, &Messages, drive.TaskFileOutPrev, drive.TaskFileOut, commandPort, controlPort,
        drive.Master, 60, 0, flags.ViaCmdIde, 0, &drive.ScsiAddressRaw, drive.OsType, flags.ViaSat,
        flags.ViaLsi, &SmartList, 13, drive.CapacityClass, hardware.ModelCode);
    if (result == 1) {
        StringGrid1->SetRowCount(static_cast<int>(SmartList.size()) + 1);
        SmartWarn.assign(SmartList.size(), 0);
        for (std::size_t i = 0; i < SmartList.size(); ++i) {
            const _SMART_ATTRIBUTE_DATA& attribute = SmartList[i];
            SmartWarn[i] = attribute.State == 2 ? 1 : 0;
            const int row = static_cast<int>(i) + 1;
            StringGrid1->SetCell(0, row, Cell(attribute.Id));
            StringGrid1->SetCell(1, row, Cell(attribute.Name));
            StringGrid1->SetCell(2, row, Cell(attribute.RawText));
            StringGrid1->SetCell(3, row, Cell(attribute.CurrentText));
            StringGrid1->SetCell(4, row, Cell(attribute.ThresholdText));
        }
        StringGrid1->viewport()->update();
    } else {
        StringGrid1->SetRowCount(1);
    }
    StringGrid1->SetColumnSizing(false);
    Refreshing = false;
    RunPendingWork();
}

void TfrmMainForm::FitGridColumns() {
    const bool roomy = LanguageBase == 44000 || LanguageBase == 42000 || LanguageBase == 34000;
    int widths[5];
    int tight[5];
    for (int c = 0; c < 5; ++c) {
        const int header = StringGrid1->TextWidth(StringGrid1->Cell(c, 0));
        // A column is too narrow when the header, painted after the cell's inset, would be cut off.
        const bool narrow = kSmartColumnWidths[c] < header + kTextInset + kTextEnd;
        widths[c] = c >= 2 && (roomy || narrow) ? header + 70 : kSmartColumnWidths[c];
        tight[c] = std::max(kSmartColumnWidths[c], header + kTextInset + kHeaderEnd);
    }
    // Every column stays in view beside the vertical scroll bar: the widened columns first give back what
    // they hold beyond their headers, then the description column narrows.
    StringGrid1->verticalScrollBar()->ensurePolished();
    const int room = StringGrid1->width() - 2 * StringGrid1->frameWidth() -
                     StringGrid1->verticalScrollBar()->sizeHint().width();
    int excess = std::accumulate(std::begin(widths), std::end(widths), 0) - room;
    for (int c = 4; c >= 2 && excess > 0; --c) {
        const int back = std::clamp(widths[c] - tight[c], 0, excess);
        widths[c] -= back;
        excess -= back;
    }
    if (excess > 0) {
        widths[1] = std::max(widths[1] - excess, kSmallestDescription);
    }
    for (int c = 0; c < 5; ++c) {
        StringGrid1->SetColWidth(c, widths[c]);
    }
}

void TfrmMainForm::StringGrid1DrawCell(QPainter& painter, int column, int row, const QRect& rect) {
    QColor background;
    QColor text(102, 102, 102);
    if (row == 0) {
        background = QColor(17, 17, 17);
        text = QColor(170, 170, 170);
    } else if (row % 2 == 1) {
        background = QColor(241, 241, 241);
    } else {
        background = QColor(255, 255, 255);
    }
    const std::size_t attribute = static_cast<std::size_t>(row) - 1;
    if (row > 0 && attribute < SmartWarn.size() && SmartWarn[attribute] == 1) {
        text = QColor(255, 0, 0);
    }
    painter.fillRect(rect, background);
    painter.setPen(QColor(192, 192, 192));
    painter.drawLine(rect.left() - 1, rect.top(), rect.left() - 1, rect.bottom());
    painter.setFont(StringGrid1->font());
    painter.setPen(text);
    const QRect textBox = rect.adjusted(kTextInset, 0, -kTextEnd, 0);
    painter.drawText(
        textBox, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(StringGrid1->Cell(column, row), Qt::ElideRight, textBox.width()));
}

void TfrmMainForm::StringGrid1Click() {
    StringGrid1->viewport()->update();
}
