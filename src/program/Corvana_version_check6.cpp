// Program entry: the command line picks the window or the unattended mode, which loads no GUI
// and so needs no display. Either first takes the program folder's lock, then finishes what an
// earlier run left, then runs; a --check beside another checker only reads.
#include "archives/install_recovery.h"
#include "http/http_transfer.h"
#include "list_files/standard_stringlists.h"
#include "local_installation/user_and_system_utils.h"
#include "platform/build_settings.h"
#include "platform/clock.h"
#include "platform/console_dialogs.h"
#include "platform/dialogs.h"
#include "platform/linux_system_services.h"
#include "platform/metered_connection.h"
#include "platform/open_file_limit.h"
#include "platform/process_image.h"
#include "platform/terminal_line.h"
#include "platform_gui/qt_dialogs.h"
#include "platform_gui/qt_folder_picker.h"
#include "program/checker_lock.h"
#include "program/checker_setup.h"
#include "program/command_line_options.h"
#include "program/display_check.h"
#include "program/handler_guard.h"
#include "program/policy/update_policy.h"
#include "program/run_log.h"
#include "program/self_update/self_update.h"
#include "program/unattended/installation_status.h"
#include "program/unattended/rollback_run.h"
#include "program/unattended/unattended_run.h"
#include "program/window/corvan_version_checkerU_new.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

namespace {

const QString kApplicationName = QStringLiteral("Corvana_version_check6");

// Every request names this checker, its version and its face, for the maker's logs.
void NameTheClient(const char* face) {
    corvana::SetUserAgent(QByteArray("Corvana_version_check6/") + CORVANA_VERSION + " (" + face +
                          "; Linux)");
}

void Print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// --help on standard output, exit 0; a wrong use on standard error, exit 2.
int AnswerUsage(const corvana::CommandLineOptions& options, const QByteArray& argv0) {
    const QString name =
        argv0.isEmpty() ? kApplicationName : QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    if (options.mode == corvana::RunMode::Help) {
        Print(stdout, corvana::UsageText(name));
        return 0;
    }
    Print(stderr, name + QStringLiteral(": ") + options.problem + u'\n' + corvana::UsageText(name));
    return corvana::kExitWrongUse;
}

// The documents folder as the run will use it, where an interrupted Install may have left files;
// empty when it is unknown.
QString DocumentsFolderOf(const corvana::SystemServices& system) {
    try {
        return corvana::ReadCheckerSetup(system).documentsFolder;
    } catch (const std::exception&) {
        return {};
    }
}

// What the recovery did, in a line for the unattended mode; empty when nothing was found.
QString RecoveryNote(const corvana::RecoveryOutcome& recovery) {
    if (recovery.refused) {
        return QStringLiteral(
            "The start refused the install journal of an interrupted Install: nothing of it was "
            "renamed.");
    }
    if (recovery.finished) {
        return QStringLiteral(
            "The start finished an interrupted Install: its files are now in place.");
    }
    if (recovery.rolledBack) {
        return QStringLiteral(
            "The start rolled back an interrupted Install: the installation is as it was before "
            "it.");
    }
    return {};
}

// Under the lock, before anything else reads or writes the installation: an Install that a kill
// cut short is finished or undone, then a new copy of the checker that it left in "temp" takes
// over, run with the start's own arguments (the system's bytes, argv[0] first). Each thing it
// did is said to note (before a new copy takes over); a new copy that did not come up is said in
// a warning, and the old one carries on.
void FinishEarlierRun(const QList<QByteArray>& arguments, bool logging,
                      const corvana::SystemServices& system, corvana::Dialogs& dialogs,
                      const std::function<void(const QString&)>& note) {
    const QString programFile = corvana::process::RunningProgramFile();
    if (programFile.isEmpty()) {
        return;
    }
    if (qEnvironmentVariableIsSet(corvana::kSelfUpdatedVariable)) {
        note(
            QStringLiteral("The start put the checker's new copy in place; this is the new copy "
                           "running."));
    }
    const corvana::RecoveryOutcome recovery = corvana::RecoverInstallation(
        QFileInfo(programFile).absolutePath(), {DocumentsFolderOf(system)});
    for (const QString& problem : recovery.problems) {
        Print(stderr, problem + u'\n');
    }
    if (const QString said = RecoveryNote(recovery); !said.isEmpty()) {
        note(said);
    }
    const corvana::NewCopyOutcome copy = corvana::RunNewCopyIfWaiting(
        programFile, arguments, corvana::RunLog(logging, corvana::RunLogPathFor(programFile)));
    if (copy.state == corvana::NewCopyState::DidNotStart) {
        dialogs.messageDlg(copy.reason, corvana::DialogType::Warning, corvana::DialogButton::Ok);
    }
}

// One checker at a time: the folder's lock, or why not in a box (a line without a GUI).
corvana::CheckerLock ClaimFolder(const corvana::SystemServices& system, corvana::Dialogs& dialogs) {
    return corvana::ClaimProgramFolder(corvana::ProgramFolder(system), dialogs);
}

// --check or --update on Qt Core alone, every box a line on standard error.
int RunUnattended(int argc, char* argv[], const QList<QByteArray>& arguments,
                  const corvana::CommandLineOptions& options) {
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplicationName);
    NameTheClient(options.mode == corvana::RunMode::Check ? "check" : "update");
    corvana::LinuxSystemServices system;
    system.setServerUrl(corvana::CurrentBuildSettings().serverBaseUrl);
    // A terminal gets the download's progress as one live line; a log gets plain lines only.
    corvana::TerminalLine terminal(
        stderr, options.mode == corvana::RunMode::Update && corvana::IsTerminal(stderr));
    const auto printLine = [&terminal](const QString& line) { terminal.print(line); };
    corvana::ConsoleDialogs dialogs(printLine);
    const corvana::SystemClock clock;

