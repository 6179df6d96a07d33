// The update check against a real HTTP server on 127.0.0.1: the query the toolbox sends, how it reads
// the server's replies, the download into the folder beside the program and what happens when that
// download is cancelled or fails; and the tray's update item.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "HttpTestServer.h"
#include "ToolboxTest.h"
#include "resources/MakerHosts.h"
#include "support/TestMachine.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/MainForm.h"
#include "toolbox/UpdateOffer.h"
#include "toolbox/WebCopy.h"

using namespace toolboxtest;
using Response = HttpTestServer::Response;
using Ending = HttpTestServer::Ending;

namespace {

// Fixed body served as the offered file; a finished download must match it byte for byte, and the
// stalled route in cancelledDownload sends part of it before the transfer is cancelled.
const QByteArray kFirmware = "RAR!\x1A\x07 firmware of the drive, " + QByteArray(3000, 'x');

void UseServer(const QString& host) {
    // The variable named by kMakerHostVariable gives the toolbox the host (with port) to query;
    // overwrite is 1 so each test replaces the last value, and cleanup unsets it again.
    setenv(resources::kMakerHostVariable, host.toLatin1().constData(), 1);
}

// Status defaults to 200; every other Response field keeps its default, so callers set End
// themselves when a reply must stall or close early.
Response Reply(const QByteArray& body, int status = 200) {
    Response response;
    response.Status = status;
    response.Body = body;
    return response;
}

// An offer of the file /files/fw.rar on the test's server.
QByteArray Offer(const HttpTestServer& server, const QByteArray& version) {
    return "DownLoadURL=" + server.Address(QStringLiteral("/files/fw.rar")).toLatin1() +
           "<br/>Version=" + version + "<br/>";
}

void StartCheck(TfrmMainForm& form) {
    // The update label is checked on tab 3, so the tab is shown before the label's visibility is
    // verified and it is clicked.
    form.ShowTab(3);
    // QVERIFY returns only from this helper, so on failure the calling test records it but goes on
    // running.
    QVERIFY(form.lbUpdate->isVisible());
    QTest::mouseClick(form.lbUpdate, Qt::LeftButton);
}

std::filesystem::path DownloadFolder() {
    // The download folder sits in the application folder; several tests require it never to be
    // created when nothing is fetched.
    return test::AppFolder() / "download";
}

// The files in the download folder, temporary ones included.
std::vector<std::string> Downloaded() {
    std::vector<std::string> names;
    // The error_code overload of the iterator turns a missing folder into an empty list instead of
    // an exception, which is why cancelledDownload can compare against an empty vector.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(DownloadFolder(), error)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so the result can be compared with an expected vector whatever order the file system
    // lists entries in.
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray Contents(const std::filesystem::path& file) {
    // Binary mode keeps the body's control bytes unchanged; a missing file reads as an empty
    // array, so the comparison fails rather than throwing.
    std::ifstream in(file, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The dialog texts a run showed, in order.
QStringList Texts(const DialogWatcher& watcher) {
    QStringList texts;
    for (const SeenDialog& seen : watcher.Seen()) {
        texts << seen.Text;
    }
    return texts;
}

// Expected dialog texts come from the form's own text table; in these tests 43 is the question, 44
// the no-update note, 45 the connect failure and 51 the cancel note.
QString T(const TfrmMainForm& form, int n) {
    return QString::fromStdString(form.Text(n));
}

} // namespace

class UpdateTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("Update")); }
    // The host variable is cleared before the machine is ended; EndTestMachine must report zero
    // for each test.
    void cleanup() {
        unsetenv(resources::kMakerHostVariable);
        QCOMPARE(test::EndTestMachine(), std::size_t{0});
    }

