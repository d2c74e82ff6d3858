#include "program/command_line_options.h"

#include "platform/build_settings.h"

#include <algorithm>
#include <utility>

namespace corvana {

namespace {

const QString kLogSwitch = QStringLiteral("/log");

// A lone "-" counts as an option and an empty string does not; "/log" is none either, so both
// parsers test for it by name.
bool IsOption(const QString& argument) {
    return argument.startsWith(u'-');
}

CommandLineOptions WrongUse(QString problem) {
    return {
        .mode = RunMode::WrongUse, .logging = false, .problem = std::move(problem), .text = false};
}

const QString kHelp = QStringLiteral("--help");
const QString kCheck = QStringLiteral("--check");
const QString kUpdate = QStringLiteral("--update");
const QString kStatus = QStringLiteral("--status");
const QString kText = QStringLiteral("--text");
const QString kRollback = QStringLiteral("--rollback");
const QString kSelfTest = QString::fromLatin1(kSelfTestOption);

CommandLineOptions WindowOptions(const QStringList& arguments) {
    const auto wrong = std::find_if(arguments.begin(), arguments.end(), IsOption);
    if (wrong != arguments.end()) {
        return WrongUse(QStringLiteral("unknown option ") + *wrong);
    }
    return {.mode = RunMode::Window,
            .logging = !arguments.isEmpty() && arguments.front() == kLogSwitch,
            .problem = {},
            .text = false};
}

}  // namespace

QString FirstNonGuiOption(const QStringList& arguments) {
    // Qt's documented options of QGuiApplication and QApplication, taken with one dash or two.
    static const QStringList kGuiOptions = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("reverse"),
        QStringLiteral("session"),
        QStringLiteral("display"),
        QStringLiteral("geometry"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
        QStringLiteral("widgetcount"),
        QStringLiteral("qmljsdebugger"),
        QStringLiteral("nograb"),
        QStringLiteral("dograb"),
        QStringLiteral("sync"),
        QStringLiteral("name"),
        QStringLiteral("title"),
        QStringLiteral("visual"),
        QStringLiteral("ncols"),
        QStringLiteral("cmap"),
        QStringLiteral("fn"),
        QStringLiteral("font"),
        QStringLiteral("bg"),
        QStringLiteral("background"),
        QStringLiteral("fg"),
        QStringLiteral("foreground"),
        QStringLiteral("btn"),
        QStringLiteral("button"),
    };
    for (const QString& argument : arguments) {
        if (!IsOption(argument)) {
            continue;
        }
        // "-style=fusion" and "--style=fusion" both reduce to "style": the dashes go first, then
        // everything from the first "=". The comparison that follows respects letter case.
        QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
        name = name.section(u'=', 0, 0);
        if (!kGuiOptions.contains(name)) {
            return argument;
        }
    }
    return {};
}

bool AsksForCommandLineMode(const QStringList& arguments) {
    return arguments.contains(kCheck) || arguments.contains(kUpdate) || arguments.contains(kHelp) ||
           arguments.contains(kStatus) || arguments.contains(kRollback) ||
           arguments.contains(kSelfTest);
}

CommandLineOptions ParseCommandLine(const QStringList& arguments) {
    if (!AsksForCommandLineMode(arguments)) {
        return WindowOptions(arguments);
    }
    // Alone, so that an older or other program never takes it for something else.
    if (arguments.contains(kSelfTest)) {
        return arguments.size() == 1
                   ? CommandLineOptions{.mode = RunMode::SelfTest,
                                        .logging = false,
                                        .problem = {},
                                        .text = false}
                   : WrongUse(QStringLiteral("--self-test takes no other argument"));
    }
    CommandLineOptions options;
    bool help = false;
    QString modeOption;  // the first of --check, --update, --status and --rollback
    for (const QString& argument : arguments) {
        if (argument == kLogSwitch) {
            options.logging = true;
        } else if (argument == kHelp) {
            help = true;
        } else if (argument == kCheck || argument == kUpdate || argument == kStatus ||
                   argument == kRollback) {
            const RunMode mode = argument == kCheck    ? RunMode::Check
                                 : argument == kUpdate ? RunMode::Update
                                 : argument == kStatus ? RunMode::Status
                                                       : RunMode::Rollback;
            if (options.mode != RunMode::Window && options.mode != mode) {
                const auto either = [](RunMode m) {
                    return m == RunMode::Check || m == RunMode::Update;
                };
                const bool checkAndUpdate = either(mode) && either(options.mode);
                return WrongUse(
                    checkAndUpdate
                        ? QStringLiteral("--check and --update exclude each other")
                        : QStringLiteral("%1 and %2 exclude each other").arg(modeOption, argument));
            }
            options.mode = mode;
            modeOption = argument;
        } else if (argument == kText) {
            options.text = true;
        } else if (IsOption(argument)) {
            return WrongUse(QStringLiteral("unknown option ") + argument);
        } else {
            return WrongUse(QStringLiteral("unexpected argument ") + argument);
        }
    }
    if (help) {
        options.mode = RunMode::Help;
    } else if (options.text && options.mode != RunMode::Status) {
        return WrongUse(QStringLiteral("--text goes with --status only"));
    }
    return options;
}

QString SelfTestAnswer() {
    return QStringLiteral("Corvana_version_check6 %1\n").arg(CheckerVersion());
}

QString UsageText(const QString& programName) {
    return QStringLiteral(
               "usage: %1 [/log]            the window: check, download, install\n"
               "       %1 --check [/log]    print what is out of date, change nothing\n"
               "                            (exit 0 nothing, 100 something, 1 failed)\n"
               "       %1 --update [/log]   download and install it without a window\n"
               "                            (exit 0 up to date afterwards, 1 not)\n"
               "       %1 --status [--text] the installation's state as one JSON line\n"
               "                            (--text: for a person); changes nothing\n"
               "       %1 --rollback [/log] put back the files the last Install replaced and\n"
               "                            skip its release (exit 1: nothing to undo)\n"
               "       %1 --help            this text\n"
               "       %1 --self-test       print the checker's name and version, exit 0\n"
               "/log writes the run log (the program's path with \".log\") in either mode;\n"
               "a wrong option exits 2.\n")
        .arg(programName);
}

}  // namespace corvana
