#include "program/unattended_run.h"

#include "catalogue_access/catalogue_fetch_outcome.h"
#include "catalogue_access/kept_copies.h"
#include "catalogue_access/server_backoff.h"
#include "catalogue_access/version_check_utils.h"
#include "core/errors.h"
#include "core/url_display.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/system_services.h"
#include "program/checker_setup.h"
#include "program/command_line_options.h"
#include "program/plan_listing.h"
#include "program/update_engine.h"

#include <QLocale>
#include <QTextStream>

#include <exception>
#include <memory>
#include <optional>

namespace corvana {

namespace {

void NoteError(const UnattendedEnvironment& env, const QString& reason) {
    env.note(QStringLiteral("error: ") + reason);
}

// Runs body; an error that escapes it is noted and fails the run.
template <typename Body>
int Guarded(const UnattendedEnvironment& env, Body&& body) {
    try {
        return body();
    } catch (const Exception& e) {
        NoteError(env, e.message());
    } catch (const std::exception& e) {
        NoteError(env, QString::fromLocal8Bit(e.what()));
    }
    return kExitFailed;
}

// The engine set up as the window's FormCreate sets it up, from the same settings.
class UnattendedSession {
public:
    explicit UnattendedSession(const UnattendedEnvironment& env)
        : env_(env),
          setup_(ReadCheckerSetup(env.system)),
          engine_(std::make_unique<UpdateEngine>(
              EngineEnvironment{env.dialogs, env.system, env.clock, env.settings})) {
        if (!setup_.settingsError.isEmpty()) {
            env.dialogs.messageDlg(setup_.settingsError, DialogType::Warning, DialogButton::Ok);
        }
        if (!setup_.proxyWarning.isEmpty()) {
            env.dialogs.messageDlg(setup_.proxyWarning, DialogType::Warning, DialogButton::Ok);
        }
        engine_->setReadOnly(env.readOnly);
        engine_->setUp(setup_.programFolder, setup_.documentsFolder, env.logging && !env.readOnly);
    }

    UpdateEngine& engine() { return *engine_; }

    // Connect; false with the reason noted (or in its box) when it did not compare the page.
    // Before a time the server asked for, nothing is asked at all.
    bool connect() {
        const std::optional<ServerBackoff> waiting = backoffInForce();
        if (waiting) {
            NoteError(env_, ServerBackoffText(*waiting));
            return false;
        }
        ConnectOutcome outcome = ConnectOutcome::FetchFailed;
        try {
            outcome = engine_->connect(ConnectRequest{.proxy = setup_.proxy.server,
                                                      .proxyPort = setup_.proxy.port,
                                                      .messagePump = {},  // the waiting pump
                                                      .sizer = nullptr});
        } catch (const Exception& e) {
            NoteError(env_, e.message());  // a comparison that raised
            return false;
        }
        switch (outcome) {
            case ConnectOutcome::Unreachable:
                return false;  // its box said why
            case ConnectOutcome::FetchFailed: {
                // A busy server's answer set a time to wait: said with the failure.
                const std::optional<ServerBackoff> asked = backoffInForce();
                const QString then =
                    asked ? QStringLiteral("; ") + ServerBackoffText(*asked) : QString();
                // A refused signed release is a failed fetch whose box said why: once is enough.
                if (!engine_->releaseRefusal().isEmpty()) {
                    if (asked) {
                        NoteError(env_, ServerBackoffText(*asked));
                    }
                    return false;
                }
                const QString cause = CatalogueFetchCause(engine_->lastFetch(), setup_.proxy.server,
                                                          setup_.proxy.port);
                NoteError(env_, QStringLiteral("the catalogue could not be fetched from ") +
                                    UrlForDisplay(CatalogueUrl(env_.settings.serverBaseUrl)) +
                                    (cause.isEmpty() ? QString() : QStringLiteral(": ") + cause) +
                                    then);
                return false;
            }
            case ConnectOutcome::NoCatalogueTables:
                NoteError(env_, NoCatalogueTablesText(env_.settings.serverBaseUrl));
                return false;
            case ConnectOutcome::Compared:
                break;
        }
        return true;
    }

