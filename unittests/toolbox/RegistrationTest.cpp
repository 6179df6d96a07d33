// The registration page: the page of the user's language, opened through the shell with the serial
// numbers of the maker's drives that answer, encoded for the address.
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include "ToolboxTest.h"
#include "platform/Clock.h"
#include "support/TestMachine.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/MainForm.h"

using namespace toolboxtest;
using nlohmann::json;

namespace {

// A second drive of the maker's on the next port, with its own serials.
json SecondMakersDisk(const std::string& eepromSerial) {
    json disk = MakersDisk();
    disk["scsi_address"]["path"] = 2;
    disk["drive"]["serial"] = "ZT25600000000002";
    disk["drive"]["wwn"] = "500000000A1B2C3E";
    disk["drive"]["vendor"]["eeprom"]["serial"] = eepromSerial;
    disk["drive"]["vendor"]["eeprom"]["wwn"] = "500000000A1B2C3E";
    return disk;
}

json WithEepromSerial(json disk, const std::string& serial) {
    disk["drive"]["vendor"]["eeprom"]["serial"] = serial;
    return disk;
}

std::string OpenedAddress(TfrmMainForm& form) {
    form.ShowTab(5);
    const std::size_t before = test::Machine().ShellOpens().size();
    QTest::mouseClick(form.lbRegister, Qt::LeftButton);
    const auto opens = test::Machine().ShellOpens();
    if (opens.size() != before + 1) {
        return "(" + std::to_string(opens.size() - before) + " shell opens)";
    }
    return opens.back().operation + " " + opens.back().file;
}

} // namespace

class RegistrationTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("Registration")); }
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    // Two of the maker's drives with another maker's disk between them: both serials, encoded, in list
    // order; the other disk is not asked.
    void serialsOfTheMakersDrives() {
        json description = test::DefaultDescription();
        description["disks"] =
            json::array({WithEepromSerial(MakersDisk(), "A1"), OtherDisk(), SecondMakersDisk("B2&sn=x")});
        test::InstallMachine(description);
        const auto form = OpenForm();
        QCOMPARE(form->MakerDriveCount, 2);
        QCOMPARE(form->Drives.size(), std::size_t{3});
        QVERIFY(!IsMakerDrive(form->Drives[1]));
        for (std::size_t i = 0; i < 3; ++i) {
            test::Machine().DiskDrive(i).ClearCommandLog();
        }

        QCOMPARE(OpenedAddress(*form), "open " + form->RegistrationPage + "sn=A1&sn=B2%26sn%3Dx");
        QVERIFY(form->RegistrationPage.ends_with("/en/registration.asp?"));
        QVERIFY(!test::Machine().DiskDrive(0).CommandLog().empty());
        QVERIFY(test::Machine().DiskDrive(1).CommandLog().empty());
        QVERIFY(!test::Machine().DiskDrive(2).CommandLog().empty());
    }

    // A drive that does not answer, or gives no serial, adds nothing; without any the page opens bare.
    void pageWithoutSerials_data() {
        QTest::addColumn<bool>("vanished");
        QTest::addColumn<QString>("serial");
        QTest::newRow("blank serial") << false << "   ";
        QTest::newRow("drive gone") << true << "A1";
    }
    void pageWithoutSerials() {
        QFETCH(bool, vanished);
        QFETCH(QString, serial);
        json description = test::DefaultDescription();
        description["disks"][0] = WithEepromSerial(MakersDisk(), serial.toStdString());
        test::InstallMachine(description);
        const auto form = OpenForm();
        QCOMPARE(form->MakerDriveCount, 1);
        if (vanished) {
            test::FailOpens(form->Drives[static_cast<std::size_t>(MakersIndex(*form))].DevicePath, 100);
        }
        QCOMPARE(OpenedAddress(*form), "open " + form->RegistrationPage);
    }

    // The serials are read through the form's disk device, whose retry waits let events through: a scan
    // asked for meanwhile does not start on that device while the registration still uses it.
    void noScanStartsWhileTheSerialsAreRead() {
        const auto form = OpenForm();
        const int maker = MakersIndex(*form);
        form->cboDrives->setCurrentIndex(maker);
        form->cboDrivesChange();
        test::FailOpens(form->Drives[static_cast<std::size_t>(maker)].DevicePath, 1);
        form->ShowTab(5);
        bool asked = false;
        bool startedDuring = false;
        QTimer::singleShot(0, form.get(), [&] {
            asked = true;
            form->lbScanClick();
            startedDuring = form->ScanThread != nullptr;
        });
        // The program's waits let the window's events through, as they do when the toolbox runs.
        platform::InstallPumpHook([] { QCoreApplication::processEvents(); });
        const std::size_t before = test::Machine().ShellOpens().size();
        form->lbRegisterClick();
        platform::RemovePumpHook();
        const auto opens = test::Machine().ShellOpens();
        QCOMPARE(opens.size(), before + 1);
        QVERIFY(opens.back().file.starts_with(form->RegistrationPage + "sn="));
        QVERIFY(asked);
        const bool started = startedDuring;
        QVERIFY(form->close()); // ends a scan that did start
        QVERIFY(!started);
    }

    // No browser could be started: the address is shown in a box, whole, for the user to copy; the next
    // click that opens shows nothing.
    void aPageThatCannotBeOpenedShowsItsAddress() {
        const auto form = OpenForm();
        sim::Fault fault;
        fault.kind = sim::FaultKind::ShellOpenFails;
        fault.count = 1;
        test::Machine().AddFault(fault);
        const std::string opened = OpenedAddress(*form);
        QVERIFY(opened.starts_with("open " + form->RegistrationPage + "sn="));
        const std::string address = opened.substr(5);
        const auto boxes = test::MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes[0].caption, std::string("Quorvane"));
        QCOMPARE(boxes[0].type, MB_OK | MB_ICONERROR);
        QVERIFY2(boxes[0].text.ends_with("\n\n" + address), boxes[0].text.c_str());

        QCOMPARE(OpenedAddress(*form), opened);
        QCOMPARE(test::MessageBoxes().size(), std::size_t{1});
    }

    void pageWithoutMakersDrive() {
        json description = test::DefaultDescription();
        description["disks"] = json::array({OtherDisk()});
        description["volumes"] = json::array({{{"letter", "D"}, {"disk", 0}}});
        test::InstallMachine(description);
        const auto form = OpenForm();
        QCOMPARE(OpenedAddress(*form), "open " + form->RegistrationPage);
    }
};

namespace {
const bool registered = toolboxtest::Register<RegistrationTest>();
}

#include "RegistrationTest.moc"
