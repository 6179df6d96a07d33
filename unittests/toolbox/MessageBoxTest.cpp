// The message box of the layer's texts under the skin: the reason a machine description cannot be used
// shows whole, wrapped inside the box, and can be selected.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "ToolboxTest.h"
#include "resources/art/MessageBox.h"
#include "sim/SimMachine.h"
#include "support/TestMachine.h"

using namespace toolboxtest;

namespace {

// The text a program gets for a description with a misspelt key, in a folder whose path alone is wider
// than any box.
std::string DescriptionError() {
    const std::filesystem::path folder = test::StateFolder() / "machine-descriptions-of-the-test-bench" /
                                         "two-ssds-and-a-usb-bridge-behind-a-hub";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "my-machine.json";
    std::ofstream(file) << R"({"name": "x", "disks": [{"drive": {"model": "A", "sise": 3}}]})";
    setenv("QUORVANE_MACHINE", file.c_str(), 1);
    std::string text;
    try {
        sim::CreateMachineFromEnvironment();
    } catch (const std::runtime_error& error) {
        text = error.what();
    }
    unsetenv("QUORVANE_MACHINE");
    return text;
}

} // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::BeginTestMachine(TestName("MessageBox")); }
    void cleanup() { QCOMPARE(test::EndTestMachine(), std::size_t{0}); }

    void aDescriptionErrorShowsItsWholeReason() {
        const QString text = QString::fromStdString(DescriptionError());
        QVERIFY2(text.endsWith(QStringLiteral(": disks[0].drive: unknown key \"sise\"")), qPrintable(text));

        bool seen = false;
        QTimer::singleShot(20, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            const auto closeBox = qScopeGuard([box] { box->done(0); });
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label != nullptr);
            QCOMPARE(box->windowTitle(), QStringLiteral("Quorvane"));
            QCOMPARE(label->text(), text);
            QVERIFY(label->wordWrap());
            QVERIFY(box->rect().contains(label->geometry()));
            QVERIFY(label->heightForWidth(label->width()) <= label->height());
            QVERIFY(label->textInteractionFlags().testFlags(Qt::TextSelectableByMouse |
                                                            Qt::TextSelectableByKeyboard));
            seen = true;
        });
        artwork::ShowMessageBox(QStringLiteral("Quorvane"), text, QMessageBox::Critical, false);
        QVERIFY(seen);
    }
};

namespace {
const bool registered = toolboxtest::Register<MessageBoxTest>();
}

#include "MessageBoxTest.moc"
