#pragma once

// What the engine needs to run Install in a bench driver, without a window: boxes answered Yes
// and the tests' doubles, the program file placed in the installation, the drive as the machine
// has it.
#include "local_installation/user_and_system_utils.h"
#include "platform/build_settings.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/linux_system_services.h"
#include "program/connect/update_table.h"
#include "program/update_engine.h"
#include "support/fake_system_services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <utility>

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

// The engine's doubles, set before the engine is made from them. The drive questions are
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
    testing::FakeSystemServices system;
    const SystemClock clock;
};

// The engine over those doubles (with settings), set up as the window's start-up does; the
// table is reset.
struct BenchEngine : BenchDoubles {
    BenchEngine(const QString& programFile, const QString& documents,
                BuildSettings settings = CurrentBuildSettings())
        : BenchDoubles(programFile, documents),
          engine(EngineEnvironment{dialogs, system, clock, std::move(settings)}) {
        engine.setUp(ProgramFolder(system), DefaultDocsFolder(system), false);
        engine.table().reset();
    }
    UpdateEngine engine;
};

struct InstallRun {
    double seconds = 0;
    int installed = 0;  // rows marked "new" afterwards
};

// Runs the engine's Install as after all downloads; its wall time and the files it installed.
inline InstallRun TimedInstall(UpdateEngine& engine) {
    QElapsedTimer timer;
    timer.start();
    engine.install();
    InstallRun run{.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9};
    const UpdateTable& table = engine.table();
    for (int row = 1; row < table.gridRowCount(); ++row) {
        run.installed += table.row(row).mark == RowMark::New ? 1 : 0;
    }
    return run;
}

}  // namespace corvana::bench
