// Every text of every language block fits the control that shows it: each page of the main form in each
// block is walked, the scan page again while a scan runs, and every text shown is measured with its own
// font's metrics. The program runs this again at twice the scale (see CMakeLists.txt).
#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <set>

#include "ToolboxTest.h"
#include "resources/StringTable.h"
#include "support/TestMachine.h"
#include "toolbox/ClickLabel.h"
#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"
#include "toolbox/StringGrid.h"

using namespace toolboxtest;

namespace {

bool ShowsText(const QLabel* label) {
    return label->isVisible() && !label->text().isEmpty() && label->pixmap().isNull();
}

// Where a label's text lies in its own coordinates, and whether all of it lies within the label.
QRect TextRect(const QLabel* label, bool* fits) {
    const QFontMetrics metrics = label->fontMetrics();
    const int align = static_cast<int>(label->alignment());
    QSize used;
    if (label->wordWrap()) {
        used =
            metrics
                .boundingRect(QRect(0, 0, label->width(), 1 << 20), align | Qt::TextWordWrap, label->text())
                .size();
    } else {
        used = QSize(metrics.horizontalAdvance(label->text()), metrics.height());
    }
    *fits = used.width() <= label->width() && used.height() <= label->height();
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), used, label->rect());
}

QString Describe(const QLabel* label) {
    return QStringLiteral("%1 \"%2\" (%3 x %4)")
        .arg(label->objectName(), label->text())
        .arg(label->width())
        .arg(label->height());
}

// The texts of one page: each within its label and its label within the page; none over another, nor
// over a picture of texts; one whose middle lies on a picture wholly on it (an action's text on its
// face).
void CheckPageTexts(QWidget* form, QWidget* page) {
    std::vector<std::pair<const QLabel*, QRect>> texts;
    std::vector<const QLabel*> pictures;
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->pixmap().isNull()) {
            pictures.push_back(label);
        }
        if (!ShowsText(label)) {
            continue;
        }
        bool fits = false;
        const QRect own = TextRect(label, &fits);
        QVERIFY2(fits, qPrintable(Describe(label) + QStringLiteral(" is too small for its text")));
        const QWidget* parent = label->parentWidget();
        QVERIFY2(parent->rect().contains(label->geometry()),
                 qPrintable(Describe(label) + QStringLiteral(" reaches beyond ") + parent->objectName()));
        texts.emplace_back(label, QRect(label->mapTo(form, own.topLeft()), own.size()));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t k = i + 1; k < texts.size(); ++k) {
            QVERIFY2(!texts[i].second.intersects(texts[k].second),
                     qPrintable(Describe(texts[i].first) + QStringLiteral(" runs into ") +
                                Describe(texts[k].first)));
        }
        for (const QLabel* picture : pictures) {
            const QRect face(picture->mapTo(form, QPoint(0, 0)), picture->size());
            if (picture->property("textPicture").toBool()) {
                QVERIFY2(!face.intersects(texts[i].second),
                         qPrintable(Describe(texts[i].first) + QStringLiteral(" lies on ") +
                                    picture->objectName()));
                continue;
            }
            if (face.contains(texts[i].second.center())) {
                QVERIFY2(face.contains(texts[i].second),
                         qPrintable(Describe(texts[i].first) + QStringLiteral(" spills over ") +
                                    picture->objectName()));
            }
        }
    }
}

void CheckTabCaptions(const TfrmMainForm& form) {
    for (const GlowButton* button : form.findChildren<GlowButton*>()) {
        // The caption's box as the button paints it.
        const QRect box = button->rect().adjusted(3, 2, -3, -7);
        const QRect used =
            button->fontMetrics().boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, button->text());
        QVERIFY2(box.contains(used),
                 qPrintable(button->objectName() + QStringLiteral(": ") + button->text()));
    }
}