    // A newer offer is asked about, fetched whole under its version's name and its folder opened. The
    // own version is 1.0.0; 11.0.0 contains that text and is still newer.
    void newVersionIsDownloadedAndItsFolderOpened_data() {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("addressLast");
        QTest::newRow("2.0.0") << QByteArray("2.0.0") << false;
        // A check that merely looked for the own version "1.0.0" inside the offer would wrongly
        // find it in "11.0.0"; this row requires the numeric comparison.
        QTest::newRow("11.0.0 contains the own version") << QByteArray("11.0.0") << false;
        QTest::newRow("1.0.1") << QByteArray("1.0.1") << false;
        // Version comes first and the address ends the reply with no closing <br/>; the test
        // requires the address to be accepted there even though "version without end tag" in
        // replyWithoutUsableOffer must be refused.
        QTest::newRow("address last, without its end tag") << QByteArray("2.1") << true;
    }
    void newVersionIsDownloadedAndItsFolderOpened() {
        QFETCH(QByteArray, version);
        QFETCH(bool, addressLast);
        HttpTestServer server;
        const QByteArray address = server.Address(QStringLiteral("/files/fw.rar")).toLatin1();
        server.Route("/file_compare.asp",
                     Reply(addressLast ? "Version=" + version + "<br/>DownLoadURL=" + address
                                       : Offer(server, version)));
        server.Route("/files/fw.rar", Reply(kFirmware));
        UseServer(server.Host());
        // Answers the offer question with button 0; noAnswerToTheQuestionFetchesNothing passes 1
        // and nothing is fetched.
        DialogWatcher yes(0);
        const auto form = OpenForm();
        // Counted after the form opens so shell opens made during start-up are left out; each test
        // then expects exactly one more, or none.
        const std::size_t opensBefore = test::Machine().ShellOpens().size();

        StartCheck(*form);
        QCOMPARE(Texts(yes), QStringList{T(*form, 43)});
        QCOMPARE(yes.Seen().front().Name, QStringLiteral("tdQuestion"));
        // Right after the click the check has already asked its question and moved to state 4
        // while the download goes on; QTRY_COMPARE waits for it to fall back to 0.
        QCOMPARE(form->BusyState, 4);
        QVERIFY(form->lbUpdate->isHidden());
        QTRY_COMPARE(form->BusyState, 0);

        // The saved name comes from the offered version, not the URL's fw.rar: an offer of "2.0.0"
        // is saved as "2.0.0.rar", and it must be the only file in the folder.
        const std::string name = version.toStdString() + ".rar";
        QCOMPARE(Downloaded(), std::vector<std::string>{name});
        QCOMPARE(Contents(DownloadFolder() / name), kFirmware);
        const auto opens = test::Machine().ShellOpens();
        QCOMPARE(opens.size(), opensBefore + 1);
        QCOMPARE(opens.back().operation, std::string("open"));
        QCOMPARE(opens.back().file, DownloadFolder().string());
        QVERIFY(!form->lbUpdate->isHidden());
        QVERIFY(test::MessageBoxes().empty());

        // The query: a POST of the drive's firmware name, then the download of the offered file.
        const auto& requests = server.Requests();
        QCOMPARE(requests.size(), std::size_t{2});
        QCOMPARE(requests[0].Method, QByteArray("POST"));
        // The firmware name travels in the query string and the POST body stays empty; ZTP10A01
        // comes from the drive in the default machine description.
        QCOMPARE(requests[0].Target, QByteArray("/file_compare.asp?FWNAME=ZTP10A01"));
        QCOMPARE(requests[0].Headers.at("user-agent"), QByteArray("WebPost"));
        QCOMPARE(requests[0].Headers.at("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(requests[0].Body.isEmpty());
        QCOMPARE(requests[1].Method, QByteArray("GET"));
        QCOMPARE(requests[1].Target, QByteArray("/files/fw.rar"));
        QCOMPARE(requests[1].Headers.at("user-agent"), QByteArray("WebCopy"));
    }

    // Replies that offer nothing the toolbox may take: "There is no new update!", nothing fetched.
    void replyWithoutUsableOffer_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("none") << QByteArray("no such firmware");
        // An empty reply must end the same way as an unrelated one: no offer, one request, no
        // folder.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("NULL") << QByteArray("DownLoadURL=NULL<br/>Version=2.0.0<br/>");
        QTest::newRow("empty address") << QByteArray("DownLoadURL=<br/>Version=2.0.0<br/>");
        QTest::newRow("same version") << QByteArray("@<br/>Version=1.0.0<br/>");
        // With missing parts counted as 0, "1.0" equals the own "1.0.0" and is not newer.
        QTest::newRow("same version, shorter") << QByteArray("@<br/>Version=1.0<br/>");
        QTest::newRow("older version") << QByteArray("@<br/>Version=0.9.12<br/>");
        QTest::newRow("version without end tag") << QByteArray("@<br/>Version=2.0.0");
        QTest::newRow("version with a path") << QByteArray("@<br/>Version=../../2.0.0<br/>");
        QTest::newRow("version no number") << QByteArray("@<br/>Version=latest<br/>");
        // An address on another host, on another port of the same address, or with a scheme other
        // than http is not fetched, even with a newer version.
        QTest::newRow("another host") << QByteArray("DownLoadURL=http://downloads.example.invalid/fw.rar<br/>"
                                                    "Version=2.0.0<br/>");
        QTest::newRow("another port")
            << QByteArray("DownLoadURL=http://127.0.0.1:1/fw.rar<br/>Version=2.0.0<br/>");
        QTest::newRow("not http") << QByteArray("DownLoadURL=file:///etc/passwd<br/>Version=2.0.0<br/>");
        QTest::newRow("user part") << QByteArray("DownLoadURL=http://x@%HOST%/fw.rar<br/>Version=2.0.0<br/>");
    }
    void replyWithoutUsableOffer() {
        QFETCH(QByteArray, reply);
        HttpTestServer server;
        const QByteArray address = server.Address(QStringLiteral("/files/fw.rar")).toLatin1();
        // "@" stands for the real offer address and %HOST% for the server's host and port, so rows
        // can be written without knowing the port chosen at run time.
        reply.replace("@", "DownLoadURL=" + address);
        reply.replace("%HOST%", server.Host().toLatin1());
        server.Route("/file_compare.asp", Reply(reply));
        server.Route("/files/fw.rar", Reply(kFirmware));
        UseServer(server.Host());
        DialogWatcher ok;
        const auto form = OpenForm();
        const std::size_t opensBefore = test::Machine().ShellOpens().size();

        StartCheck(*form);
        QCOMPARE(Texts(ok), QStringList{T(*form, 44)});
        QCOMPARE(ok.Seen().front().Name, QStringLiteral("tdInfo"));
        // No waiting is needed here: when nothing is offered the check is back at 0 as soon as the
        // click returns.
        QCOMPARE(form->BusyState, 0);
        QVERIFY(!form->lbUpdate->isHidden());
        // Only the query reached the server; the offered file was never requested.
        QCOMPARE(server.Requests().size(), std::size_t{1});
        QVERIFY(!std::filesystem::exists(DownloadFolder()));
        QCOMPARE(test::Machine().ShellOpens().size(), opensBefore);
        QVERIFY(test::MessageBoxes().empty());
    }

    // The server cannot be reached or fails: the component's error box, then "Cannot connect".
    void serverFailure_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("500") << QStringLiteral("500");
        QTest::newRow("refused") << QStringLiteral("refused");
        // A 302 pointing at another host must not be followed; it counts as a failure like a 500.
        QTest::newRow("redirect elsewhere") << QStringLiteral("redirect");
        // The offer followed by 70 KiB of spaces is refused as too large instead of being read.
        QTest::newRow("reply too large") << QStringLiteral("large");
        QTest::newRow("reply too large, length unannounced") << QStringLiteral("large-stall");
    }
    void serverFailure() {
        QFETCH(QString, kind);
        HttpTestServer server;
        if (kind == QStringLiteral("500")) {
            server.Route("/file_compare.asp", Reply(Offer(server, "2.0.0"), 500));
        } else if (kind == QStringLiteral("redirect")) {
            Response moved = Reply({}, 302);
            moved.Headers << qMakePair(QByteArray("Location"), QByteArray("http://elsewhere.invalid/x.asp"));
            server.Route("/file_compare.asp", moved);
        } else if (kind.startsWith(QStringLiteral("large"))) {
            Response large = Reply(Offer(server, "2.0.0") + QByteArray(70 * 1024, ' '));
            if (kind == QStringLiteral("large-stall")) {
                // Per the row's name the length isn't announced and the stream is left open; the
                // test still requires the failure to be reported.
                large.End = Ending::Stall;
            }
            server.Route("/file_compare.asp", large);
        }
        // For "refused" the toolbox is pointed at a port nothing listens on, so the server object
        // goes unused.
        UseServer(kind == QStringLiteral("refused")
                      ? QStringLiteral("127.0.0.1:%1").arg(HttpTestServer::UnusedPort())
                      : server.Host());
        DialogWatcher ok;
        const auto form = OpenForm();

        StartCheck(*form);
        QCOMPARE(Texts(ok), QStringList{T(*form, 45)});
        // Exactly one error box, then the "Cannot connect" dialog; the check still ends idle with
        // no folder made.
        QCOMPARE(test::MessageBoxes().size(), std::size_t{1});
        QVERIFY(test::MessageBoxes().front().type & MB_ICONERROR);
        QCOMPARE(form->BusyState, 0);
        QVERIFY(!std::filesystem::exists(DownloadFolder()));
    }

