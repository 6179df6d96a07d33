// The check program's dialog on simulated machines: which message it shows, in which language, the
// registration address it builds, its button caption and the button that ends the program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "check/fmHalvorin.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "resources/MakerHosts.h"
#include "resources/StringTable.h"
#include "resources/art/Artwork.h"
#include "support/TempFolder.h"
#include "support/TestMachine.h"

namespace {

using nlohmann::json;

// The three machines the message test runs on, each derived from the default test machine.
enum class Scene { OtherMakersDiskOnly, MakersDriveConnected, MakersDriveNotConnected };

json MachineOf(Scene scene) {
    json description = test::DefaultDescription();
    switch (scene) {
        case Scene::OtherMakersDiskOnly: {
            // Keeps only the second disk, which is not the maker's, and gives it the one volume C,
            // so no maker's drive is left.
            const json other = description["disks"][1];
            description["disks"] = json::array({other});
            description["volumes"] = json::array({{{"letter", "C"}, {"disk", 0}}});
            break;
        }
        case Scene::MakersDriveConnected:
            break;
        case Scene::MakersDriveNotConnected:
            // The maker's drive stays; only the network is reported as disconnected.
            description["network"] = {{"connected", false}};
            break;
    }
    return description;
}

// The built-in machine's SSD with another serial, at another place on the controller.
json MakersDrive(const std::string& serial, int path) {
    // Copies the default's first disk, the maker's, and changes the serial in both places the
    // drive reports it, so both reads agree.
    json disk = test::DefaultDescription()["disks"][0];
    disk["drive"]["serial"] = serial;
    disk["drive"]["vendor"]["eeprom"]["serial"] = serial;
    disk["scsi_address"]["path"] = path;
    return disk;
}

// The expected message is read from the same string table the form uses, so the test follows the
// table's texts rather than fixed wording.
QString Text(unsigned id) {
    return QString::fromStdString(resources::LoadStr(id));
}

// The message as the user reads it: the label keeps addresses whole with invisible word joiners.
QString Shown(const QLabel* label) {
    return label->text().remove(QChar(0x2060));
}

// The address prefix every registration address must start with, built from the same maker host
// the form uses.
std::string Server() {
    return "http://" + resources::MakerHost();
}

} // namespace

// The static helpers reach the form's private state and methods, which only this class is given
// access to.
class TMainFormTest : public QObject {
    Q_OBJECT

    static std::string& Address(TMainForm& form) { return form.RegistrationUrl; }
    static int MakerDrives(const TMainForm& form) { return form.MakerDriveCount; }
    static unsigned Base(const TMainForm& form) { return form.LanguageBase; }
    static void SetBase(TMainForm& form, unsigned base) {
        form.LanguageBase = static_cast<std::uint16_t>(base);
    }
    // Calls the form's message display directly, to switch message and button caption without
    // rebuilding the form.
    static void Show(TMainForm& form, int id, bool registerButton) {
        form.ShowMessageText(id, registerButton);
    }

    // The caption must keep its natural width and sit centred on the button picture, to integer
    // division.
    static void VerifyCaptionCentred(const TMainForm& form) {
        const QLabel* caption = form.lbOK;
        QCOMPARE(caption->width(), caption->sizeHint().width());
        QCOMPARE(caption->x(), form.Image2->x() + (form.Image2->width() - caption->width()) / 2);
        QCOMPARE(caption->y(), form.Image2->y() + (form.Image2->height() - caption->height()) / 2);
        // Centres are compared doubled, so odd sizes give whole numbers; a difference of at most 2
        // allows one pixel of rounding per axis.
        const QPoint captionCentre2 =
            2 * caption->geometry().topLeft() + QPoint(caption->width(), caption->height());
        const QPoint buttonCentre2 =
            2 * form.Image2->geometry().topLeft() + QPoint(form.Image2->width(), form.Image2->height());
        QVERIFY((captionCentre2 - buttonCentre2).manhattanLength() <= 2);
    }

private slots:
    // Each test, and each data row, gets its own machine, named after the function and row tag so
    // its folders never collide.
    void init() {
        test::BeginTestMachine(std::string("check.") + QTest::currentTestFunction() + "." +
                               (QTest::currentDataTag() != nullptr ? QTest::currentDataTag() : ""));
    }

