// Ondravex: one toolbox per user session. A second start wakes the running one (which may sit in the
// tray) and ends; the first creates its three forms and runs until the main form closes.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

#include "platform/Clock.h"
#include "platform/Framework.h"
#include "platform/Shell.h"
#include "resources/art/Artwork.h"
#include "resources/art/MessageBox.h"
#include "sim/SimMachine.h"
#include "toolbox/MainForm.h"
#include "toolbox/SingleInstance.h"
#include "toolbox/fmArabMsg.h"
#include "toolbox/fmSSDSplash.h"

namespace {

// The layer's message boxes (the disk device's own errors, a machine description that cannot be used) in
// the program's skin.
int ShowLayerMessageBox(HWND, const std::string& text, const std::string& caption, UINT type) {
    artwork::ShowMessageBox(
        QString::fromStdString(caption), QString::fromStdString(text),
        (type & MB_ICONERROR) == MB_ICONERROR
            ? QMessageBox::Critical
            : ((type & MB_ICONWARNING) == MB_ICONWARNING ? QMessageBox::Warning : QMessageBox::Information),
        false);
    return IDOK;
}

} // namespace

int main(int argc, char** argv) {
    // Without a display the window system would end the program with its own abort text.
    if (!platform::DesktopSessionPresent()) {
        std::fputs(platform::NoDesktopSessionText(argv[0]).c_str(), stderr);
        return 1;
    }
    QApplication application(argc, argv);
    sim::UseSimulatedMachine();
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(QStringLiteral("Quorvane"));
    if (!instance.Acquire()) {
        instance.WakeRunning();
        return 0;
    }

    application.setStyleSheet(artwork::StyleSheet());
    application.setWindowIcon(artwork::ApplicationIcon());
    platform::SetMessageBoxHook(ShowLayerMessageBox);
    if (!platform::StartMachine("Quorvane")) {
        return 1;
    }
    // The library's waits keep the window alive.
    platform::InstallPumpHook([] { QCoreApplication::processEvents(); });

    try {
        frmMainForm = new TfrmMainForm();
        SSDSplash = new TSSDSplash(frmMainForm);
        ArabMsg = new TArabMsg(frmMainForm);
        instance.Listen([] {
            if (frmMainForm != nullptr) {
                frmMainForm->Button1Click();
                frmMainForm->raise();
                frmMainForm->activateWindow();
            }
        });
        QObject::connect(frmMainForm, &TfrmMainForm::ApplicationEnding, &application, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        if (!frmMainForm->TerminateRequested()) {
            frmMainForm->show();
            application.exec();
        }
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QStringLiteral("Quorvane"), QString::fromLocal8Bit(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Quorvane"), QString());
    }
    platform::RemovePumpHook();
    delete frmMainForm;
    return 0;
}
