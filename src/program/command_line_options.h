#pragma once

#include <QString>
#include <QStringList>

namespace corvana {

// Exit codes of the unattended mode (--check as dnf check-update has them).
inline constexpr int kExitUpToDate = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitWrongUse = 2;
inline constexpr int kExitUpdatesAvailable = 100;

enum class RunMode { Window, Check, Update, Status, Rollback, Help, SelfTest, WrongUse };

// What the command line asks for.
struct CommandLineOptions {
    RunMode mode = RunMode::Window;
    bool logging = false;  // the run log is written
    QString problem;       // what is wrong, for WrongUse
    bool text = false;     // --status for a person rather than as JSON
};

// The option that a start runs a new copy with before it puts it in place.
inline constexpr char kSelfTestOption[] = "--self-test";

// True when the arguments (after the program name) ask for --check, --update, --help or
// --self-test: the modes that load no GUI.
bool AsksForCommandLineMode(const QStringList& arguments);

// The arguments after the program name (the GUI's own options already taken out for the window).
// With --check, --update, --status or --help, every argument must be one of those or /log
// (wherever it stands), --text only with --status, and the three modes exclude each other.
// Otherwise it is the window, whose run log is on when the first argument is exactly "/log"; other
// arguments are left alone, except that one starting with "-" is a wrong option.
CommandLineOptions ParseCommandLine(const QStringList& arguments);

// The first argument that starts with "-" and is no option of Qt's GUI (-platform, -display,
// -style, ...): a wrong option that is said before the GUI is loaded, so that it is said without a
// display too; empty when there is none.
QString FirstNonGuiOption(const QStringList& arguments);

// The self-test's answer, a line: "Corvana_version_check6 VERSION".
QString SelfTestAnswer();

// The usage text, ending with a line break; programName is how the program was called.
QString UsageText(const QString& programName);

}  // namespace corvana