void CheckGrid(const StringGrid& grid) {
    for (int c = 0; c < grid.columnCount(); ++c) {
        // A header is painted 6 pixels into its cell.
        QVERIFY2(grid.TextWidth(grid.Cell(c, 0)) + 6 <= grid.ColWidth(c), qPrintable(grid.Cell(c, 0)));
    }
    QVERIFY(grid.RowCount() > 2);
    QCOMPARE(grid.horizontalScrollBar()->maximum(), 0);
}

} // namespace

class TextFitTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("TextFit")); }
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    void walksEveryBlock() {
        std::set<unsigned> walked;
        for (const resources::BlockLanguage& block : resources::kBlockLanguages) {
            walked.insert(block.Base);
        }
        QCOMPARE(walked,
                 std::set<unsigned>(resources::kLanguageBases.begin(), resources::kLanguageBases.end()));
    }

    // The skin names, for every block's script, an installed font that writes it: no text shows as boxes.
    void skinNamesAFontForEveryScript() {
        QLabel label;
        label.ensurePolished();
        const QStringList families = label.font().families();
        for (const QFontDatabase::WritingSystem script :
             {QFontDatabase::Latin, QFontDatabase::Cyrillic, QFontDatabase::Arabic, QFontDatabase::Japanese,
              QFontDatabase::Korean, QFontDatabase::SimplifiedChinese, QFontDatabase::TraditionalChinese}) {
            const bool written =
                std::any_of(families.begin(), families.end(), [script](const QString& family) {
                    return QFontDatabase::writingSystems(family).contains(script);
                });
            QVERIFY2(written, qPrintable(QFontDatabase::writingSystemName(script)));
        }
    }

    void everyTextFitsItsControl_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("base");
        for (const resources::BlockLanguage& block : resources::kBlockLanguages) {
            QTest::newRow(block.Tag) << static_cast<int>(block.Language) << static_cast<int>(block.Base);
        }
    }

    void everyTextFitsItsControl() {
        QFETCH(int, language);
        QFETCH(int, base);
        nlohmann::json description = test::DefaultDescription();
        description["language"] = language;
        // Slow transfers keep the scan this test starts running until the form stops it.
        description["disks"][0]["access_us"] = 70000;
        description["disks"][0]["bytes_per_second"] = 0;
        test::InstallMachine(description);
        const auto form = OpenForm();
        // The block no user language selects is shown as the form shows it when told to.
        if (base == static_cast<int>(resources::kArabicBase)) {
            QCOMPARE(static_cast<int>(form->LanguageBase), static_cast<int>(resources::kEnglishBase));
            form->LanguageBase = static_cast<std::uint16_t>(base);
            form->ApplyLanguageTexts();
            form->ShowPictureTexts();
        }
        QCOMPARE(static_cast<int>(form->LanguageBase), base);

        CheckTabCaptions(*form);
        const std::pair<GlowButton*, QWidget*> pages[] = {
            {form->btnTab1, form->plTab1}, {form->btnTab2, form->plTab2}, {form->btnTab3, form->plTab3},
            {form->btnTab4, form->plTab4}, {form->btnTab5, form->plTab5}, {form->btnTab6, form->plTab6},
            {form->btnTab7, form->plTab7}};
        for (const auto& [button, page] : pages) {
            button->click();
            QCoreApplication::processEvents();
            QVERIFY(page->isVisible());
            CheckPageTexts(form.get(), page);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        CheckGrid(*form->StringGrid1);

        // The scan page with the texts a running scan brings: the action's stop text and the halves' states.
        form->btnTab6->click();
        form->lbScan->clicked();
        QCOMPARE(form->BusyState, 1);
        QCOMPARE(form->lbScanW->text(), QString::fromStdString(form->Text(51)));
        CheckPageTexts(form.get(), form->plTab6);
        QVERIFY(form->close()); // stops the scan and waits for its end
    }
};

namespace {
const bool registered = toolboxtest::Register<TextFitTest>();
}

#include "TextFitTest.moc"
