#include "program/unattended_run.h"

#include "catalogue_access/version_check_utils.h"
#include "core/errors.h"
#include "platform/dialogs.h"
#include "platform/system_services.h"
#include "program/catalogue_table.h"
#include "program/checker_setup.h"
#include "program/command_line_options.h"
#include "program/plan_listing.h"
#include "program/run_log.h"
#include "program/update_table.h"

#include <QLocale>
#include <QTextStream>

#include <exception>
#include <utility>

namespace corvana {

namespace {

void NoteError(const UnattendedEnvironment& env, const QString& reason) {
    env.note(QStringLiteral("error: ") + reason);
}

}  // namespace

bool ConnectUnattended(const UnattendedEnvironment& env, const CheckerSetup& setup,
                       UpdateTable& table) {
    if (!InternetReachable(env.system, env.dialogs, env.settings.serverBaseUrl)) {
        return false;  // its box said why
    }
    ResetUpdateTable(table);
    QString catalogueText;
    if (!FetchCatalogue(setup.proxy.server, setup.proxy.port, &WaitingMessagePump, catalogueText,
                        env.settings.serverBaseUrl, env.dialogs, env.clock, nullptr,
                        env.settings.cataloguePublicKey)) {
        NoteError(env, QStringLiteral("the catalogue could not be fetched from ") +
                           CatalogueUrl(env.settings.serverBaseUrl));
        return false;
    }
    const RunLog runLog(env.logging, RunLogPathFor(env.system.programFilePath()));
    try {
        if (!LoadAndCompareCatalogue(table, std::move(catalogueText), setup.documentsFolder,
                                     setup.programFolder, runLog, QLocale(), nullptr)) {
            NoteError(env, QStringLiteral("the catalogue page holds no catalogue tables"));
            return false;
        }
    } catch (const Exception& e) {
        NoteError(env, e.message());
        return false;
    }
    return true;
}

int RunCheck(const UnattendedEnvironment& env, QTextStream& out) {
    try {
        const CheckerSetup setup = ReadCheckerSetup(env.system);
        if (!setup.settingsError.isEmpty()) {
            env.dialogs.messageDlg(setup.settingsError, DialogType::Warning, DialogButton::Ok);
        }
        UpdateTable table;
        if (!ConnectUnattended(env, setup, table)) {
            return kExitFailed;
        }
        WritePlanListing(out, table, QLocale());
        out.flush();
        return HasMarkedRows(table) ? kExitUpdatesAvailable : kExitUpToDate;
    } catch (const Exception& e) {
        NoteError(env, e.message());
    } catch (const std::exception& e) {
        NoteError(env, QString::fromLocal8Bit(e.what()));
    }
    return kExitFailed;
}

int RunUpdate(const UnattendedEnvironment& env) {
    NoteError(env, QStringLiteral("--update: not built yet"));
    return kExitFailed;
}

}  // namespace corvana