    const QString folder = corvana::ProgramFolder(system);
    const corvana::CheckerLock lock = corvana::CheckerLock::Take(folder);
    // Beside a running checker, a check still reads; it changes nothing, not even a record.
    const bool readOnly = lock.state() == corvana::CheckerLock::State::Busy &&
                          options.mode == corvana::RunMode::Check;
    if (readOnly) {
        printLine(corvana::ReadOnlyCheckText(folder));
    } else if (!lock.mayRun()) {
        dialogs.messageDlg(corvana::CheckerLockRefusalText(lock, folder),
                           corvana::DialogType::Error, corvana::DialogButton::Ok);
        return corvana::kExitFailed;
    } else {
        FinishEarlierRun(arguments, options.logging, system, dialogs, printLine);
    }
    const corvana::UnattendedEnvironment env{
        .dialogs = dialogs,
        .system = system,
        .clock = clock,
        .settings = corvana::CurrentBuildSettings(),
        .logging = options.logging,
        .readOnly = readOnly,
        .note = printLine,
        .progress = terminal.live() ? std::function<void(const QString&)>(
                                          [&terminal](const QString& text) { terminal.draw(text); })
                                    : std::function<void(const QString&)>(),
        .metered = &corvana::ConnectionIsMetered,
    };
    if (options.mode == corvana::RunMode::Check) {
        QTextStream out(stdout);
        return corvana::RunCheck(env, out);
    }
    if (options.mode == corvana::RunMode::Rollback) {
        return corvana::RunRollback(env);
    }
    return corvana::RunUpdate(env);
}

// --status: the installation's records and the machine's policy on standard output, one JSON
// line (or lines for a person); no lock, nothing fetched or changed.
int PrintStatus(int argc, char* argv[], const corvana::CommandLineOptions& options) {
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplicationName);
    const corvana::LinuxSystemServices system;
    const corvana::InstallationStatus status =
        corvana::ReadInstallationStatus(system, corvana::CurrentBuildSettings());
    Print(stdout, options.text ? corvana::InstallationStatusText(status)
                               : QString::fromUtf8(corvana::InstallationStatusJson(status) + '\n'));
    return 0;
}

