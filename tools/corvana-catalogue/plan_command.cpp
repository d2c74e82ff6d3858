// plan PAGE --program DIR --documents DIR [--log]: the update decisions that Connect would take
// for a saved catalogue page and a local installation, without window or network.
//
// Exit codes: 0 done; 1 a comparison raised an error; 2 bad arguments; 3 the page cannot be
// read; 4 the page holds no catalogue tables.
#include "commands.h"

#include "catalogue_page/catalogue_encoding.h"
#include "platform/errors.h"
#include "program/catalogue_table.h"
#include "program/download_plan.h"
#include "program/run_log.h"
#include "program/update_table.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

#include <exception>
#include <optional>

namespace {

constexpr int ExitError = 1;
constexpr int ExitUsage = 2;
constexpr int ExitUnreadablePage = 3;
constexpr int ExitNoCatalogue = 4;

struct PlanArguments {
    QString page;
    QString programFolder;
    QString documentsFolder;
    bool log = false;
};

int Fail(int code, const QString& message) {
    QTextStream(stderr) << "corvana-catalogue plan: " << message << '\n';
    if (code == ExitUsage) {
        QTextStream(stderr)
            << "usage: corvana-catalogue plan PAGE --program DIR --documents DIR [--log]\n";
    }
    return code;
}

// The parsed arguments, or the message that says what is wrong with them.
std::optional<PlanArguments> ParseArguments(const QStringList& arguments, QString& problem) {
    PlanArguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--program" || argument == u"--documents") {
            if (i + 1 >= arguments.size()) {
                problem = argument + QStringLiteral(" needs a folder");
                return std::nullopt;
            }
            (argument == u"--program" ? parsed.programFolder : parsed.documentsFolder) =
                arguments[++i];
        } else if (argument == u"--log") {
            parsed.log = true;
        } else if (argument.startsWith(u"--")) {
            problem = QStringLiteral("unknown option ") + argument;
            return std::nullopt;
        } else if (parsed.page.isEmpty()) {
            parsed.page = argument;
        } else {
            problem = QStringLiteral("more than one page given: ") + argument;
            return std::nullopt;
        }
    }
    if (parsed.page.isEmpty()) {
        problem = QStringLiteral("no page given");
    } else if (parsed.programFolder.isEmpty()) {
        problem = QStringLiteral("--program is missing");
    } else if (parsed.documentsFolder.isEmpty()) {
        problem = QStringLiteral("--documents is missing");
    }
    if (!problem.isEmpty()) {
        return std::nullopt;
    }
    return parsed;
}

QString MissingFolder(const PlanArguments& arguments) {
    for (const QString& folder : {arguments.programFolder, arguments.documentsFolder}) {
        if (!QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return {};
}

void PrintPlan(const corvana::UpdateTable& table, const QLocale& locale) {
    QTextStream out(stdout);
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const QString fileName = table.cell(corvana::ColFileName, row);
        if (!fileName.isEmpty()) {
            out << table.cell(corvana::ColMark, row) << '\t' << fileName << '\t'
                << table.cell(corvana::ColArchive, row) << '\n';
        }
    }
    const QList<corvana::PlannedDownload> downloads = corvana::PlanDownloads(table);
    out << corvana::DownloadStatusText(downloads.size(), corvana::PlannedBytes(downloads) / 1024,
                                       locale)
        << '\n';
}

}  // namespace

int RunPlanCommand(const QStringList& arguments) {
    QString problem;
    const std::optional<PlanArguments> parsed = ParseArguments(arguments, problem);
    if (!parsed) {
        return Fail(ExitUsage, problem);
    }
    if (const QString missing = MissingFolder(*parsed); !missing.isEmpty()) {
        return Fail(ExitUsage, QStringLiteral("not a folder: ") + missing);
    }
    QFile page(parsed->page);
    if (!page.open(QIODevice::ReadOnly)) {
        return Fail(ExitUnreadablePage,
                    QStringLiteral("cannot read %1: %2").arg(parsed->page, page.errorString()));
    }
    const QString catalogueText = corvana::DecodeCatalogueBody(page.readAll(), QByteArray());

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
        QString programFolder = parsed->programFolder;
        if (!programFolder.endsWith(u'/')) {
            programFolder += u'/';
        }
        if (!corvana::LoadAndCompareCatalogue(table, catalogueText, parsed->documentsFolder,
                                              programFolder, runLog, locale, nullptr)) {
            return Fail(ExitNoCatalogue,
                        parsed->page + QStringLiteral(" holds no catalogue tables"));
        }
        PrintPlan(table, locale);
    } catch (const corvana::Exception& e) {
        return Fail(ExitError, e.message());
    } catch (const std::exception& e) {
        return Fail(ExitError, QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
