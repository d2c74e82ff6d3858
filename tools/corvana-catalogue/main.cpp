/*
 * Starts the tool and passes control to the command named by the first argument. Version and help
 * requests are answered in main; any other word is looked up in the Commands table, and the
 * function found there gets the remaining arguments and supplies the exit code. The help texts are
 * built from the same table, so an entry added there can be run and is listed at once.
 */
#include "commands.h"

#include "http/http_transfer.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

namespace {

struct Command {
    const char* name;
    const char* usage;
    int (*run)(const Arguments&);
};

// The order here is the order in which the general help shows the commands.
constexpr Command Commands[] = {
    {"parse", ParseUsage, RunParseCommand},
    {"fingerprint", FingerprintUsage, RunFingerprintCommand},
    {"plan", PlanUsage, RunPlanCommand},
    {"make", MakeUsage, RunMakeCommand},
    {"keygen", KeygenUsage, RunKeygenCommand},
    {"sign", SignUsage, RunSignCommand},
    {"resign", ResignUsage, RunResignCommand},
    {"publish", PublishUsage, RunPublishCommand},
    {"verify", VerifyUsage, RunVerifyCommand},
};

const Command* FindCommand(const QByteArray& name) {
    for (const Command& command : Commands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

QByteArray ToolUsage() {
    QByteArray usage;
    for (const Command& command : Commands) {
        // Nothing is put between the texts, so each usage has to bring its own line ending.
        usage += command.usage;
    }
    return usage +
           "       corvana-catalogue help [COMMAND] | --help | -h | --version\n"
           "Exit codes: 0 done, 1 failed, 2 wrong use, 3 a file cannot be read or written.\n";
}

int ToolUsageError(const QString& problem) {
    // Wrong use prints the help on standard error and returns ExitUsage, unlike help that was
    // asked for, which goes through PrintUsage.
    QTextStream(stderr) << "corvana-catalogue: " << problem << '\n' << ToolUsage();
    return ExitUsage;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Has to exist before a command runs, as the event loop used by the live check depends on it.
    QCoreApplication app(argc, argv);
    // A file-size limit then fails the write, which the make undoes, instead of killing it.
    std::signal(SIGXFSZ, SIG_IGN);
    corvana::SetUserAgent("corvana-catalogue/" CORVANA_VERSION " (tool; Linux)");
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        // Arguments stay raw bytes, so a file name that is not valid UTF-8 reaches the command
        // unchanged.
        arguments.append(QByteArray(argv[i]));
    }
    // takeFirst below needs a list that is not empty.
    if (arguments.isEmpty()) {
        return ToolUsageError(QStringLiteral("no command given"));
    }
    const QByteArray first = arguments.takeFirst();
    if (first == "--version") {
        QTextStream(stdout) << "corvana-catalogue " << CORVANA_VERSION << '\n';
        return ExitDone;
    }
    if (first == "--help" || first == "-h" || first == "help") {
        if (arguments.isEmpty()) {
            // The temporary text lives until the call has returned, so the pointer stays valid
            // while it is printed.
            return PrintUsage(ToolUsage().constData());
        }
        // Help takes one command name at most; "help make plan" is refused, and the message quotes
        // "make plan".
        const Command* command = arguments.size() == 1 ? FindCommand(arguments.first()) : nullptr;
        if (command == nullptr) {
            return ToolUsageError(QStringLiteral("no help on ") +
                                  ArgumentText(arguments.join(' ')));
        }
        return PrintUsage(command->usage);
    }
    if (const Command* command = FindCommand(first)) {
        return command->run(arguments);
    }
    return ToolUsageError(QStringLiteral("unknown command ") + ArgumentText(first));
}