// The window; a second checker's box needs the GUI too.
int RunWindow(const QList<QByteArray>& arguments, const corvana::CommandLineOptions& options) {
    QApplication::setApplicationName(kApplicationName);
    NameTheClient("window");
    // Wayland desktops match the window to its menu entry, and so to its icon, by this name.
    QApplication::setDesktopFileName(QStringLiteral("corvana-version-check6"));

    corvana::LinuxSystemServices system;
    system.setServerUrl(corvana::CurrentBuildSettings().serverBaseUrl);
    corvana::QtDialogs dialogs(QApplication::applicationName());
    corvana::QtFolderPicker folders;
    const corvana::SystemClock clock;

    const corvana::CheckerLock lock = ClaimFolder(system, dialogs);
    if (!lock.mayRun()) {
        return corvana::kExitFailed;  // no window, no download record
    }
    FinishEarlierRun(arguments, options.logging, system, dialogs, [](const QString&) {});

    std::unique_ptr<corvana::TDownLoadsList> record;
    corvana::RunGuarded(
        dialogs, [&] { record = corvana::CreateDownloadRecord(corvana::ProgramFolder(system)); });

    // The machine's policy names a mirror and may turn updates off; a person's Connect still works.
    const corvana::BuildSettings built = corvana::CurrentBuildSettings();
    const corvana::UpdatePolicy policy = corvana::ReadUpdatePolicy(built.updatePolicyPath);
    int status = 1;
    {
        corvana::TFormCVVersionChecker window(corvana::CheckerEnvironment{
            dialogs, folders, system, clock, corvana::WithPolicyServer(built, policy),
            QApplication::arguments().mid(1)});
        dialogs.setOwner(&window);
        folders.setOwner(&window);
        const QString notice = corvana::PolicyWindowNotice(policy);
        if (!notice.isEmpty()) {
            window.showStandingNotice(notice);
        }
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

}  // namespace

int main(int argc, char* argv[]) {
    // Thousands of archives may download side by side, a socket and a file each.
    corvana::RaiseOpenFileLimit();
    // As started: a new copy taking over runs with exactly these.
    QList<QByteArray> startArguments;
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        startArguments.append(QByteArray(argv[i]));
        if (i > 0) {
            arguments.append(QString::fromLocal8Bit(argv[i]));
        }
    }
    const QByteArray argv0 = startArguments.value(0);
    if (corvana::AsksForCommandLineMode(arguments)) {
        const corvana::CommandLineOptions options = corvana::ParseCommandLine(arguments);
        if (options.mode == corvana::RunMode::SelfTest) {
            // Before anything is read or changed, and with no GUI: the start that runs this
            // copy waits for exactly this line.
            Print(stdout, corvana::SelfTestAnswer());
            return 0;
        }
        if (options.mode == corvana::RunMode::Check || options.mode == corvana::RunMode::Update ||
            options.mode == corvana::RunMode::Rollback) {
            return RunUnattended(argc, argv, startArguments, options);
        }
        if (options.mode == corvana::RunMode::Status) {
            return PrintStatus(argc, argv, options);
        }
        return AnswerUsage(options, argv0);  // before anything is read or changed
    }
    // A wrong option is said before the GUI is loaded: without a display it could not start.
    if (const QString wrong = corvana::FirstNonGuiOption(arguments); !wrong.isEmpty()) {
        return AnswerUsage({.mode = corvana::RunMode::WrongUse,
                            .logging = false,
                            .problem = QStringLiteral("unknown option ") + wrong,
                            .text = false},
                           argv0);
    }
    // Qt would abort without a screen to go to; the unattended modes need none.
    if (corvana::NoDisplayForWindow(arguments, corvana::CurrentDisplayEnvironment())) {
        Print(stderr, corvana::NoDisplayText() + u'\n');
        return corvana::kExitFailed;
    }
    // The window's own options (-platform, -display, ...) are the GUI's; it takes them out.
    QApplication app(argc, argv);
    const corvana::CommandLineOptions options =
        corvana::ParseCommandLine(QApplication::arguments().mid(1));
    if (options.mode == corvana::RunMode::WrongUse) {
        return AnswerUsage(options, argv0);
    }
    return RunWindow(startArguments, options);
}