    // A nonzero count from ending the machine means something the test started was left open.
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    // Each row gives the message number shown, the number of maker's drives found and how the
    // drive list items end, one per volume.
    void showsTheMessageOfTheMachine_data() {
        QTest::addColumn<int>("scene");
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("makerDrives");
        QTest::addColumn<QStringList>("itemEnds");
        QTest::newRow("no maker's drive")
            << int(Scene::OtherMakersDiskOnly) << 32 << 0 << QStringList{" [C:]"};
        QTest::newRow("maker's drive, connected")
            << int(Scene::MakersDriveConnected) << 28 << 1 << QStringList{" [C:]", " [D:]"};
        QTest::newRow("maker's drive, not connected")
            << int(Scene::MakersDriveNotConnected) << 31 << 1 << QStringList{" [C:]", " [D:]"};
    }

    void showsTheMessageOfTheMachine() {
        QFETCH(int, scene);
        QFETCH(int, message);
        QFETCH(int, makerDrives);
        QFETCH(QStringList, itemEnds);
        test::InstallMachine(MachineOf(static_cast<Scene>(scene)));

        TMainForm form;
        // The number is an offset within a language block; the English block is used because the
        // test machine's language is not changed.
        QCOMPARE(Shown(form.lbMsg), Text(resources::kEnglishBase + static_cast<unsigned>(message)));
        QCOMPARE(form.lbOK->text(), QStringLiteral("OK"));
        QCOMPARE(form.lbOK->property("Tag").toInt(), 0);
        // The message picture labels stay hidden for a left-to-right block: the text label carries
        // the message.
        QVERIFY(form.imgS28->isHidden() && form.imgS31->isHidden() && form.imgS32->isHidden());
        QVERIFY(form.imgHighlight->isHidden());
        QCOMPARE(MakerDrives(form), makerDrives);

        // The list holds one item per volume, the first selected, each ending with its letter in
        // brackets.
        QCOMPARE(form.ComboBox1->count(), itemEnds.size());
        QCOMPARE(form.ComboBox1->currentIndex(), 0);
        for (int i = 0; i < itemEnds.size(); ++i) {
            QVERIFY2(form.ComboBox1->itemText(i).endsWith(itemEnds[i]),
                     qPrintable(form.ComboBox1->itemText(i)));
        }
        // Without a maker's drive the connection is not asked for.
        QCOMPARE(test::Machine().NetworkQueryCount(), makerDrives > 0 ? 1 : 0);
        // Building the form never opens a page by itself.
        QVERIFY(test::Machine().ShellOpens().empty());
    }

