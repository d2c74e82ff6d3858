// Program entry: what an earlier run left finished first, then real services, the download
// record, the window and the message loop.
#include "archives/install_recovery.h"
#include "list_files/standard_stringlists.h"
#include "local_installation/user_and_system_utils.h"
#include "platform/build_settings.h"
#include "platform/clock.h"
#include "platform/linux_system_services.h"
#include "platform/open_file_limit.h"
#include "platform/process_image.h"
#include "platform_gui/qt_dialogs.h"
#include "platform_gui/qt_folder_picker.h"
#include "program/handler_guard.h"
#include "program/run_log.h"
#include "program/self_update.h"
#include "program/window/corvan_version_checkerU_new.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Before anything else reads or writes the installation: an Install that a kill cut short is
// finished or undone, then a new copy of the checker that it left in "temp" takes over.
void FinishEarlierRun(int argc, char* argv[]) {
    const QString programFile = corvana::process::RunningProgramFile();
    if (programFile.isEmpty()) {
        return;
    }
    const corvana::RecoveryOutcome recovery =
        corvana::RecoverInstallation(QFileInfo(programFile).absolutePath());
    for (const QString& problem : recovery.problems) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    }
    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QByteArray(argv[i]));
    }
    const bool logging = argc > 1 && std::strcmp(argv[1], "/log") == 0;
    corvana::RunNewCopyIfWaiting(programFile, arguments,
                                 corvana::RunLog(logging, corvana::RunLogPathFor(programFile)));
}

}  // namespace

int main(int argc, char* argv[]) {
    FinishEarlierRun(argc, argv);
    // Thousands of archives may download side by side, a socket and a file each.
    corvana::RaiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvana_version_check6"));
    // Wayland desktops match the window to its menu entry, and so to its icon, by this name.
    QApplication::setDesktopFileName(QStringLiteral("corvana-version-check6"));

    corvana::LinuxSystemServices system;
    corvana::QtDialogs dialogs(QApplication::applicationName());
    corvana::QtFolderPicker folders;
    const corvana::SystemClock clock;

    std::unique_ptr<corvana::TDownLoadsList> record;
    corvana::RunGuarded(
        dialogs, [&] { record = corvana::CreateDownloadRecord(corvana::ProgramFolder(system)); });

    int status = 1;
    {
        corvana::TFormCVVersionChecker window(corvana::CheckerEnvironment{
            dialogs, folders, system, clock, corvana::CurrentBuildSettings(),
            QApplication::arguments().mid(1)});
        dialogs.setOwner(&window);
        folders.setOwner(&window);
        // Without its folders the window is of no use: FormCreate has shown why.
        if (window.created()) {
            window.show();
            // The first activation connects; without a window manager nobody else activates it.
            window.activateWindow();
            status = QApplication::exec();
        }
        dialogs.setOwner(nullptr);  // the shutdown message outlives the window's use
    }

    if (record) {
        corvana::RunGuarded(dialogs, [&] { corvana::SaveDownloadRecordIfModified(*record); });
    }
    return status;
}
