// The language block and registration page each user language selects, the texts and layout the form
// takes from the block, and the one dialog routine.
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "ToolboxTest.h"
#include "resources/MakerHosts.h"
#include "resources/StringTable.h"
#include "support/TestMachine.h"
#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"
#include "toolbox/Pictures.h"
#include "toolbox/StringGrid.h"

using namespace toolboxtest;

namespace {

// Reads a string by id through resources::LoadStr; the expectations below compare control texts
// with these.
QString Loaded(unsigned id) {
    return QString::fromStdString(resources::LoadStr(id));
}

// Uses the default machine description with only its "language" replaced, so the next form opened
// picks that language's block.
void UseLanguage(LANGID language) {
    nlohmann::json description = test::DefaultDescription();
    description["language"] = language;
    test::InstallMachine(description);
}

} // namespace

class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("Language")); }
    // Each test fails unless EndTestMachine returns zero.
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    // Several ids share a block. The three simplified Chinese ids give 32000 and "/cn/", and the
    // three traditional ones give 31000 and "/tw/". Others keep their own block but get the
    // English page: Czech uses 46000 with "/en/".
    void selectsBlockAndPage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("path");
        const struct {
            const char* name;
            int language;
            int base;
            const char* path;
        } rows[] = {
            {"Chinese neutral", 0x0004, 32000, "/cn/"},
            {"Chinese PRC", 0x0804, 32000, "/cn/"},
            {"Chinese simplified", 0x7804, 32000, "/cn/"},
            {"Chinese Taiwan", 0x0404, 31000, "/tw/"},
            {"Chinese Hong Kong", 0x0C04, 31000, "/tw/"},
            {"Chinese traditional", 0x7C04, 31000, "/tw/"},
            {"Chinese Singapore", 0x1004, 30000, "/en/"},
            {"Czech", 0x0405, 46000, "/en/"},
            {"Danish", 0x0406, 34000, "/da/"},
            {"German", 0x0407, 38000, "/de/"},
            {"Swiss German", 0x0807, 38000, "/de/"},
            {"Spanish", 0x0C0A, 44000, "/en/"},
            {"French", 0x040C, 37000, "/fr/"},
            {"Italian", 0x0410, 39000, "/en/"},
            {"Japanese", 0x0411, 33000, "/jp/"},
            {"Korean", 0x0412, 49000, "/en/"},
            {"Dutch", 0x0413, 35000, "/nl/"},
            {"Polish", 0x0415, 41000, "/pl/"},
            {"Portuguese", 0x0416, 42000, "/en/"},
            {"Russian", 0x0419, 43000, "/ru/"},
            {"Arabic", 0x0401, 30000, "/en/"},
            {"English", 0x0409, 30000, "/en/"},
            {"Turkish", 0x041F, 30000, "/en/"},
        };
        // The row's name becomes its data tag.
        for (const auto& row : rows) {
            QTest::newRow(row.name) << row.language << row.base << QString::fromLatin1(row.path);
        }
    }

    void selectsBlockAndPage() {
        QFETCH(int, language);
        QFETCH(int, base);
        QFETCH(QString, path);
        UseLanguage(static_cast<LANGID>(language));
        const auto form = OpenForm();
        // LanguageBase is the first id of the block, and each text is looked up at base plus a
        // fixed offset.
        QCOMPARE(int(form->LanguageBase), base);
        // The page is the maker's host followed by the language path, ending in "?" so that
        // parameters can follow.
        QCOMPARE(QString::fromStdString(form->RegistrationPage),
                 QStringLiteral("http://%1%2registration.asp?")
                     .arg(QString::fromStdString(resources::MakerHost()), path));
        // The block's texts reach the controls and hints; the buttons keep their English captions.
        const unsigned b = static_cast<unsigned>(base);
        // For German, base 38000, the scan label must show string 38049.
        QCOMPARE(form->lbScanW->text(), Loaded(b + 49));
        QCOMPARE(form->lbInfo6->text(), Loaded(b + 25));
        QCOMPARE(form->btnTab1->toolTip(), Loaded(b + 1));
        QCOMPARE(form->btnTab1->text(), QStringLiteral("DRIVE STATUS"));
        QCOMPARE(form->Label11->toolTip(), Loaded(b + 11));
        QCOMPARE(form->pmCancel->text(), Loaded(b + 46));
        QCOMPARE(form->StringGrid1->Cell(3, 0), Loaded(b + 59));
    }

    // A text too long for one line on the scan action's face wraps across the face; others sit centred on
    // it.
    void scanActionLayout_data() {
        // Only these rows expect the label to wrap.
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("Russian") << 0x0419 << true;
        QTest::newRow("Dutch") << 0x0413 << true;
        QTest::newRow("Czech") << 0x0405 << true;
        QTest::newRow("English") << 0x0409 << false;
        QTest::newRow("German") << 0x0407 << false;
    }

    void scanActionLayout() {
        QFETCH(int, language);
        QFETCH(bool, wrapped);
        UseLanguage(static_cast<LANGID>(language));
        const auto form = OpenForm();
        QCOMPARE(form->lbScanW->wordWrap(), wrapped);
        if (wrapped) {
            // The wrapped label fills the face inset by 6 at each side and 2 at the top and
            // bottom. A 100×40 face at (10,160) gives a label at (16,162) of 88×36.
            QCOMPARE(form->lbScanW->geometry(), form->imgT6h->geometry().adjusted(6, 2, -6, -2));
        } else {
            QCOMPARE(form->lbScanW->y(), 165);
            // Centres are compared doubled to avoid halving, so a tolerance of 1 is half a pixel.
            // A label at x 20 and 61 wide gives 101; a face at x 10 and 82 wide gives 102, which
            // passes.
            const int centre2 = 2 * form->lbScanW->x() + form->lbScanW->width();
            QVERIFY(std::abs(centre2 - (2 * form->imgT6h->x() + form->imgT6h->width())) <= 1);
        }
    }

    // The blocks with long headers widen the value columns by 70 beyond their headers as far as the grid's
    // width allows: the widened grid fills it exactly, without a horizontal scroll bar.
    void gridColumnsMakeRoomForHeaders_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("widened");
        QTest::newRow("Danish") << 0x0406 << true;
        QTest::newRow("Portuguese") << 0x0416 << true;
        QTest::newRow("Spanish") << 0x0C0A << true;
        QTest::newRow("English") << 0x0409 << false;
    }

    void gridColumnsMakeRoomForHeaders() {
        QFETCH(int, language);
        QFETCH(bool, widened);
        UseLanguage(static_cast<LANGID>(language));
        const auto form = OpenForm();
        const StringGrid& grid = *form->StringGrid1;
        // Column widths before any widening; blocks that are not widened must keep them exactly.
        const int startWidths[5] = {42, 232, 78, 70, 69};
        int total = 0;
        for (int c = 0; c < 5; ++c) {
            total += grid.ColWidth(c);
            // The header text's own width; the cell paints it 6 pixels in.
            const int header = grid.TextWidth(grid.Cell(c, 0));
            // Every column must at least hold its header plus the 6-pixel inset.
            QVERIFY(grid.ColWidth(c) >= header + 6);
            if (!widened) {
                QCOMPARE(grid.ColWidth(c), startWidths[c]);
            } else if (c >= 2) {
                // Only columns 2 to 4 are bounded, from their start width up to header plus 70;
                // columns 0 and 1 just have to fit their headers.
                QVERIFY(grid.ColWidth(c) >= startWidths[c] && grid.ColWidth(c) <= header + 70);
            }
        }
        if (widened) {
            // The inner width less both frames and the vertical scroll bar's hint. A 600-wide grid
            // with a 1-pixel frame and a 15-pixel bar leaves 583.
            const int room =
                grid.width() - 2 * grid.frameWidth() - grid.verticalScrollBar()->sizeHint().width();
            QCOMPARE(total, room);
        }
    }

    void questionsAndMessages() {
        const auto form = OpenForm();
        // Each kind of dialog carries its own sign.
        const auto sign = [&form](artwork::Id id) {
            return toolbox::CachedPicture(id, form->devicePixelRatioF()).toImage();
        };
        {
            DialogWatcher yes(0);
            // Kind 2 is a Yes/No question; with the watcher given 0 the call returns true, with 1
            // it returns false. Title, content and text come from the English block: id 15 maps to
            // 30015.
            QVERIFY(form->ShowMessageDialog(form->Text(15), 15, 2, "", ""));
            QCOMPARE(yes.Seen().size(), std::size_t{1});
            const SeenDialog& seen = yes.Seen().front();
            QCOMPARE(seen.Name, QStringLiteral("tdQuestion"));
            QCOMPARE(seen.Buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
            QCOMPARE(seen.Title, Loaded(30035));
            QCOMPARE(seen.Content, Loaded(30036));
            QCOMPARE(seen.Text, Loaded(30015));
            QCOMPARE(seen.Icon, sign(artwork::Id::QuestionIcon));
        }
        {
            DialogWatcher no(1);
            QVERIFY(!form->ShowMessageDialog(form->Text(15), 15, 2, "", ""));
        }
        {
            DialogWatcher first(0);
            QVERIFY(form->ShowMessageDialog(form->Text(42), 42, 2, form->Text(14), form->Text(51)));
            // Non-empty captions replace Yes and No. Text(14) and Text(51) show strings 30014 and
            // 30051.
            QCOMPARE(first.Seen().front().Buttons, (QStringList{Loaded(30014), Loaded(30051)}));
        }
        {
            // Closing the question without a button is a no.
            QTimer::singleShot(20, [] {
                // Closes whatever modal dialog is up after 20 ms, without pressing a button.
                if (QWidget* dialog = QApplication::activeModalWidget()) {
                    dialog->close();
                }
            });
            QVERIFY(!form->ShowMessageDialog(form->Text(42), 42, 2, form->Text(14), form->Text(51)));
        }
        {
            DialogWatcher ok(0);
            // Kind 1 (information) and kind 3 (error) return false even when their only button is
            // pressed.
            QVERIFY(!form->ShowMessageDialog(form->Text(16), 16, 1, "", ""));
            QVERIFY(!form->ShowMessageDialog(form->Text(17), 17, 3, "", ""));
            QCOMPARE(ok.Seen().size(), std::size_t{2});
            QCOMPARE(ok.Seen()[0].Name, QStringLiteral("tdInfo"));
            QCOMPARE(ok.Seen()[0].Title, Loaded(30037));
            QCOMPARE(ok.Seen()[0].Buttons, QStringList{QStringLiteral("OK")});
            QCOMPARE(ok.Seen()[0].Icon, sign(artwork::Id::InformationIcon));
            QCOMPARE(ok.Seen()[1].Name, QStringLiteral("tdError"));
            QCOMPARE(ok.Seen()[1].Content, Loaded(30040));
            QCOMPARE(ok.Seen()[1].Icon, sign(artwork::Id::ErrorIcon));
            // Makes sure that the information, error and question icons are all different.
            QVERIFY(ok.Seen()[0].Icon != ok.Seen()[1].Icon &&
                    ok.Seen()[0].Icon != sign(artwork::Id::QuestionIcon));
            // A kind the routine does not know shows nothing.
            QVERIFY(!form->ShowMessageDialog("text", 1, 5, "", ""));
            // The watcher's count stays at 2, so an unknown kind shows no dialog at all.
            QCOMPARE(ok.Seen().size(), std::size_t{2});
        }
    }
};

namespace {
// Registers the class during static initialisation; the flag itself is not read.
const bool registered = toolboxtest::Register<LanguageTest>();
}

#include "LanguageTest.moc"
