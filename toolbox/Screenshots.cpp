// ondravex_screenshots FOLDER [--languages]: opens the toolbox on the simulated machine (the default one,
// or the one QUORVANE_MACHINE names) and writes a picture of every page, of a diagnostic scan and a secure
// format in each of their states, of the drive box and the tray menu, and of every other window and dialog
// into FOLDER. With --languages, every page again in each language block, in a folder per block named by
// its tag (de, ja, ...).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Shell.h"
#include "resources/StringTable.h"
#include "resources/art/Artwork.h"
#include "sim/SimMachine.h"
#include "toolbox/CircularProgress.h"
#include "toolbox/GlowButton.h"
#include "toolbox/MainForm.h"
#include "toolbox/fmArabMsg.h"
#include "toolbox/fmSSDSplash.h"

namespace {

QString folder;
int failures = 0;

void Save(QWidget* widget, const QString& name) {
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++failures;
    }
}

// Lets the needles reach their marks (one step per 10 ms) and everything repaint.
void Settle() {
    for (int i = 0; i < 250; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// Writes the dialog the form is about to open, then closes it (with the given button of a message box:
// -1 closes it without one).
void GrabNextDialog(const QString& name, int button = -1) {
    QTimer::singleShot(50, [name, button] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            Save(dialog, name);
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                if (button >= 0 && button < box->buttons().size()) {
                    box->buttons().at(button)->click();
                    return;
                }
                box->done(0);
            } else {
                dialog->close();
            }
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ondravex_screenshots FOLDER\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // Nothing of a picture run reaches outside: the companion program and pages are only recorded.
    platform::SetShellOpensPerformed(false);
    platform::UseVirtualClock(true);
    sim::UseSimulatedMachine();
    application.setStyleSheet(artwork::StyleSheet());

    const char* suffix = application.devicePixelRatio() > 1.0 ? "@2x" : "";
    const auto named = [suffix](const char* name) {
        return QString::fromLatin1(name) + QLatin1String(suffix);
    };

    auto* form = new TfrmMainForm();
    frmMainForm = form;
    SSDSplash = new TSSDSplash(form);
    ArabMsg = new TArabMsg(form);
    form->show();
    form->activateWindow();
    Settle();

    struct Page {
        GlowButton* Button;
        const char* Name;
    };
    const Page pages[] = {{form->btnTab1, "main_1_drive_status"}, {form->btnTab2, "main_2_secure_format"},
                          {form->btnTab3, "main_3_fw_update"},    {form->btnTab4, "main_4_info"},
                          {form->btnTab5, "main_5_sign_in"},      {form->btnTab6, "main_6_diagnostic_scan"},
                          {form->btnTab7, "main_7_smart_details"}};
    const auto savePages = [&](const QString& prefix) {
        for (const Page& page : pages) {
            page.Button->click();
            Settle();
            Save(form, prefix + named(page.Name));
        }
    };
    savePages(QString());

    // The diagnostic scan on the maker's drive: each half under way, then both results.
    const auto runUntil = [](const std::function<bool()>& condition) {
        while (!condition()) {
            QCoreApplication::processEvents();
            QThread::usleep(50);
        }
    };
    form->btnTab6->click();
    form->lbScanClick();
    runUntil([form] { return form->pgRead->Position() > 0 || form->BusyState != 1; });
    Save(form, named("main_6_scan_read_half"));
    runUntil(
        [form] { return (form->BusyState == 2 && form->pgWrite->Position() > 0) || form->BusyState == 0; });
    Save(form, named("main_6_scan_write_half"));
    runUntil([form] { return form->BusyState == 0; });
    Settle();
    Save(form, named("main_6_scan_done"));

    // The secure format of the maker's drive: the confirmation, the drive box while the drive is erased,
    // and the outcome.
    form->btnTab2->click();
    Settle();
    GrabNextDialog(named("main_2_format_confirm"), 0);
    form->lbFormatClick();
    Save(form, named("main_2_format_erasing"));
    QTimer outcome;
    QObject::connect(&outcome, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            outcome.stop();
            Save(box, named("main_2_format_outcome"));
            box->done(0);
        }
    });
    outcome.start(20);
    runUntil([form] { return form->BusyState == 0; });
    Settle();
    Save(form, named("main_2_format_done"));

    // The drive box open over the status page.
    form->btnTab1->click();
    form->cboDrives->showPopup();
    Settle();
    {
        QPixmap shot = form->grab();
        QWidget* list = form->cboDrives->view()->window();
        QPainter p(&shot);
        p.drawPixmap(list->mapToGlobal(QPoint(0, 0)) - form->mapToGlobal(QPoint(0, 0)), list->grab());
        p.end();
        shot.save(folder + QLatin1Char('/') + named("main_drive_box_open") + QStringLiteral(".png"));
    }
    form->cboDrives->hidePopup();

    form->PopupMenu1->popup(form->mapToGlobal(QPoint(380, 200)));
    Settle();
    Save(form->PopupMenu1, named("tray_menu"));
    form->PopupMenu1->hide();

    GrabNextDialog(named("dialog_information"));
    form->ShowMessageDialog(form->Text(12), 12, 1, "", "");
    GrabNextDialog(named("dialog_question"));
    form->ShowMessageDialog(form->Text(15), 15, 2, "", "");
    GrabNextDialog(named("dialog_question_buttons"));
    form->ShowMessageDialog(form->Text(42), 42, 2, form->Text(14), form->Text(51));
    GrabNextDialog(named("dialog_error"));
    form->ShowMessageDialog(form->Text(17), 17, 3, "", "");

    SSDSplash->show();
    Settle();
    Save(SSDSplash, named("splash"));
    SSDSplash->hide();

    // Picture messages, owned by the form as the dialog routine's are.
    int answer = 0;
    auto* question = new TArabMsg(form);
    question->ShowMessageImage(&answer, 43, 2, "", "");
    question->show();
    Settle();
    Save(question, named("picture_message_question"));
    question->hide();
    auto* information = new TArabMsg(form);
    information->ShowMessageImage(&answer, 16, 1, "", "");
    information->show();
    Settle();
    Save(information, named("picture_message_information"));
    information->hide();

    if (argc > 2 && std::string(argv[2]) == "--languages") {
        const std::uint16_t selected = form->LanguageBase;
        // The right-to-left block last: its text pictures stay once shown.
        std::vector<resources::BlockLanguage> blocks(resources::kBlockLanguages.begin(),
                                                     resources::kBlockLanguages.end());
        std::stable_partition(blocks.begin(), blocks.end(),
                              [](const auto& block) { return block.Base != resources::kArabicBase; });
        for (const resources::BlockLanguage& block : blocks) {
            const QString tag = QString::fromLatin1(block.Tag);
            QDir().mkpath(folder + QLatin1Char('/') + tag);
            form->LanguageBase = static_cast<std::uint16_t>(block.Base);
            form->ApplyLanguageTexts();
            if (block.Base == resources::kArabicBase) {
                form->ShowPictureTexts();
            }
            savePages(tag + QLatin1Char('/'));
        }
        form->LanguageBase = selected;
    }

    delete form;
    frmMainForm = nullptr;
    return failures == 0 ? 0 : 1;
}
