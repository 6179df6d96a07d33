// Draws the check program's dialog with each of its three messages into PNG files, each on a simulated
// machine of its own: halvorin_message28.png (the maker's drive, connected), halvorin_message31.png (the
// maker's drive, no connection) and halvorin_message32.png (only a disk of another maker).
// At twice the scale the names end in @2x. With --languages, the same again for each language block the
// program selects, in a folder per block named by its tag (de, ja, ...).
// Usage: halvorin_screenshots [output folder] [--languages]   (default: ./screenshots)
#include <cstdint>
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
#include "resources/StringTable.h"
#include "resources/art/Artwork.h"
#include "sim/MachineDescription.h"
#include "sim/SimMachine.h"

namespace {

struct Scene {
    const char* name;
    bool makersDrive;
    bool connected;
};

constexpr Scene kScenes[] = {
    {"halvorin_message28", true, true},
    {"halvorin_message31", true, false},
    {"halvorin_message32", false, true},
};

// language 0: the user's locale.
nlohmann::json SceneMachine(const Scene& scene, const std::filesystem::path& stateFolder,
                            std::uint16_t language) {
    nlohmann::json description = sim::DefaultMachineDescription();
    if (language != 0) {
        description["language"] = language;
    }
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

bool Draw(const Scene& scene, const QTemporaryDir& work, const QDir& output, std::uint16_t language) {
    const QString file =
        QString::fromLatin1(scene.name) +
        (qApp->devicePixelRatio() > 1.0 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
    const std::filesystem::path folder =
        std::filesystem::path(work.path().toStdString()) / (std::to_string(language) + scene.name);
    platform::InstallMachine(
        sim::SimMachine::FromDescription(SceneMachine(scene, folder / "state", language)));
    std::filesystem::create_directories(folder / "app");
    // The program's device log goes beside it; keep it away from the real programs' shared one.
    platform::OverrideExecutableFolder((folder / "app").string());

    bool saved = false;
    {
        TMainForm form;
        form.show();
        QCoreApplication::processEvents();
        saved = form.grab().save(output.filePath(file), "PNG");
    }
    platform::CloseAllHandles();
    platform::InstallMachine(nullptr);
    if (!saved) {
        std::fprintf(stderr, "halvorin_screenshots: cannot write %s\n", qPrintable(output.filePath(file)));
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
        ok = Draw(scene, work, output, 0) && ok;
    }
    if (argc > 2 && std::string(argv[2]) == "--languages") {
        for (const resources::BlockLanguage& block : resources::kBlockLanguages) {
            if (block.Base == resources::kArabicBase) {
                continue; // no language selects it
            }
            const QDir folder(output.filePath(QString::fromLatin1(block.Tag)));
            ok = folder.mkpath(QStringLiteral(".")) && ok;
            for (const Scene& scene : kScenes) {
                ok = Draw(scene, work, folder, block.Language) && ok;
            }
        }
    }
    platform::OverrideExecutableFolder("");
    return ok ? 0 : 1;
}