    // What the compared table has still to bring: its rows marked "*" (Connect does not mark the
    // checker's own row while its checked new copy waits in "temp").
    QStringList pending() const {
        QStringList names;
        const UpdateTable& table = engine_->table();
        for (int gridRow = 1; gridRow < table.gridRowCount(); ++gridRow) {
            if (table.row(gridRow).mark == RowMark::Update) {
                names.append(table.row(gridRow).fileName);
            }
        }
        return names;
    }

    // Download pressed: waits until every archive's download ended; true when all arrived, so
    // that the window would offer Install.
    bool downloadAll() {
        UpdateEngine& engine = *engine_;
        if (engine.state().downloadlist.isEmpty()) {
            return false;  // marked rows without an archive to fetch: Install never comes
        }
        bool started = false;
        bool ended = false;
        bool installAllowed = false;
        const QObject context;
        QObject::connect(&engine, &UpdateEngine::busyChanged, &context,
                         [&](bool busy) { started = started || busy; });
        QObject::connect(&engine, &UpdateEngine::installAllowedChanged, &context,
                         [&](bool allowed) { installAllowed = allowed; });
        QObject::connect(
            &engine, &UpdateEngine::archiveFinished, &context,
            [this](const ArchiveOutcome& outcome) {
                if (outcome.arrived()) {
                    env_.note((outcome.alreadyHere ? QStringLiteral("already downloaded ")
                                                   : QStringLiteral("fetched ")) +
                              outcome.archiveName);
                }
            });
        QObject::connect(&engine, &UpdateEngine::downloadsEnded, &context,
                         [&](int, int) { ended = true; });
        try {
            engine.startDownloads();
        } catch (const Exception& e) {
            NoteError(env_, e.message());  // a part file that cannot be made: the rest stays idle
            engine.abortDownloads();
            return false;
        }
        // Without a start (the download folder cannot be made) its box said why.
        while (started && !ended) {
            WaitingMessagePump();
        }
        return installAllowed;
    }

    // Install pressed and answered Yes by the dialogs: one line per file put in place.
    void installAll() {
        const QObject context;
        QObject::connect(engine_.get(), &UpdateEngine::rowInstalled, &context,
                         [this](const RowInstallOutcome& outcome) {
                             if (outcome.mark == RowMark::New) {
                                 env_.note(QStringLiteral("installed %1 in %2")
                                               .arg(outcome.fileName, outcome.destinationFolder));
                             }
                         });
        try {
            engine_->install();
        } catch (const Exception& e) {
            NoteError(env_, e.message());  // an archive that cannot be opened ends Install
        }
    }

private:
    // The back-off the server set that has not yet passed; nullopt when none.
    std::optional<ServerBackoff> backoffInForce() const {
        std::optional<ServerBackoff> backoff =
            ReadServerBackoff(KeptCopiesFolder(setup_.programFolder));
        return backoff && env_.clock.now() < backoff->until ? backoff : std::nullopt;
    }

    const UnattendedEnvironment& env_;
    CheckerSetup setup_;
    std::unique_ptr<UpdateEngine> engine_;
};

}  // namespace

int RunCheck(const UnattendedEnvironment& env, QTextStream& out) {
    return Guarded(env, [&] {
        UnattendedSession session(env);
        if (!session.connect()) {
            return kExitFailed;
        }
        const UpdateTable& table = session.engine().table();
        WritePlanListing(out, table, QLocale());
        out.flush();
        return HasMarkedRows(table) ? kExitUpdatesAvailable : kExitUpToDate;
    });
}

int RunUpdate(const UnattendedEnvironment& env) {
    return Guarded(env, [&] {
        {
            UnattendedSession session(env);
            if (!session.connect()) {
                return kExitFailed;
            }
            if (session.pending().isEmpty()) {
                return kExitUpToDate;  // this Connect was the check
            }
            // The window offers Install only once every archive arrived.
            if (session.downloadAll()) {
                session.installAll();
            }
        }
        // A fresh Connect decides, as a new start of the checker would.
        UnattendedSession check(env);
        if (!check.connect()) {
            return kExitFailed;
        }
        const QStringList pending = check.pending();
        if (!pending.isEmpty()) {
            NoteError(env, QStringLiteral("not up to date, still to update: ") +
                               pending.join(QStringLiteral(", ")));
            return kExitFailed;
        }
        return kExitUpToDate;
    });
}

}  // namespace corvana
