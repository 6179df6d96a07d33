// The tray menu's auto-start switch: it writes the program's path under the user's Run key, reads it
// back and deletes it; a value present at start-up marks the item and sends the toolbox to the tray.
#include <QAction>
#include <QMenu>
#include <QTest>

#include "ToolboxTest.h"
#include "support/TestMachine.h"
#include "toolbox/MainForm.h"

using namespace toolboxtest;
using nlohmann::json;

namespace {

const std::string kRunKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

sim::SimMachine& UseRunKey(const json& values = json::object()) {
    json description = test::DefaultDescription();
    description["registry"] = {{kRunKey, values}};
    return test::InstallMachine(description);
}

std::string ProgramPath() {
    char path[4096] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

} // namespace

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("Tray")); }
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    void switchWritesReadsBackAndDeletes() {
        sim::SimMachine& machine = UseRunKey();
        const auto form = OpenForm();
        QCOMPARE(TfrmMainForm::ImageIndex(form->pmCancel), -1);
        QVERIFY(!form->StartMinimised);

        form->pmCancel->trigger();
        QCOMPARE(TfrmMainForm::ImageIndex(form->pmCancel), 1);
        QCOMPARE(machine.RegistryValue(kRunKey, "Quorvane"), std::optional<std::string>(ProgramPath()));

        form->pmCancel->trigger();
        QCOMPARE(TfrmMainForm::ImageIndex(form->pmCancel), -1);
        QCOMPARE(machine.RegistryValue(kRunKey, "Quorvane"), std::optional<std::string>());
        const auto changes = machine.RegistryChanges();
        QCOMPARE(changes.size(), std::size_t{2});
        QVERIFY(changes[0].value.has_value());
        QVERIFY(!changes[1].value.has_value());
    }

    // The program was moved since: the old value still counts at start-up; switching off deletes it and
    // switching on writes the current path.
    void valueAtStartUpSendsTheToolboxToTheTray() {
        sim::SimMachine& machine = UseRunKey({{"Quorvane", "C:\\Old Place\\Ondravex.exe"}});
        const auto form = OpenForm();
        QCOMPARE(TfrmMainForm::ImageIndex(form->pmCancel), 1);
        QVERIFY(form->StartMinimised);
        QTRY_VERIFY(!form->isVisible() || form->isMinimized());

        // Brought back, it stays.
        form->RestoreApp();
        form->FormActivate();
        QTest::qWait(20);
        QVERIFY(form->isVisible() && !form->isMinimized());

        form->pmCancel->trigger();
        QCOMPARE(machine.RegistryValue(kRunKey, "Quorvane"), std::optional<std::string>());
        form->pmCancel->trigger();
        QCOMPARE(machine.RegistryValue(kRunKey, "Quorvane"), std::optional<std::string>(ProgramPath()));
    }

    void menuTextsAndItems() {
        const auto form = OpenForm();
        const QList<QAction*> items = form->PopupMenu1->actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0], form->pmCancel);
        QCOMPARE(items[1], form->FWUpdate1);
        QCOMPARE(items[2], form->CloseQuorvane1);
        QCOMPARE(form->CloseQuorvane1->text(), QStringLiteral("Close Quorvane"));
        QCOMPARE(form->FWUpdate1->text(), QStringLiteral("Firmware Update"));
    }
};

namespace {
const bool registered = toolboxtest::Register<TrayTest>();
}

#include "TrayTest.moc"