    // Each row gives a language identifier, the string block it must select and the path of the
    // registration page in the address.
    void picksTheLanguageBlock_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<unsigned>("base");
        QTest::addColumn<QString>("path");
        QTest::newRow("German") << 0x0407 << resources::kGermanBase << "/de/registration.asp?";
        QTest::newRow("Swiss German") << 0x0807 << resources::kGermanBase << "/de/registration.asp?";
        QTest::newRow("Japanese") << 0x0411 << resources::kJapaneseBase << "/jp/registration.asp?";
        QTest::newRow("Chinese, Taiwan")
            << 0x0404 << resources::kTraditionalChineseBase << "/tw/registration.asp?";
        // Languages without a block of their own fall back to English, the right-to-left one
        // included.
        QTest::newRow("Chinese, Singapore") << 0x1004 << resources::kEnglishBase << "/en/registration.asp";
        QTest::newRow("Arabic") << 0x0401 << resources::kEnglishBase << "/en/registration.asp";
        // Korean gets its own text block but the English registration page.
        QTest::newRow("Korean") << 0x0412 << resources::kKoreanBase << "/en/registration.asp";
    }

    void picksTheLanguageBlock() {
        QFETCH(int, language);
        QFETCH(unsigned, base);
        QFETCH(QString, path);
        test::Machine().SetLanguage(static_cast<LANGID>(language));

        TMainForm form;
        QCOMPARE(Base(form), base);
        // Message 28 of the chosen block, the one shown when the maker's drive is connected.
        QCOMPARE(Shown(form.lbMsg), Text(base + 28));
        QVERIFY(!form.lbMsg->text().isEmpty());
        QVERIFY(form.imgS28->isHidden());
        // The English path carries no question mark; the others end in one, and the serial pairs
        // follow directly.
        const std::string prefix = Server() + path.toStdString() + "sn=";
        QVERIFY2(Address(form).starts_with(prefix), Address(form).c_str());
    }

    // Every maker's drive with a serial adds one pair, its serial as the drive reports it (blanks
    // included) and encoded, so that no character of it can change the address.
    void registrationAddressCarriesTheSerials() {
        // Four disks: the default maker's drive, two more maker's drives at controller paths 2 and
        // 3, and the other maker's disk.
        json description = test::DefaultDescription();
        json disks = json::array({description["disks"][0], MakersDrive("AB&C#D/12", 2), MakersDrive("", 3),
                                  description["disks"][1]});
        description["disks"] = disks;
        test::InstallMachine(description);

        TMainForm form;
        // The drive with an empty serial is still counted as the maker's; only the other maker's
        // disk is left out.
        QCOMPARE(MakerDrives(form), 3);
        QCOMPARE(form.ComboBox1->count(), 4);
        // Each serial is sent as the drive reports it, 20 characters: "ZT25600000000001" plus 4
        // blanks, "AB&C#D/12" plus 11; &, # and / become %26, %23 and %2F and each blank %20; the
        // empty serial adds no pair.
        QCOMPARE(Address(form), Server() + "/en/registration.asp" + "sn=ZT25600000000001%20%20%20%20," +
                                    "sn=AB%26C%23D%2F12%20%20%20%20%20%20%20%20%20%20%20,");
        QCOMPARE(Shown(form.lbMsg), Text(resources::kEnglishBase + 28));
        QVERIFY(test::Machine().ShellOpens().empty());
    }

    // The serial is read over the route the drive's bus needs; "RAID-Intel" takes no special route.
    void readsTheSerialOverTheRouteOfTheBus_data() {
        // Each row names how the maker's drive is attached and the bus type the form must record
        // for it.
        QTest::addColumn<QString>("attachment");
        QTest::addColumn<QString>("bus");
        QTest::newRow("USB bridge") << "usb-bridge"
                                    << "USB";
        QTest::newRow("LSI RAID") << "lsi-raid"
                                  << "RAID";
        QTest::newRow("SCSI adapter") << "scsi-adapter"
                                      << "SCSI";
        QTest::newRow("Intel RAID") << "intel-raid"
                                    << "RAID-Intel";
    }

    // Only the attachment of the maker's drive changes; its serial must be read whichever route
    // the bus needs.
    void readsTheSerialOverTheRouteOfTheBus() {
        QFETCH(QString, attachment);
        QFETCH(QString, bus);
        json description = test::DefaultDescription();
        description["disks"][0]["attachment"] = attachment.toStdString();
        test::InstallMachine(description);

        TMainForm form;
        QCOMPARE(MakerDrives(form), 1);
        const std::vector<_HARD_DRIVE>& drives = form.Drives;
        // The maker's drive is picked out of the form's list by the two customer codes the test
        // accepts.
        const auto maker = std::find_if(drives.begin(), drives.end(), [](const _HARD_DRIVE& drive) {
            return drive.CustomerCode == 13 || drive.CustomerCode == 50;
        });
        QVERIFY(maker != drives.end());
        QCOMPARE(QString::fromStdString(maker->BusType), bus);
        // The address is the same on every route, so the serial read over each came back whole.
        QCOMPARE(Address(form), Server() + "/en/registration.asp" + "sn=ZT25600000000001%20%20%20%20,");
    }

    // German is used because its register caption is wider than "OK" and shows whether the caption
    // is re-centred.
    void centresTheButtonCaption() {
        test::Machine().SetLanguage(0x0407);
        TMainForm form;
        form.show();
        VerifyCaptionCentred(form);

        // With the register button the caption is entry 29 of the block, the one after the
        // message.
        Show(form, 28, true);
        QCOMPARE(form.lbOK->text(), Text(resources::kGermanBase + 29));
        // A width over 40 proves the label was resized for the longer text before it was centred.
        QVERIFY(form.lbOK->width() > 40);
        VerifyCaptionCentred(form);

        // Back to "OK": the label must shrink and centre again, not keep the register caption's
        // width.
        Show(form, 28, false);
        QCOMPARE(form.lbOK->text(), QStringLiteral("OK"));
        VerifyCaptionCentred(form);
    }

    // Every message of every block fits the dialog in the label's own font, and the register caption fits
    // the button's face. The right-to-left block shows its messages as pictures.
    void everyMessageFitsTheDialog() {
        // One shown form is reused for every block; only the block base is switched between
        // messages.
        TMainForm form;
        form.show();
        for (const unsigned base : resources::kLanguageBases) {
            // The right-to-left block draws its messages as pictures, so its label text has no
            // size to check.
            if (base == resources::kArabicBase) {
                continue;
            }
            SetBase(form, base);
            for (const int id : {28, 31, 32}) {
                Show(form, id, false);
                const QLabel& message = *form.lbMsg;
                // The text's word-wrapped bounds within the label's own rectangle and alignment
                // must lie inside that rectangle, or text would be cut.
                const QRect used = message.fontMetrics().boundingRect(
                    message.rect(), static_cast<int>(message.alignment()) | Qt::TextWordWrap, message.text());
                QVERIFY2(message.rect().contains(used), qPrintable(QString::number(base + id)));
            }
            Show(form, 28, true);
            // The caption's drawn extent is its advance and line height from the label's position,
            // checked against the button picture.
            const QRect caption(form.lbOK->pos(),
                                QSize(form.lbOK->fontMetrics().horizontalAdvance(form.lbOK->text()),
                                      form.lbOK->fontMetrics().height()));
            QVERIFY2(form.Image2->geometry().contains(caption), qPrintable(form.lbOK->text()));
        }
    }

    // Enter and Space press the one button as a dialog's default button; Escape leaves the dialog open.
    // The window system's repeats of a key held since before the dialog opened press nothing.
    void keysPressTheButton_data() {
        // Each row gives the key, whether it arrives as a held key's repeat and whether the dialog
        // must close.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Return") << static_cast<int>(Qt::Key_Return) << false << true;
        QTest::newRow("Enter") << static_cast<int>(Qt::Key_Enter) << false << true;
        QTest::newRow("Space") << static_cast<int>(Qt::Key_Space) << false << true;
        QTest::newRow("Escape") << static_cast<int>(Qt::Key_Escape) << false << false;
        QTest::newRow("Return repeated") << static_cast<int>(Qt::Key_Return) << true << false;
        QTest::newRow("Space repeated") << static_cast<int>(Qt::Key_Space) << true << false;
    }

    void keysPressTheButton() {
        QFETCH(int, key);
        QFETCH(bool, repeat);
        QFETCH(bool, closes);
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Repeats come as release and press pairs, all marked auto-repeated, as the window system
        // sends a held key; ten pairs show no repeat counts as a press.
        if (repeat) {
            for (int i = 0; i < 10; ++i) {
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(&form, &release);
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(&form, &press);
            }
        } else {
            QTest::keyClick(&form, static_cast<Qt::Key>(key));
        }
        // Closing here means the button was pressed; no key may open a page.
        QCOMPARE(form.isVisible(), !closes);
        QVERIFY(test::Machine().ShellOpens().empty());
    }

    // A page that no browser can open is named in a box, whole, for the user to copy; the button still
    // closes the dialog.
    void aPageThatCannotBeOpenedShowsItsAddress_data() {
        // The true row presses the registration button, the false row clicks the link to the
        // maker's site.
        QTest::addColumn<bool>("button");
        QTest::newRow("registration button") << true;
        QTest::newRow("maker's site link") << false;
    }

    void aPageThatCannotBeOpenedShowsItsAddress() {
        QFETCH(bool, button);
        // Every shell open on this machine fails, so the form must fall back to naming the
        // address.
        sim::Fault fault;
        fault.kind = sim::FaultKind::ShellOpenFails;
        test::Machine().AddFault(fault);
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Show(form, 28, true);
        if (button) {
            // The click handlers are called directly with their own labels as senders.
            form.lbGOClick(form.lbGO);
        } else {
            form.lbLinkClick(form.lbLink);
        }
        // The button opens the registration address, the link the address in its own text.
        const std::string address = button ? Address(form) : form.lbLink->text().toStdString();
        const auto opens = test::Machine().ShellOpens();
        QCOMPARE(opens.size(), std::size_t{1});
        QCOMPARE(opens[0].file, address);
        const auto boxes = test::MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes[0].caption, std::string("Halvorin"));
        QCOMPARE(boxes[0].type, MB_OK | MB_ICONERROR);
        // The address ends the box's text after a blank line, whole, so it can be copied.
        QVERIFY2(boxes[0].text.ends_with("\n\n" + address), boxes[0].text.c_str());
        // After the box the registration button still closes the dialog; the link leaves it open.
        QCOMPARE(form.isVisible(), !button);
    }

    // The highlight follows the pointer; the click ends the program's event loop and opens nothing.
    void buttonEndsTheProgramWithoutOpeningAnything() {
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // The pointer entering the button shows the highlight picture, and leaving hides it.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(form.lbGO, &enter);
        QVERIFY(form.imgHighlight->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(form.lbGO, &leave);
        QVERIFY(form.imgHighlight->isHidden());

        // If the click never ends the event loop, the watchdog ends it with 1 after 5000 ms, so
        // the test fails instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(5000);
        // The click is queued with no delay so it runs inside the event loop started on the next
        // line, which it must end.
        QTimer::singleShot(0, form.lbGO, [&] { QTest::mouseClick(form.lbGO, Qt::LeftButton); });
        // Exit code 0 comes only from the form ending the loop; 1 would mean the watchdog did.
        const int exitCode = QApplication::exec();
        watchdog.stop();
        QCOMPARE(exitCode, 0);
        QVERIFY(!form.isVisible());
        QVERIFY(test::Machine().ShellOpens().empty());
    }
};

// Like every test program of the project: a virtual clock, recorded shell opens, no user files touched,
// and each test on a fresh machine in its own folders.
int main(int argc, char** argv) {
    const test::TempFolder processFolder("quorvane-check-tests");
    // The process's cache goes into its own temporary folder, which is removed when main returns.
    setenv("XDG_CACHE_HOME", processFolder.String().c_str(), 1);
    // With this variable unset, no machine description from the environment can replace the test's
    // own.
    unsetenv("QUORVANE_MACHINE");
    platform::UseVirtualClock(true);
    sim::UseSimulatedMachine();
    platform::SetShellOpensPerformed(false);

    // The machine and clock settings are made before the application object exists, so the forms
    // it builds see them.
    QApplication application(argc, argv);
    // The program's style sheet gives the labels the fonts and sizes the fit and centring tests
    // measure.
    application.setStyleSheet(artwork::StyleSheet());
    TMainFormTest tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "HalvorinTest.moc"
#include "sim/SimMachine.h"
