// plan PAGE --program DIR --documents DIR [--log]: the update decisions that Connect would take
// for a saved catalogue page and a local installation, without window or network.
//
// Exit codes: 0 done; 1 a comparison raised an error; 2 wrong use; 3 the page cannot be read;
// 4 the page holds no catalogue tables.
#include "commands.h"

#include "catalogue_page/catalogue_encoding.h"
#include "core/errors.h"
#include "core/paths.h"
#include "program/connect/catalogue_table.h"
#include "program/connect/update_table.h"
#include "program/run_log.h"
#include "program/unattended/plan_listing.h"

#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

#include <exception>
#include <optional>
#include <utility>

namespace {

// The parse command answers a page without a catalogue with ExitFailed. Here ExitFailed already
// stands for a raised exception, so this case gets a code of its own.
constexpr int ExitNoCatalogue = 4;

// An unset optional means the argument was not given, which differs from one given as empty text.
// ParseArguments returns this only with all three set, so RunPlanCommand dereferences them without
// a check.
struct PlanArguments {
    std::optional<QByteArray> page;
    std::optional<QByteArray> programFolder;
    std::optional<QByteArray> documentsFolder;
    bool log = false;
};

// The parsed arguments, or the message that says what is wrong with them.
std::optional<PlanArguments> ParseArguments(const Arguments& arguments, QString& problem) {
    PlanArguments parsed;
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        // The next argument is taken as the folder whatever it looks like: in "--program --log"
        // the folder is "--log". A repeated option replaces the earlier folder.
        if (options && (argument == "--program" || argument == "--documents")) {
            if (i + 1 >= arguments.size()) {
                problem = ArgumentText(argument) + QStringLiteral(" needs a folder");
                return std::nullopt;
            }
            (argument == "--program" ? parsed.programFolder : parsed.documentsFolder) =
                arguments[++i];
        } else if (options && argument == "--log") {
            parsed.log = true;
        } else if (options && argument == "--") {
            // After this, arguments that start with a dash are page names too. A single "-" is one
            // even before, because the test for unknown options asks for more than one character.
            options = false;
        } else if (options && argument.startsWith('-') && argument.size() > 1) {
            problem = QStringLiteral("unknown option ") + ArgumentText(argument);
            return std::nullopt;
        } else if (!parsed.page) {
            parsed.page = argument;
        } else {
            problem = QStringLiteral("more than one page given: ") + ArgumentText(argument);
            return std::nullopt;
        }
    }
    if (!parsed.page) {
        problem = QStringLiteral("no page given");
    } else if (!parsed.programFolder) {
        problem = QStringLiteral("--program is missing");
    } else if (!parsed.documentsFolder) {
        problem = QStringLiteral("--documents is missing");
    }
    // The loop returns at once on its own errors, so problem is set here only by the checks above,
    // provided the caller passed it in empty.
    if (!problem.isEmpty()) {
        return std::nullopt;
    }
    return parsed;
}

// The name of the first folder argument that is not a folder; empty when both are.
QString MissingFolder(const ReachablePath& program, const ReachablePath& documents,
                      const PlanArguments& arguments) {
    // The program folder is tested first, so it is the one named when both are wrong. The returned
    // text comes from the argument, not from path().
    if (program.path().isEmpty() || !QFileInfo(program.path()).isDir()) {
        return ArgumentText(*arguments.programFolder);
    }
    if (documents.path().isEmpty() || !QFileInfo(documents.path()).isDir()) {
        return ArgumentText(*arguments.documentsFolder);
    }
    return {};
}

}  // namespace

const char PlanUsage[] =
    "usage: corvana-catalogue plan PAGE --program DIR --documents DIR [--log]\n"
    "       (PAGE: a regular file of at most 64 MiB; prints what Connect would mark; exit 4:\n"
    "       the page holds no catalogue tables)\n";

int RunPlanCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(PlanUsage);
    }
    QString problem;
    const std::optional<PlanArguments> parsed = ParseArguments(arguments, problem);
    if (!parsed) {
        return UsageError("plan", problem, PlanUsage);
    }
    const ReachablePath programPath(*parsed->programFolder);
    const ReachablePath documentsPath(*parsed->documentsFolder);
    if (const QString missing = MissingFolder(programPath, documentsPath, *parsed);
        !missing.isEmpty()) {
        return UsageError("plan", QStringLiteral("not a folder: ") + missing, PlanUsage);
    }
    const QString shownPage = ArgumentText(*parsed->page);
    std::optional<QByteArray> pageBytes = ReadPageFile(*parsed->page, problem);
    if (!pageBytes) {
        return Fail("plan", ExitCannotRead,
                    QStringLiteral("cannot read %1: %2").arg(shownPage, problem));
    }
    QString catalogueText = corvana::DecodeCatalogueBody(*pageBytes, QByteArray());
    pageBytes.reset();  // the page's bytes are not needed beside its text and its table

    QTextStream logStream(stderr);
    const corvana::RunLog runLog = parsed->log
                                       ? corvana::RunLog::ToSink([&logStream](const QString& line) {
                                             logStream << line << '\n';
                                             logStream.flush();
                                         })
                                       : corvana::RunLog();
    const QLocale locale;
    corvana::UpdateTable table;
    corvana::ResetUpdateTable(table);
    try {
        // The window's program folder always ends with its delimiter.
        const QString programFolder = corvana::WithTrailingDelimiter(programPath.path());
        // The checker of that folder, whose checked new copy may wait in its "temp": planned as
        // the checker's own Connect plans it.
        const QString checker = programFolder + QStringLiteral("Corvana_version_check6");
        if (!corvana::LoadAndCompareCatalogue(table, std::move(catalogueText), documentsPath.path(),
                                              programFolder, runLog, locale, nullptr, checker)) {
            return Fail("plan", ExitNoCatalogue,
                        shownPage + QStringLiteral(" holds no catalogue tables"));
        }
        QTextStream out(stdout);
        corvana::WritePlanListing(out, table, locale);
    } catch (const corvana::Exception& e) {
        return Fail("plan", ExitFailed, e.message());
    } catch (const std::exception& e) {
        return Fail("plan", ExitFailed, QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
