#pragma once

// What the window needs to run Install offscreen in a bench driver: boxes answered Yes and the
// tests' doubles, the program file placed in the installation, the drive as the machine has it.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/linux_system_services.h"
#include "program/catalogue_table.h"
#include "program/update_table.h"
#include "program/window/corvan_version_checkerU_new.h"
#include "support/fake_folder_picker.h"
#include "support/fake_system_services.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

namespace corvana::bench {

// Says why the driver gave up, under its own name; returns the exit code for main.
inline int Fail(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                 qUtf8Printable(message));
    return 1;
}

// Answers Yes and counts every box.
class YesDialogs final : public Dialogs {
public:
    void showMessage(const QString& text) override { boxes << text; }
    DialogButton messageDlg(const QString& text, DialogType, DialogButtons) override {
        boxes << text;
        return DialogButton::Yes;
    }
    QStringList boxes;
};

// The window's doubles, set before the window is made from them. The drive questions are
// only asked of the program file, so the machine's answers for it are taken once here.
struct BenchDoubles {
    BenchDoubles(const QString& programFile, const QString& documents) {
        const LinuxSystemServices machine;
        system.programFile = programFile;
        system.documents = documents;
        system.onNetwork = machine.isOnNetworkFileSystem(programFile);
        system.busType = machine.storageBusTypeOf(programFile);
        system.startAccepted = false;  // starts nothing
    }
    YesDialogs dialogs;
    testing::FakeFolderPicker picker;  // cancels
    testing::FakeSystemServices system;
    const SystemClock clock;
};

// The window with those doubles, ready once created() holds; the table is left empty.
struct BenchWindow : BenchDoubles {
    BenchWindow(const QString& programFile, const QString& documents)
        : BenchDoubles(programFile, documents),
          window(CheckerEnvironment{dialogs, picker, system, clock, CurrentBuildSettings(),
                                    QStringList()}) {
        if (window.created()) {
            ResetUpdateTable(window.updateTable());
        }
    }
    TFormCVVersionChecker window;
};

struct InstallRun {
    double seconds = 0;
    int installed = 0;  // rows marked "new" afterwards
};

// Enables and presses Install as after all downloads; its wall time and the files it installed.
inline InstallRun TimedInstall(TFormCVVersionChecker& window) {
    auto* install = window.findChild<QAbstractButton*>(QStringLiteral("ButtonInstall"));
    install->setEnabled(true);
    QElapsedTimer timer;
    timer.start();
    install->click();
    InstallRun run{.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9};
    const UpdateTable& table = window.updateTable();
    for (int row = 1; row < table.gridRowCount(); ++row) {
        run.installed += table.cell(ColMark, row) == QString::fromUtf16(MarkNew) ? 1 : 0;
    }
    return run;
}

}  // namespace corvana::bench
