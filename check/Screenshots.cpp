// Draws the check program's dialog with each of its three messages into PNG files, each on a simulated
// machine of its own: halvorin_message28.png (the maker's drive, connected), halvorin_message31.png (the
// maker's drive, no connection) and halvorin_message32.png (only a disk of another maker).
// Usage: halvorin_screenshots [output folder]   (default: ./screenshots)
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "check/fmHalvorin.h"
#include "platform/Clock.h"
#include "platform/Framework.h"
#include "platform/Machine.h"
#include "platform/Shell.h"
#include "resources/art/Artwork.h"
#include "sim/MachineDescription.h"
#include "sim/SimMachine.h"

namespace {

struct Scene {
    const char* file;
    bool makersDrive;
    bool connected;
};

constexpr Scene kScenes[] = {
    {"halvorin_message28.png", true, true},
    {"halvorin_message31.png", true, false},
    {"halvorin_message32.png", false, true},
};

nlohmann::json SceneMachine(const Scene& scene, const std::filesystem::path& stateFolder) {
    nlohmann::json description = sim::DefaultMachineDescription();
    if (!scene.makersDrive) {
        // The built-in machine's second disk alone, carrying C:.
        const nlohmann::json other = description["disks"][1];
        description["disks"] = nlohmann::json::array({other});
        description["volumes"] = nlohmann::json::array({{{"letter", "C"}, {"disk", 0}}});
    }
    description["network"] = {{"connected", scene.connected}};
    description["state_folder"] = stateFolder.string();
    return description;
}

bool Draw(const Scene& scene, const QTemporaryDir& work, const QDir& output) {
    const std::filesystem::path folder = std::filesystem::path(work.path().toStdString()) / scene.file;
    platform::InstallMachine(sim::SimMachine::FromDescription(SceneMachine(scene, folder / "state")));
    std::filesystem::create_directories(folder / "app");
    // The program's device log goes beside it; keep it away from the real programs' shared one.
    platform::OverrideExecutableFolder((folder / "app").string());

    bool saved = false;
    {
        TMainForm form;
        form.show();
        QCoreApplication::processEvents();
        saved = form.grab().save(output.filePath(QString::fromLatin1(scene.file)), "PNG");
    }
    platform::CloseAllHandles();
    platform::InstallMachine(nullptr);
    if (!saved) {
        std::fprintf(stderr, "halvorin_screenshots: cannot write %s\n", scene.file);
    }
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    platform::UseVirtualClock(true);
    sim::UseSimulatedMachine();
    platform::SetShellOpensPerformed(false);
    QApplication application(argc, argv);
    application.setStyleSheet(artwork::StyleSheet());

    const QString target = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir output(target);
    if (!output.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "halvorin_screenshots: cannot create %s\n", target.toLocal8Bit().constData());
        return 1;
    }
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "halvorin_screenshots: no temporary folder\n");
        return 1;
    }

    bool ok = true;
    for (const Scene& scene : kScenes) {
        ok = Draw(scene, work, output) && ok;
    }
    platform::OverrideExecutableFolder("");
    return ok ? 0 : 1;
}