    // Declining the offer fetches nothing.
    void noAnswerToTheQuestionFetchesNothing() {
        HttpTestServer server;
        server.Route("/file_compare.asp", Reply(Offer(server, "2.0.0")));
        server.Route("/files/fw.rar", Reply(kFirmware));
        UseServer(server.Host());
        DialogWatcher no(1);
        const auto form = OpenForm();
        StartCheck(*form);
        QCOMPARE(Texts(no), QStringList{T(*form, 43)});
        QCOMPARE(form->BusyState, 0);
        // Declining leaves only the query request; the file route is never hit.
        QCOMPARE(server.Requests().size(), std::size_t{1});
        QVERIFY(!std::filesystem::exists(DownloadFolder()));
    }

    // Cancelled in the component's dialog, by its button or by closing it: "Cancel", nothing left
    // behind, nothing opened.
    void cancelledDownload_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("dialog closed") << true;
    }
    void cancelledDownload() {
        QFETCH(bool, closeWindow);
        HttpTestServer server;
        server.Route("/file_compare.asp", Reply(Offer(server, "2.0.0")));
        Response stalling = Reply(kFirmware);
        // The stalled file keeps the download open, so the dialog is still up when it is
        // cancelled.
        stalling.End = Ending::Stall;
        server.Route("/files/fw.rar", stalling);
        UseServer(server.Host());
        DialogWatcher yes(0);
        const auto form = OpenForm();
        const std::size_t opensBefore = test::Machine().ShellOpens().size();

        StartCheck(*form);
        QDialog* dialog = form->WebCopy1->Dialog();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Downloading"));
        // Part of the file has arrived, not under its own name.
        QTRY_VERIFY(dialog->findChild<QProgressBar*>()->value() > 0);
        QVERIFY(!std::filesystem::exists(DownloadFolder() / "2.0.0.rar"));
        QCOMPARE(form->BusyState, 4);

        if (closeWindow) {
            // reject() is what closing the window does, so both rows must lead to the same
            // outcome.
            dialog->reject();
        } else {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        }
        QTRY_COMPARE(form->BusyState, 0);
        // Both the offer question and the cancel note are recorded, in that order.
        QCOMPARE(Texts(yes), (QStringList{T(*form, 43), T(*form, 51)}));
        QVERIFY(!dialog->isVisible());
        // The component's Tag must be 1 after a cancel, by either route.
        QCOMPARE(form->WebCopy1->Tag, 1);
        // An empty list, rather than a missing folder, is checked, since the temporary file must
        // be gone too.
        QCOMPARE(Downloaded(), std::vector<std::string>{});
        QCOMPARE(test::Machine().ShellOpens().size(), opensBefore);
        QVERIFY(test::MessageBoxes().empty());
    }

    // A download that fails is reported and leaves neither a file nor an opened folder.
    void failedDownload_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cut");
        QTest::newRow("500") << 500 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("connection lost") << 200 << true;
    }
    void failedDownload() {
        QFETCH(int, status);
        QFETCH(bool, cut);
        HttpTestServer server;
        server.Route("/file_compare.asp", Reply(Offer(server, "2.0.0")));
        // The 404 row registers no route for the file, so the download hits an unrouted path; the
        // others serve the file with the row's status.
        if (status != 404) {
            Response file = Reply(kFirmware, status);
            // CloseEarly with status 200 drops the connection before the whole body is sent.
            file.End = cut ? Ending::CloseEarly : Ending::Whole;
            server.Route("/files/fw.rar", file);
        }
        UseServer(server.Host());
        DialogWatcher yes(0);
        const auto form = OpenForm();
        const std::size_t opensBefore = test::Machine().ShellOpens().size();

        StartCheck(*form);
        QTRY_COMPARE(form->BusyState, 0);
        QCOMPARE(Texts(yes), QStringList{T(*form, 43)});
        QCOMPARE(test::MessageBoxes().size(), std::size_t{1});
        QVERIFY(test::MessageBoxes().front().type & MB_ICONERROR);
        QCOMPARE(Downloaded(), std::vector<std::string>{});
        QCOMPARE(test::Machine().ShellOpens().size(), opensBefore);
        // A failed transfer must not count as completed, and the update label is shown again for
        // another try.
        QVERIFY(!form->WebCopy1->Completed());
        QVERIFY(!form->lbUpdate->isHidden());
    }

    // The firmware name comes from the drive: it goes into the query encoded.
    void firmwareNameIsEncoded() {
        nlohmann::json description = test::DefaultDescription();
        // Space, "&", "=" and "#" must be percent-encoded: "ZTP1 &=#" becomes "ZTP1%20%26%3D%23",
        // so the name can't split or end the query.
        description["disks"][0]["drive"]["vendor"]["firmware_name"] = "ZTP1 &=#";
        test::InstallMachine(description);
        HttpTestServer server;
        server.Route("/file_compare.asp", Reply("DownLoadURL=NULL<br/>"));
        UseServer(server.Host());
        DialogWatcher ok;
        const auto form = OpenForm();
        // Changing the firmware name must not stop the drive from being found among the maker's
        // drives, otherwise no check would run.
        QVERIFY(MakersIndex(*form) >= 0);
        StartCheck(*form);
        QCOMPARE(server.Requests().size(), std::size_t{1});
        QCOMPARE(server.Requests()[0].Target, QByteArray("/file_compare.asp?FWNAME=ZTP1%20%26%3D%23"));
    }

    // The tray item: one check of the selected drive when the maker's drives are there and the form is
    // idle; nothing while another operation holds the drive; the drive check program without them.
    void trayItem() {
        HttpTestServer server;
        server.Route("/file_compare.asp", Reply("DownLoadURL=NULL<br/>"));
        UseServer(server.Host());
        DialogWatcher ok;
        const auto form = OpenForm();

        form->FWUpdate1->trigger();
        QCOMPARE(Texts(ok), QStringList{T(*form, 44)});
        QCOMPARE(server.Requests().size(), std::size_t{1});
        QCOMPARE(form->BusyState, 0);

        // A non-zero state stands for another operation holding the drive; the tray item must then
        // send no request and leave the state as it was.
        form->BusyState = 1;
        form->FWUpdate1->trigger();
        QCOMPARE(server.Requests().size(), std::size_t{1});
        QCOMPARE(form->BusyState, 1);
        // Restored so the form is idle again when the test ends.
        form->BusyState = 0;
    }

    // A check from the tray while another maker's drive is selected ends with that drive's actions still
    // withheld: a format or a scan is offered for the maker's drives only.
    void trayCheckKeepsTheActionsOfAnotherMakersDriveHidden() {
        HttpTestServer server;
        server.Route("/file_compare.asp", Reply("DownLoadURL=NULL<br/>"));
        UseServer(server.Host());
        DialogWatcher ok;
        const auto form = OpenForm();
        // Picks whichever of the first two drives is not the maker's.
        const int other = MakersIndex(*form) == 0 ? 1 : 0;
        form->cboDrives->setCurrentIndex(other);
        // The change handler is called directly so the labels reflect the new selection before the
        // check.
        form->cboDrivesChange();
        QVERIFY(form->lbFormat->isHidden() && form->lbScan->isHidden() && form->lbUpdate->isHidden());

        form->FWUpdate1->trigger();
        QCOMPARE(Texts(ok), QStringList{T(*form, 44)});
        QCOMPARE(form->BusyState, 0);
        QVERIFY(form->lbFormat->isHidden());
        QVERIFY(form->lbScan->isHidden());
        QVERIFY(form->lbUpdate->isHidden());
        // After the check only the close action is shown, and the drive list stays usable.
        QVERIFY(!form->lbClose->isHidden());
        QVERIFY(form->cboDrives->isEnabled());
    }

    void trayItemWithoutMakersDriveStartsTheCheckProgram() {
        nlohmann::json description = test::DefaultDescription();
        // The single disk is not the maker's, with volume D on it, so the tray item has no drive
        // to check.
        description["disks"] = nlohmann::json::array({OtherDisk()});
        description["volumes"] = nlohmann::json::array({{{"letter", "D"}, {"disk", 0}}});
        test::InstallMachine(description);
        HttpTestServer server;
        UseServer(server.Host());
        const auto form = OpenForm();
        const std::size_t opensBefore = test::Machine().ShellOpens().size();
        form->FWUpdate1->trigger();
        const auto opens = test::Machine().ShellOpens();
        QCOMPARE(opens.size(), opensBefore + 1);
        // Instead of a query, the tray item opens the program file in the application folder, and
        // the server gets no request.
        QCOMPARE(opens.back().file, (test::AppFolder() / "Halvorin").string());
        QVERIFY(server.Requests().empty());
    }

    // The reading of a reply and the version order, on their own.
    void tagValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("closed") << "a=1<br/>Version=2.0<br/>"
                                << "2.0";
        // The value runs from the start tag to the first end tag after it, so the <br/> before
        // "Version=" is skipped and the later one is ignored: "3".
        QTest::newRow("first end after start") << "<br/>Version=3<br/>x<br/>"
                                               << "3";
        // A value needs both tags; a missing end, a missing start or nothing between them all
        // yield an empty string.
        QTest::newRow("no end") << "Version=2.0"
                                << "";
        QTest::newRow("no start") << "2.0<br/>"
                                  << "";
        QTest::newRow("empty value") << "Version=<br/>"
                                     << "";
    }
    void tagValues() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(
            QString::fromStdString(TfrmMainForm::ExtractTagValue(text.toStdString(), "Version=", "<br/>")),
            expected);
    }

    void versionOrder_data() {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("own");
        QTest::addColumn<bool>("newer");
        QTest::newRow("major") << "2.0.0"
                               << "1.1.0" << true;
        QTest::newRow("same") << "2.0.0"
                              << "2.0.0" << false;
        QTest::newRow("missing parts are 0") << "2.0"
                                             << "2.0.0" << false;
        // Parts compare as numbers, so 10 beats 9: "1.10.0" is newer than "1.9.0".
        QTest::newRow("numbers, not texts") << "1.10.0"
                                            << "1.9.0" << true;
        QTest::newRow("older") << "1.9.9"
                               << "1.10.0" << false;
        // An unreadable own version makes any readable offer newer; an unreadable offer is never
        // newer.
        QTest::newRow("own unreadable") << "0.1"
                                        << "" << true;
        QTest::newRow("offer unreadable") << ""
                                          << "" << false;
        // A suffix, an empty part or a ten-digit part each make the offer unreadable, so it is not
        // taken as newer.
        QTest::newRow("suffix") << "2.0.0b"
                                << "1.0.0" << false;
        QTest::newRow("empty part") << "2..0"
                                    << "1.0.0" << false;
        QTest::newRow("huge part") << "1234567890.0"
                                   << "1.0.0" << false;
    }
    void versionOrder() {
        QFETCH(QString, offered);
        QFETCH(QString, own);
        QFETCH(bool, newer);
        QCOMPARE(IsNewerVersion(offered.toStdString(), own.toStdString()), newer);
    }
};

namespace {
// Registration runs during static initialisation; the bool only keeps the call's result.
const bool registered = toolboxtest::Register<UpdateTest>();
}

#include "UpdateTest.moc"
