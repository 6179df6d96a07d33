// Halvorin: the drive check program. It takes no command line of its own and returns nothing to the
// program that started it.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QMessageBox>

#include "check/fmHalvorin.h"
#include "platform/Clock.h"
#include "platform/Framework.h"
#include "platform/Shell.h"
#include "resources/art/Artwork.h"
#include "resources/art/MessageBox.h"
#include "sim/SimMachine.h"

namespace {

int ShowMessageBox(HWND, const std::string& text, const std::string& caption, UINT type) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
        case MB_ICONERROR:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONWARNING:
            icon = QMessageBox::Warning;
            break;
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        default:
            break;
    }
    artwork::ShowMessageBox(QString::fromStdString(caption), QString::fromStdString(text), icon, true);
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
    application.setApplicationName(QStringLiteral("Halvorin"));
    application.setWindowIcon(artwork::ApplicationIcon());
    application.setStyleSheet(artwork::StyleSheet());
    platform::SetMessageBoxHook(ShowMessageBox);
    if (!platform::StartMachine("Halvorin")) {
        return 1;
    }
    // The library's waits (open retries while a drive is slow) keep the program responsive.
    platform::InstallPumpHook([] { QCoreApplication::processEvents(); });

    std::unique_ptr<TMainForm> form;
    try {
        form = std::make_unique<TMainForm>();
        form->show();
        application.exec();
    } catch (...) {
        ShowException(std::current_exception());
    }
    platform::RemovePumpHook();
    return 0;
}
