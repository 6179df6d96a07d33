// The drive list: what the drive box lists, the start without the maker's drives or without any disk,
// device changes, and which actions each drive and each busy state leave usable.
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "ToolboxTest.h"
#include "platform/Framework.h"
#include "resources/StringTable.h"
#include "support/TestMachine.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"

using namespace toolboxtest;
using nlohmann::json;

namespace {

// A USB stick: removable media behind a USB bridge, with its own volume.
json UsbStick() {
    // Each call builds a new json object, so a test can push the stick and then edit only its own
    // copy. The removable flag and the USB bridge are what keep it out of form->Drives in
    // listsFixedDisksWithTheirLetters, even with a volume on it.
    return {{"attachment", "usb-bridge"},
            {"removable", true},
            {"drive",
             {{"model", "Kestrel Flash 32GB"},
              {"serial", "KF3200001"},
              {"firmware", "1.00"},
              {"capacity_sectors", 62500000}}}};
}

// A disk of another maker behind a USB bridge, not removable.
json UsbDisk() {
    // Unlike UsbStick, it has no "removable" key, and the tests expect it to be listed.
    // volumeChangesRescan pushes it twice and then changes the second copy's serial and model, so
    // the two disks differ.
    return {{"attachment", "usb-bridge"},
            {"drive",
             {{"model", "Orrin Portable 500"},
              {"serial", "OP50000000001"},
              {"firmware", "OP01"},
              {"rotation", 5400},
              {"capacity_sectors", 976773168}}}};
}

// ensurePolished applies the widget's style before the palette is read, so the colour compared is
// the styled one for the label's foreground role.
QColor FontColour(QLabel* label) {
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

// Keeps the order of form.Drives, which the tests also index directly. An empty list gives an
// empty vector.
std::vector<std::string> Models(const TfrmMainForm& form) {
    std::vector<std::string> models;
    for (const _HARD_DRIVE& drive : form.Drives) {
        models.push_back(drive.ModelName);
    }
    return models;
}

// Matches a substring anywhere in the model name, so a prefix such as "Kestrel" is enough. It is
// false when no drive is listed.
bool Listed(const TfrmMainForm& form, const std::string& model) {
    const auto models = Models(form);
    return std::any_of(models.begin(), models.end(),
                       [&](const std::string& m) { return m.find(model) != std::string::npos; });
}

// Processes events until the form has no rescan waiting.
void Settle() {
    // Runs a fixed 20 rounds without checking the form, so a rescan that needs more rounds would
    // still be waiting when the caller asserts.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace

class DriveListTest : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a fresh machine, so a description installed in one test never reaches the
    // next.
    void init() { test::BeginTestMachine(TestName("DriveList")); }
    // A nonzero count from EndTestMachine fails the test that just ran.
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    void listsFixedDisksWithTheirLetters() {
        json description = test::DefaultDescription();
        // The stick becomes disk 2, after the two disks of the default description, and the volume
        // added next points at it by that index.
        description["disks"].push_back(UsbStick());
        description["volumes"].push_back({{"letter", "E"}, {"disk", 2}, {"type", "removable"}});
        test::InstallMachine(description);
        const auto form = OpenForm();

        // Only the two fixed disks count, although the stick has volume E.
        QCOMPARE(form->Drives.size(), std::size_t{2});
        QVERIFY(Listed(*form, "Zantrel SSD 256GB"));
        QVERIFY(Listed(*form, "Velmora VM1000HD"));
        QVERIFY(!Listed(*form, "Kestrel"));
        QCOMPARE(form->MakerDriveCount, 1);
        QCOMPARE(form->cboDrives->count(), 2);
        for (int i = 0; i < 2; ++i) {
            const _HARD_DRIVE& drive = form->Drives[static_cast<std::size_t>(i)];
            // The expected letters are chosen by model, so the check holds whatever order Drives
            // is in.
            const std::string letters = drive.ModelName.find("Zantrel") != std::string::npos ? "C:" : "D:";
            QCOMPARE(form->cboDrives->itemText(i),
                     QString::fromStdString(drive.ComboText + " [" + letters + "]"));
        }
        QCOMPARE(form->cboDrives->currentIndex(), 0);
        // With a maker's drive present, nothing is opened through the shell.
        QVERIFY(test::Machine().ShellOpens().empty());
    }

    void boxTexts_data() {
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QString>("end");
        // Each root loses its trailing backslash, and the letters are joined with no separator:
        // "C:\" and "D:\" give " [C:D:]".
        QTest::newRow("two volumes") << QStringList{"C:\\", "D:\\"} << QStringLiteral(" [C:D:]");
        QTest::newRow("one volume") << QStringList{"E:\\"} << QStringLiteral(" [E:]");
        // With no letters, the text is ComboText alone, with no empty brackets.
        QTest::newRow("no volume") << QStringList{} << QString();
    }

    void boxTexts() {
        QFETCH(QStringList, roots);
        QFETCH(QString, end);
        _HARD_DRIVE drive;
        drive.ComboText = "SATA [AHCI/P0] Model FW";
        for (const QString& root : roots) {
            drive.DriveLetters.push_back(root.toStdString());
        }
        // DriveBoxText is tested directly, without a form or a machine.
        QCOMPARE(QString::fromStdString(DriveBoxText(drive)),
                 QStringLiteral("SATA [AHCI/P0] Model FW") + end);
    }

    void withoutMakersDriveStartsTheCheckProgramOnce() {
        json description = test::DefaultDescription();
        // Assigning the array drops the default disks, so neither listed disk is the maker's.
        description["disks"] = json::array({OtherDisk(), UsbDisk()});
        description["volumes"] =
            json::array({{{"letter", "D"}, {"disk", 0}}, {{"letter", "F"}, {"disk", 1}}});
        test::InstallMachine(description);
        const auto form = OpenForm();

        QCOMPARE(form->MakerDriveCount, 0);
        QCOMPARE(form->Drives.size(), std::size_t{2});
        const auto opens = test::Machine().ShellOpens();
        // Exactly one open: with the executable's folder path, no parameters and a normal show
        // command.
        QCOMPARE(opens.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(opens[0].operation), QStringLiteral("open"));
        QCOMPARE(QString::fromStdString(opens[0].file),
                 QString::fromStdString(platform::ExecutableFolder() + "/Halvorin"));
        QVERIFY(opens[0].parameters.empty());
        QCOMPARE(opens[0].showCommand, SW_SHOWNORMAL);

        // Item 0 is selected and, as no drive is the maker's, only the box and the close label are usable.
        QCOMPARE(form->cboDrives->currentIndex(), 0);
        QVERIFY(form->cboDrives->isEnabled());
        QVERIFY(form->lbClose->isVisible());
        QVERIFY(form->lbFormat->isHidden() && form->lbUpdate->isHidden() && form->lbScan->isHidden());
        // These labels stay visible but grey (128, 128, 128), while their partners above are
        // hidden.
        QCOMPARE(FontColour(form->lbFormatW), QColor(128, 128, 128));
        QCOMPARE(FontColour(form->lbScanW), QColor(128, 128, 128));
    }

    void withoutAnyDiskEndsAfterMessage33() {
        json description = test::DefaultDescription();
        description["disks"] = json::array();
        description["volumes"] = json::array();
        // The expected texts come from LoadStr, so the check holds for whatever string the table
        // gives for this language.
        description["language"] = 0x0407;
        test::InstallMachine(description);
        // The watcher must exist before the form, because the dialog is shown while the form is
        // still being constructed.
        DialogWatcher watcher;
        TfrmMainForm form;
        // Termination is requested by the constructor alone, so the form is never shown.
        QVERIFY(form.TerminateRequested());
        QVERIFY(!form.isVisible());
        QCOMPARE(watcher.Seen().size(), std::size_t{1});
        QCOMPARE(watcher.Seen()[0].Name, QStringLiteral("tdInfo"));
        QCOMPARE(watcher.Seen()[0].Text, QString::fromStdString(resources::LoadStr(38033)));
        QCOMPARE(watcher.Seen()[0].Title, QString::fromStdString(resources::LoadStr(38037)));
        // Unlike the case with no maker's drive, no check program is started here.
        QVERIFY(test::Machine().ShellOpens().empty());
    }

    void selectingADriveSetsTheActions() {
        const auto form = OpenForm();
        // other is the index of the drive whose selection hides the actions; it is chosen by
        // model, so the drive order does not matter.
        const int other = form->Drives[0].ModelName.find("Velmora") != std::string::npos ? 0 : 1;
        form->cboDrives->setCurrentIndex(other);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // test emits it to run the form's handler.
        emit form->cboDrives->activated(other);
        QVERIFY(form->lbFormat->isHidden() && form->lbUpdate->isHidden() && form->lbScan->isHidden());
        QVERIFY(form->lbClose->isVisible() && form->cboDrives->isEnabled());

        form->cboDrives->setCurrentIndex(1 - other);
        emit form->cboDrives->activated(1 - other);
        QVERIFY(!form->lbFormat->isHidden() && !form->lbUpdate->isHidden() && !form->lbScan->isHidden());
        // On the maker's drive, the update label's partner turns white.
        QCOMPARE(FontColour(form->lbUpdateW), QColor(255, 255, 255));
    }

    void busyStatesHideTheActions_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("scanUsable");
        // Only the two scan states leave the scan label shown; the format and update states hide
        // it as well.
        QTest::newRow("read scan") << 1 << true;
        QTest::newRow("write scan") << 2 << true;
        QTest::newRow("secure format") << 3 << false;
        QTest::newRow("update check") << 4 << false;
    }

    void busyStatesHideTheActions() {
        QFETCH(int, state);
        QFETCH(bool, scanUsable);
        const auto form = OpenForm();
        // SetBusyUI reads BusyState, so the state must be set before it is called.
        form->BusyState = state;
        form->SetBusyUI(true);
        QVERIFY(form->lbClose->isHidden());
        QVERIFY(!form->cboDrives->isEnabled());
        QVERIFY(form->lbFormat->isHidden() && form->lbUpdate->isHidden());
        QCOMPARE(FontColour(form->lbUpdateW), QColor(128, 128, 128));
        QCOMPARE(!form->lbScan->isHidden(), scanUsable);
        // The state is reset before the UI is released, matching the order used on entry.
        form->BusyState = 0;
        form->SetBusyUI(false);
        QVERIFY(!form->lbClose->isHidden() && form->cboDrives->isEnabled() && !form->lbScan->isHidden());
    }

    // A volume that arrives or leaves rescans the list; a disk without a volume does not.
    void volumeChangesRescan() {
        json description = test::DefaultDescription();
        description["disks"].push_back(UsbDisk());
        description["disks"].push_back(UsbDisk());
        // Index 3 is the second UsbDisk pushed, after the two default disks and the first copy at
        // index 2.
        description["disks"][3]["drive"]["serial"] = "OP10000000002";
        description["disks"][3]["drive"]["model"] = "Orrin Portable 1000";
        description["volumes"].push_back({{"letter", "F"}, {"disk", 2}});
        sim::SimMachine& machine = test::InstallMachine(description);
        // Both disks are unplugged before the form opens, so the list starts with the two default
        // disks.
        machine.UnplugDisk(2);
        machine.UnplugDisk(3);
        const auto form = OpenForm();
        QCOMPARE(form->Drives.size(), std::size_t{2});

        // The selection is moved away from 0 so that the check below shows a rescan resetting it.
        form->cboDrives->setCurrentIndex(1);
        machine.PlugDisk(2);
        Settle();
        QCOMPARE(form->Drives.size(), std::size_t{3});
        QCOMPARE(form->cboDrives->count(), 3);
        QCOMPARE(form->cboDrives->currentIndex(), 0);

        // Disk 3 has no volume, so plugging it leaves the list at three and its model absent.
        machine.PlugDisk(3);
        Settle();
        QCOMPARE(form->Drives.size(), std::size_t{3});
        QVERIFY(!Listed(*form, "Orrin Portable 1000"));

        // The removal rescans: the disk without a volume is listed now, the one that left is not.
        machine.UnplugDisk(2);
        Settle();
        QVERIFY(Listed(*form, "Orrin Portable 1000"));
        QVERIFY(std::none_of(form->Drives.begin(), form->Drives.end(), [](const _HARD_DRIVE& d) {
            // DriveLetters holds roots with a trailing backslash, hence "F:\\".
            return std::find(d.DriveLetters.begin(), d.DriveLetters.end(), "F:\\") != d.DriveLetters.end();
        }));
    }

    // Before the first activation, and while an operation owns the drive list, a volume change waits.
    void volumeChangesWait() {
        json description = test::DefaultDescription();
        description["disks"].push_back(UsbDisk());
        description["volumes"].push_back({{"letter", "F"}, {"disk", 2}});
        sim::SimMachine& machine = test::InstallMachine(description);
        machine.UnplugDisk(2);

        // The form is built but neither shown nor activated, so the plug below only waits.
        auto form = std::make_unique<TfrmMainForm>();
        machine.PlugDisk(2);
        Settle();
        QCOMPARE(form->Drives.size(), std::size_t{2});
        form->show();
        // FormActivate is called directly, as the first activation of the window.
        form->FormActivate();

        machine.UnplugDisk(2);
        // Busy state 3 owns the drive list: the plug after it sets RescanPending instead of
        // rescanning.
        form->BusyState = 3;
        form->SetBusyUI(true);
        machine.PlugDisk(2);
        Settle();
        QCOMPARE(form->Drives.size(), std::size_t{2});
        QVERIFY(form->RescanPending);

        form->BusyState = 0;
        // Leaving the busy state runs the waiting rescan. Disk 2 is plugged by then, so three
        // drives are listed.
        form->SetBusyUI(false);
        Settle();
        QCOMPARE(form->Drives.size(), std::size_t{3});
        QVERIFY(!form->RescanPending);
    }

    void everyActivationShowsTheStatusPage() {
        const auto form = OpenForm();
        // Tab 5 hides the drive box. Activation must bring back tab 1 and the box, whatever tab
        // was open.
        form->btnTab5->click();
        QVERIFY(form->plTab5->isVisible());
        QVERIFY(form->cboDrives->isHidden());
        form->FormActivate();
        QCOMPARE(form->CurrentTab, 1);
        QVERIFY(form->plTab1->isVisible() && form->plTab5->isHidden());
        QVERIFY(!form->cboDrives->isHidden());
    }
};

namespace {
// The constant exists only so that Register runs during static initialization; its value is never
// read.
const bool registered = toolboxtest::Register<DriveListTest>();
}

#include "DriveListTest.moc"
