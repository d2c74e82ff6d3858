#pragma once

// What the window needs to run Install offscreen in a bench driver: boxes answered Yes, no
// folder picker, the machine's services with the program file placed in the installation.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/folder_picker.h"
#include "platform/linux_system_services.h"
#include "program/catalogue_table.h"
#include "program/update_table.h"
#include "program/window/corvan_version_checkerU_new.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <optional>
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

class NoPicker final : public FolderPicker {
public:
    std::optional<QString> pickFolder(const QString&, const QString&) override { return {}; }
};

// The machine's services with the program file placed in the installation; starts nothing.
class BenchSystem final : public SystemServices {
public:
    BenchSystem(QString programFile, QString documents)
        : programFile_(std::move(programFile)), documents_(std::move(documents)) {}
    QString documentsFolder() const override { return documents_; }
    QString programFilePath() const override { return programFile_; }
    QString proxyText() const override { return {}; }
    bool isOnNetworkFileSystem(const QString& path) const override {
        return real_.isOnNetworkFileSystem(path);
    }
    int storageBusTypeOf(const QString& path) const override {
        return real_.storageBusTypeOf(path);
    }
    bool startProgram(const QString&, const QString&, const QString&, bool) override {
        return false;
    }
    int dialUpConnectionCount() const override { return 0; }
    bool routeExists(const QString&) const override { return false; }

private:
    LinuxSystemServices real_;
    QString programFile_;
    QString documents_;
};

// The window with those services, ready once created() holds; the table is left empty.
struct BenchWindow {
    BenchWindow(const QString& programFile, const QString& documents)
        : system(programFile, documents),
          window(CheckerEnvironment{dialogs, picker, system, clock, CurrentBuildSettings(),
                                    QStringList()}) {
        if (window.created()) {
            ResetUpdateTable(window.updateTable());
        }
    }
    YesDialogs dialogs;
    NoPicker picker;
    BenchSystem system;
    const SystemClock clock;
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
