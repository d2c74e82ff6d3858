// Program entry: real services, the download record, the window and the message loop.
#include "list_files/standard_stringlists.h"
#include "local_installation/user_and_system_utils.h"
#include "platform/build_settings.h"
#include "platform/clock.h"
#include "platform/linux_system_services.h"
#include "platform_gui/qt_dialogs.h"
#include "platform_gui/qt_folder_picker.h"
#include "program/handler_guard.h"
#include "program/window/corvan_version_checkerU_new.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[]) {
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
