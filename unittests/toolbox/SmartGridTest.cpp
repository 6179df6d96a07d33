// The SMART page: the attributes of a maker's drive that replays a real drive's SMART sectors, the rows
// below their threshold, and when the grid keeps what it shows.
#include <QComboBox>
#include <QPainter>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

#include "ToolboxTest.h"
#include "resources/StringTable.h"
#include "support/TestMachine.h"
#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"
#include "toolbox/StringGrid.h"

using namespace toolboxtest;
using nlohmann::json;

namespace {

// A drive with 30 attributes, one of them (id 0x0A) below its threshold.
const std::filesystem::path kFixture =
    std::filesystem::path(QUORVANE_FIXTURES) / "Maxtor_96147H8--BAC51KJ0--2";

// Points the first disk's SMART data and threshold files at the fixture, then installs that
// description as the machine.
void UseFixtureSmart() {
    json description = test::DefaultDescription();
    description["disks"][0]["drive"]["smart_data"] = (kFixture / "smart-data.bin").string();
    description["disks"][0]["drive"]["smart_thresholds"] = (kFixture / "smart-thresholds.bin").string();
    test::InstallMachine(description);
}

} // namespace

class SmartGridTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("SmartGrid")); }
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    // The built-in SSD's figures tell of one drive: every block erased once to three times per full
    // drive the host wrote, its retired blocks what its reserve lost, its wear counts alike.
    void builtInDriveTellsOneStory() {
        // Collects raw (column 2) and current (column 3) by the id in column 0, starting at row 1
        // to skip the header.
        const auto form = OpenForm();
        form->btnTab7->click();
        const StringGrid& grid = *form->StringGrid1;
        std::map<QString, QString> raw;
        std::map<QString, int> current;
        for (int row = 1; row < grid.RowCount(); ++row) {
            raw[grid.Cell(0, row)] = grid.Cell(2, row);
            current[grid.Cell(0, row)] = grid.Cell(3, row).toInt();
        }
        QVERIFY(raw.count(QStringLiteral("F1")) == 1 && raw.count(QStringLiteral("AD")) == 1);
        const QStringList written = raw[QStringLiteral("F1")].split(QLatin1Char(' '));
        QCOMPARE(written.size(), 2);
        // Converts the written figure to MiB, then divides by 256,000,000,000 bytes in MiB (about
        // 244140.6). For example, "500 GB" gives 512000 / 244140.6, about 2.1 drives written, so
        // AD must lie between 2.1 and 6.3.
        const double unit = written[1] == QStringLiteral("TB")   ? 1024.0 * 1024.0
                            : written[1] == QStringLiteral("GB") ? 1024.0
                                                                 : 1.0;
        const double drivesWritten =
            written[0].toDouble() * unit / (256.0 * 1000.0 * 1000.0 * 1000.0 / 1048576.0);
        const double erases = raw[QStringLiteral("AD")].toDouble();
        QVERIFY2(
            erases >= drivesWritten && erases <= 3 * drivesWritten,
            qPrintable(QStringLiteral("%1 erases beside %2 drives written").arg(erases).arg(drivesWritten)));
        // These pairs of raw values must match, E8's current value must be under 100 while B2's
        // raw value is above 0, and 09's raw value must be exactly 1234.
        QCOMPARE(raw[QStringLiteral("B1")], raw[QStringLiteral("AD")]);
        QCOMPARE(raw[QStringLiteral("05")], raw[QStringLiteral("B2")]);
        QVERIFY(current[QStringLiteral("E8")] < 100 && raw[QStringLiteral("B2")].toInt() > 0);
        QCOMPARE(raw[QStringLiteral("09")], QStringLiteral("1234"));
    }

    void showsTheReplayedAttributes() {
        // Without reference.json the fixture is absent, and the test skips rather than failing.
        if (!std::filesystem::exists(kFixture / "reference.json")) {
            QSKIP("no drive fixtures");
        }
        UseFixtureSmart();
        const json reference = json::parse(std::ifstream(kFixture / "reference.json"));
        const json& attributes = reference["attributes"];

        const auto form = OpenForm();
        QVERIFY(form->StringGrid1->ColumnSizing());
        form->btnTab7->click();
        QCOMPARE(form->CurrentTab, 7);
        QVERIFY(form->plTab7->isVisible());

        StringGrid& grid = *form->StringGrid1;
        // One row per reference attribute plus the header row, whose five captions come from
        // string ids 30056 to 30060.
        QCOMPARE(grid.RowCount(), static_cast<int>(attributes.size()) + 1);
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(grid.Cell(c, 0),
                     QString::fromStdString(resources::LoadStr(30056 + static_cast<unsigned>(c))));
        }
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const json& a = attributes[i];
            const int row = static_cast<int>(i) + 1;
            const int id = a["id"].get<int>();
            // Ids appear as two uppercase hex digits, so id 10 shows as "0A".
            QCOMPARE(grid.Cell(0, row), QStringLiteral("%1").arg(id, 2, 16, QLatin1Char('0')).toUpper());
            QCOMPARE(grid.Cell(2, row), QString::number(a["raw48"].get<qulonglong>()));
            QCOMPARE(grid.Cell(3, row), QString::number(a["current"].get<int>()));
            QCOMPARE(grid.Cell(4, row), QString::number(a["threshold"].get<int>()));
            const bool below = a["current"].get<int>() < a["threshold"].get<int>();
            // SmartWarn is indexed by attribute (row minus 1), holding 1 when current is below
            // threshold and 0 otherwise, so an attribute exactly at its threshold gets 0.
            QCOMPARE(form->SmartWarn.at(i), below ? 1 : 0);
        }
        // Every row the grid shows has its flag, the last of the 30 included.
        QCOMPARE(form->SmartWarn.size(), attributes.size());
        QCOMPARE(
            grid.Cell(0, grid.RowCount() - 1),
            QStringLiteral("%1").arg(attributes.back()["id"].get<int>(), 2, 16, QLatin1Char('0')).toUpper());
        QVERIFY(!grid.ColumnSizing());

        // The row of the attribute below its threshold paints red, its neighbours grey, the header never.
        const auto textColourOf = [&](int row) {
            QImage cell(200, 22, QImage::Format_ARGB32);
            cell.fill(Qt::transparent);
            QPainter p(&cell);
            form->StringGrid1DrawCell(p, 0, row, QRect(1, 0, 60, 22));
            p.end();
            for (int y = 0; y < cell.height(); ++y) {
                for (int x = 7; x < 60; ++x) {
                    const QColor c = cell.pixelColor(x, y);
                    if (c.red() > 200 && c.green() < 80) {
                        return QStringLiteral("red");
                    }
                }
            }
            return QStringLiteral("plain");
        };
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const bool below = attributes[i]["current"].get<int>() < attributes[i]["threshold"].get<int>();
            QCOMPARE(textColourOf(static_cast<int>(i) + 1),
                     below ? QStringLiteral("red") : QStringLiteral("plain"));
        }
        // The header row is drawn too and must never come out red.
        QCOMPARE(textColourOf(0), QStringLiteral("plain"));
    }

    void otherMakersDiskShowsTheHeaderOnly() {
        test::InstallMachine(DescriptionWithSmart());
        const auto form = OpenForm();
        form->btnTab7->click();
        QVERIFY(form->StringGrid1->RowCount() > 1);
        // With two drives listed, 1 minus the maker's index picks the other one. The activated
        // signal is emitted by hand because setCurrentIndex does not emit it.
        const int other = 1 - MakersIndex(*form);
        form->cboDrives->setCurrentIndex(other);
        emit form->cboDrives->activated(other);
        // For a drive of another maker, only the header row is left.
        QCOMPARE(form->StringGrid1->RowCount(), 1);
    }

    void keepsItsRowsWhileAnOperationRuns() {
        test::InstallMachine(DescriptionWithSmart());
        const auto form = OpenForm();
        form->btnTab7->click();
        const int rows = form->StringGrid1->RowCount();
        QVERIFY(rows > 1);
        // With a scan running, choosing the tab or another drive leaves the grid as it was.
        form->BusyState = 1;
        form->btnTab1->click();
        form->btnTab7->click();
        QCOMPARE(form->CurrentTab, 7);
        // setCurrentIndex emits no activated signal, so FillSmartGrid is called directly to try a
        // refill.
        form->cboDrives->setCurrentIndex(1 - MakersIndex(*form));
        form->FillSmartGrid();
        QCOMPARE(form->StringGrid1->RowCount(), rows);
        form->BusyState = 0;
        // Once BusyState is back to 0, the same call refills for the drive already chosen, which
        // is the other maker's, so only the header remains.
        form->FillSmartGrid();
        QCOMPARE(form->StringGrid1->RowCount(), 1);
    }
};

namespace {
// Registering at static initialisation puts the test class on the toolbox test list.
const bool registered = toolboxtest::Register<SmartGridTest>();
}

#include "SmartGridTest.moc"
