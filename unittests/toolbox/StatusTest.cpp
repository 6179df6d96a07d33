// The drive status page: the values of the maker's drive and of another disk, the health warning, the
// temperature and link-speed states, and where the needles point.
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "ToolboxTest.h"
#include "resources/StringTable.h"
#include "support/TestMachine.h"
#include "toolbox/MainForm.h"

using namespace toolboxtest;
using nlohmann::json;

namespace {

// The default machine with the vendor replies of its maker's drive changed.
void UseVendor(const json& changes) {
    // DescriptionWithSmart supplies the SMART table. Each key of changes overwrites only that
    // vendor reply of disk 0's drive and keeps the others, so an empty object installs the SMART
    // machine unchanged.
    json description = DescriptionWithSmart();
    for (const auto& [key, value] : changes.items()) {
        description["disks"][0]["drive"]["vendor"][key] = value;
    }
    test::InstallMachine(description);
}

// Runs a needle's animation to its end.
void Animate(QTimer* timer) {
    // Polls every 12 ms, at most 200 times (about 2.4 s), and stops as soon as the timer is
    // inactive. A timer still running after that leaves the caller comparing a needle that is
    // part-way.
    for (int i = 0; i < 200 && timer->isActive(); ++i) {
        QTest::qWait(12);
    }
}

} // namespace

class StatusTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so every row starts on a fresh machine
    // named by TestName, e.g. "toolbox.Status.health.19".
    void init() { test::BeginTestMachine(TestName("Status")); }
    // Fails the test when EndTestMachine returns any count other than zero.
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    // The same 256 GB in sectors of 512 or of 4096 bytes: the same capacity, and the free-space gauge
    // agrees with the volume's free space either way.
    void makersDrive_data() {
        QTest::addColumn<int>("sectorBytes");
        QTest::newRow("512") << 512;
        QTest::newRow("4096") << 4096;
    }

    void makersDrive() {
        QFETCH(int, sectorBytes);
        json description = DescriptionWithSmart();
        description["disks"][0]["drive"]["logical_sector_bytes"] = sectorBytes;
        // The LL keeps the product in 64 bits, since 256,060,514,304 bytes overflow an int. For
        // 4096-byte sectors this gives 62,514,774 sectors, exactly the same byte count, so both
        // rows expect the same capacity.
        description["disks"][0]["drive"]["capacity_sectors"] = 500118192LL * 512 / sectorBytes;
        test::InstallMachine(description);
        DialogWatcher watcher;
        const auto form = OpenForm();
        // The form opens with the maker's drive already selected.
        QCOMPARE(MakersIndex(*form), form->cboDrives->currentIndex());

        // 500,118,192 sectors of 512 bytes: 256 GB.
        QCOMPARE(DigitsShown(*form, {form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, 'S'),
                 QStringLiteral("0256"));

        // The expected free space is read from C: while the test runs rather than fixed, so the
        // checks follow whatever the volume reports.
        ULARGE_INTEGER available{}, total{}, free{};
        QVERIFY(GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
        // Shifting by 30 divides by 2^30 and drops the remainder, so 50.7 GiB free shows as 050
        // after the three-digit zero padding below.
        const std::uint64_t freeGb = free.QuadPart >> 30;
        QCOMPARE(DigitsShown(*form, {form->imgFree1, form->imgFree2, form->imgFree3}, 'N'),
                 QStringLiteral("%1").arg(freeGb, 3, 10, QLatin1Char('0')));
        // The target is free bytes as a percentage of the drive's bytes. It matches across both
        // rows only because the capacity in bytes is equal.
        QCOMPARE(form->FreeGauge.Target, double(free.QuadPart) * 100 / (500118192.0 * 512));

        // Reserved space 97 per cent: the needle heads for 3, the digits show 097 in white.
        QCOMPARE(form->HealthGauge.Target, 3.0);
        // The 97 comes from attribute 0xE7 in DescriptionWithSmart, whose current, worst and raw
        // values are all 97.
        QCOMPARE(DigitsShown(*form, {form->imgLife1, form->imgLife2, form->imgLife3}, 'N'),
                 QStringLiteral("097"));
        // isVisibleTo(plTab1) judges visibility within the page, so it holds even if the page
        // itself were not on screen; here only the normal thermometer picture shows.
        QVERIFY(form->imgTemp1->isVisibleTo(form->plTab1) && form->imgTemp2->isHidden());
        QCOMPARE(form->SataSpeedGbps, 6.0);
        // Two digit pictures, whole and tenth, so 6.0 Gbps reads "60".
        QCOMPARE(DigitsShown(*form, {form->imgSata1, form->imgSata2}, 'S'), QStringLiteral("60"));

        // Attribute 0x09's raw 1234, zero-padded to five pictures.
        QCOMPARE(
            DigitsShown(*form,
                        {form->imgHours1, form->imgHours2, form->imgHours3, form->imgHours4, form->imgHours5},
                        'S'),
            QStringLiteral("01234"));
        // 97 per cent is above the 20 per cent limit, so no dialog opens.
        QVERIFY(watcher.Seen().empty());

        // The needles move toward Target on their timers; once both have stopped, Current must
        // have reached Target.
        Animate(form->tmrARS);
        Animate(form->tmrFree);
        QCOMPARE(form->HealthGauge.Current, 3.0);
        QCOMPARE(form->FreeGauge.Current, form->FreeGauge.Target);
        QVERIFY(form->imgARS->isVisibleTo(form->plTab1) && form->imgFree->isVisibleTo(form->plTab1));
    }

    // Below 20 per cent the health turns red and warns at every refresh; above 100 it is no value.
    void health_data() {
        QTest::addColumn<int>("reserved");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<char>("set");
        QTest::addColumn<bool>("warned");
        // 19 and 0 are red and warn, 20 is the boundary and stays normal, and 101 expects empty
        // digits, meaning the row is hidden.
        QTest::newRow("19") << 19 << QStringLiteral("019") << 'R' << true;
        QTest::newRow("20") << 20 << QStringLiteral("020") << 'N' << false;
        QTest::newRow("0") << 0 << QStringLiteral("000") << 'R' << true;
        QTest::newRow("100") << 100 << QStringLiteral("100") << 'N' << false;
        QTest::newRow("101") << 101 << QString() << 'N' << false;
    }

    void health() {
        QFETCH(int, reserved);
        QFETCH(QString, digits);
        QFETCH(char, set);
        QFETCH(bool, warned);
        UseVendor({{"reserved_space", reserved}});
        DialogWatcher watcher;
        const auto form = OpenForm();
        QCOMPARE(DigitsShown(*form, {form->imgLife1, form->imgLife2, form->imgLife3}, set), digits);
        const QString warning = QString::fromStdString(resources::LoadStr(30012));
        // Rereads watcher.Seen() on every call, so counting again after tmrLifeTimer includes the
        // dialogs opened since.
        const auto warnings = [&] {
            return std::count_if(watcher.Seen().begin(), watcher.Seen().end(),
                                 [&](const SeenDialog& seen) { return seen.Text == warning; });
        };
        // Opening the form warns exactly once when the value is under 20, and never otherwise.
        QCOMPARE(warnings(), warned ? 1 : 0);
        // An out-of-range value hides the needle too, so there is no target to check.
        if (digits.isEmpty()) {
            QVERIFY(form->imgARS->isHidden());
            return;
        }
        // The needle heads for the used part: reserved 19 gives a target of 81, and 97 gives 3.
        QCOMPARE(form->HealthGauge.Target, 100.0 - reserved);
        if (warned) {
            QCOMPARE(watcher.Seen().front().Name, QStringLiteral("tdInfo"));
            // Calling the refresh slot directly must warn a second time, so the warning repeats at
            // every refresh rather than once.
            form->tmrLifeTimer();
            QCOMPARE(warnings(), 2);
        }
    }

    void temperatureAndLinkSpeed_data() {
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("link");
        QTest::addColumn<bool>("normal");
        QTest::addColumn<bool>("hot");
        QTest::addColumn<double>("speed");
        // Temperature 0 shows only the normal picture, 255 only the hot one, and 7 neither. Link
        // code 1 gives 1.5, 2 gives 3.0, and 9 gives 0.0.
        QTest::newRow("cool, 1.5") << 0 << 1 << true << false << 1.5;
        QTest::newRow("hot, 3.0") << 255 << 2 << false << true << 3.0;
        QTest::newRow("unknown, unknown") << 7 << 9 << false << false << 0.0;
    }

    void temperatureAndLinkSpeed() {
        QFETCH(int, temperature);
        QFETCH(int, link);
        QFETCH(bool, normal);
        QFETCH(bool, hot);
        QFETCH(double, speed);
        UseVendor({{"temperature", temperature}, {"link_speed", link}});
        const auto form = OpenForm();
        QCOMPARE(!form->imgTemp1->isHidden(), normal);
        QCOMPARE(!form->imgTemp2->isHidden(), hot);
        QCOMPARE(form->SataSpeedGbps, speed);
        // Splits the speed into whole and tenth digits: 1.5 gives "15", 3.0 gives "30", and 0.0
        // gives "00".
        const int whole = static_cast<int>(speed);
        QCOMPARE(DigitsShown(*form, {form->imgSata1, form->imgSata2}, 'S'),
                 QStringLiteral("%1%2").arg(whole).arg(static_cast<int>((speed - whole) * 10)));
    }

    // Hours that are no number show 0; so does a drive whose SMART read fails.
    void powerOnHours_data() {
        QTest::addColumn<qulonglong>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1234") << qulonglong(1234) << QStringLiteral("01234");
        QTest::newRow("99999") << qulonglong(99999) << QStringLiteral("99999");
        // 100000 needs six digits, so the five pictures are expected hidden, which DigitsShown
        // reports as "".
        QTest::newRow("100000 has no room") << qulonglong(100000) << QString();
        // This row's raw value is not used; powerOnHours substitutes 2^40 for this tag.
        QTest::newRow("beyond an int") << qulonglong(1) << QStringLiteral("00000");
    }

    void powerOnHours() {
        QFETCH(qulonglong, raw);
        QFETCH(QString, shown);
        json description = DescriptionWithSmart();
        // Entry 2 of DescriptionWithSmart's attributes is id 0x09, the power-on hours.
        description["disks"][0]["drive"]["attributes"][2]["raw"] =
            QTest::currentDataTag() == QByteArray("beyond an int") ? (std::uint64_t{1} << 40) : raw;
        test::InstallMachine(description);
        const auto form = OpenForm();
        QCOMPARE(
            DigitsShown(*form,
                        {form->imgHours1, form->imgHours2, form->imgHours3, form->imgHours4, form->imgHours5},
                        'S'),
            shown);
    }

    // A query the drive refuses hides or zeroes its own part of the page; the rest still shows.
    void failedQueries_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("health");
        QTest::addColumn<bool>("thermometer");
        QTest::addColumn<bool>("free");
        // A plain table keeps each fault's expectations on one line; the loop below turns every
        // row into a data row tagged by its fault.
        const struct {
            const char* fault;
            const char* hours;
            const char* link;
            bool health;
            bool thermometer;
            bool free;
        } rows[] = {
            // A failed hardware-model query leaves the page of a drive that is not the maker's.
            {"hardware_model", "", "", false, false, true},
            {"smart", "00000", "60", true, true, true},
            {"reserved_space", "01234", "60", false, true, true},
            {"link_speed", "01234", "00", true, true, true},
            {"volume", "01234", "60", true, true, false},
        };
        for (const auto& row : rows) {
            QTest::newRow(row.fault) << QString::fromLatin1(row.fault) << QString::fromLatin1(row.hours)
                                     << QString::fromLatin1(row.link) << row.health << row.thermometer
                                     << row.free;
        }
    }

    void failedQueries() {
        QFETCH(QString, fault);
        QFETCH(QString, hours);
        QFETCH(QString, link);
        QFETCH(bool, health);
        QFETCH(bool, thermometer);
        QFETCH(bool, free);
        json description = DescriptionWithSmart();
        json& drive = description["disks"][0]["drive"];
        // The "smart" fault fails an ATA command of the drive itself with ata_error 4, rather than
        // a phase of a vendor query.
        if (fault == "smart") {
            drive["faults"]["commands"] =
                json::array({{{"command", 0xB0}, {"feature", 0xD0}, {"ata_error", 4}}});
        } else if (fault == "volume") {
            // Removes the first volume, leaving the drive with no volume to report free space for.
            description["volumes"].erase(0);
        } else {
            // Every other fault fails the vendor query of that name in its data phase.
            drive["vendor"]["faults"]["phases"] =
                json::array({{{"query", fault.toStdString()}, {"phase", "data"}}});
        }
        test::InstallMachine(description);
        DialogWatcher watcher;
        const auto form = OpenForm();
        const int makers = MakersIndex(*form);
        // The maker's drive must still be listed even when its hardware-model query fails.
        QVERIFY(makers >= 0);
        form->cboDrives->setCurrentIndex(makers);
        // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice.
        // Emitting it runs the form's path for a drive picked from the list.
        emit form->cboDrives->activated(makers);
        Animate(form->tmrARS);
        Animate(form->tmrFree);

        // No query failure touches the capacity, so every row expects 0256.
        QCOMPARE(DigitsShown(*form, {form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, 'S'),
                 QStringLiteral("0256"));
        QCOMPARE(!DigitsShown(*form, {form->imgFree1, form->imgFree2, form->imgFree3}, 'N').isEmpty(), free);
        QCOMPARE(form->imgFree->isVisibleTo(form->plTab1), free);
        QCOMPARE(
            DigitsShown(*form,
                        {form->imgHours1, form->imgHours2, form->imgHours3, form->imgHours4, form->imgHours5},
                        'S'),
            hours);
        QCOMPARE(DigitsShown(*form, {form->imgSata1, form->imgSata2}, 'S'), link);
        // The decimal point shows exactly when the link digits do.
        QCOMPARE(form->imgDot->isVisibleTo(form->plTab1), !link.isEmpty());
        QCOMPARE(form->imgARS->isVisibleTo(form->plTab1), health);
        QCOMPARE(form->imgLife1->isVisibleTo(form->plTab1), health);
        QCOMPARE(form->imgTemp1->isVisibleTo(form->plTab1), thermometer);
        // None of these failures may open a dialog.
        QVERIFY(watcher.Seen().empty());
    }

    // The periodic refresh keeps off the drive while an operation owns it, and runs once it is free.
    void refreshWaitsWhileAnOperationRuns() {
        test::InstallMachine(DescriptionWithSmart());
        const auto form = OpenForm();
        // Marks an operation as owning the drive. Target -1 is a value any refresh would
        // overwrite, so keeping it proves the refresh did not run.
        form->BusyState = 1;
        form->SetBusyUI(true);
        form->HealthGauge.Target = -1;
        form->tmrLifeTimer();
        QCOMPARE(form->HealthGauge.Target, -1.0);
        QVERIFY(form->RefreshPending);

        form->BusyState = 0;
        form->SetBusyUI(false);
        // QTRY_COMPARE keeps processing events until the pending refresh runs and restores the
        // target of 3 from the 97 per cent.
        QTRY_COMPARE(form->HealthGauge.Target, 3.0);
        QVERIFY(!form->RefreshPending);
    }

    void otherMakersDisk() {
        const auto form = OpenForm();
        // Relies on exactly two drives with the maker's present: index 0 gives 1, and 1 gives 0.
        const int other = 1 - MakersIndex(*form);
        form->cboDrives->setCurrentIndex(other);
        emit form->cboDrives->activated(other);

        // 1,953,525,168 sectors: 1000 GB; the free space of D: as digits.
        QCOMPARE(DigitsShown(*form, {form->imgCap1, form->imgCap2, form->imgCap3, form->imgCap4}, 'S'),
                 QStringLiteral("1000"));
        QVERIFY(!form->imgFree1->isHidden());
        // Every maker-only part must be hidden; each failure names the label.
        for (const QLabel* hidden : {form->imgHours1, form->imgSata1, form->imgDot, form->imgLife1,
                                     form->imgARS, form->imgTemp1, form->imgTemp2}) {
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
        }
    }

    void needlePoints() {
        // On a 172 by 172 face with centre (86, 86), the value 50 points straight up and 0 and 100
        // point to the lower left and right.
        QCOMPARE(NeedleGeometry(50, 172, 172).Tip, QPointF(86, 12));
        QCOMPARE(NeedleGeometry(0, 172, 172).Tip, QPointF(38, 142));
        QCOMPARE(NeedleGeometry(100, 172, 172).Tip, QPointF(133, 142));
        // The base lies 2 pixels either side of the centre, across the needle.
        const NEEDLE_GEOMETRY up = NeedleGeometry(50, 172, 172);
        // With the needle vertical, the base points differ only in x, two pixels each side of the
        // centre.
        QCOMPARE(up.Base1, QPointF(88, 86));
        QCOMPARE(up.Base2, QPointF(84, 86));
        // Every whole value from 0 to 100 must give a finite base within 4 pixels of the centre.
        for (int value = 0; value <= 100; ++value) {
            const NEEDLE_GEOMETRY g = NeedleGeometry(value, 172, 172);
            QVERIFY(std::isfinite(g.Base1.x()) && std::isfinite(g.Base1.y()));
            QVERIFY(std::hypot(g.Base1.x() - 86, g.Base1.y() - 86) < 4);
        }
    }
};

namespace {
// Runs at static initialization, before main, adding the class to the factories; the bool only
// exists to force the call.
const bool registered = toolboxtest::Register<StatusTest>();
}

#include "StatusTest.moc"
