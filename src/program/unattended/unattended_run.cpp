#include "program/unattended/unattended_run.h"

#include "catalogue_access/catalogue_fetch_outcome.h"
#include "catalogue_access/kept_copies.h"
#include "catalogue_access/server_backoff.h"
#include "catalogue_access/version_check_utils.h"
#include "core/errors.h"
#include "core/url_display.h"
#include "local_installation/user_and_system_utils.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/system_services.h"
#include "platform/user_state_folder.h"
#include "program/checker_setup.h"
#include "program/command_line_options.h"
#include "program/fleet/installation_id.h"
#include "program/policy/release_hold.h"
#include "program/policy/update_policy.h"
#include "program/unattended/plan_listing.h"
#include "program/unattended/run_record.h"
#include "program/update_engine.h"

#include <QLocale>
#include <QScopeGuard>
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
    const UpdateEngine& engine() const { return *engine_; }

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
        // On a terminal, the window's status text as one live line while archives arrive.
        if (env_.progress) {
            QObject::connect(&engine, &UpdateEngine::statusChanged, &context,
                             [this](const EngineStatus& status) {
                                 if (status.kind == EngineStatus::Kind::ToDownload) {
                                     env_.progress(StatusText(status, QLocale()));
                                 }
                             });
        }
        const auto liveLineEnds = qScopeGuard([this] {
            if (env_.progress) {
                env_.progress(QString());
            }
        });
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

// What --update says when it leaves the archives for an unmetered connection.
QString MeteredText() {
    return QStringLiteral(
        "the connection is metered: checked, nothing downloaded (metered = "
        "allow in the update policy lets downloads go ahead)");
}

// The brakes of an unattended run: the machine's policy, a rollout, a pinned or undone serial,
// and the record --status reads.
class UnattendedBrakes {
public:
    explicit UnattendedBrakes(const UnattendedEnvironment& env)
        : env_(env),
          policy_(ReadUpdatePolicy(env.settings.updatePolicyPath)),
          programFolder_(ProgramFolder(env.system)) {
        for (const QString& warning : policy_.warnings) {
            env.note(QStringLiteral("warning: ") + warning);
        }
        recordFolder_ = RunRecordFolder(programFolder_, [this] { return stateFolder(); });
        record_ = ReadRunRecord(recordFolder_);
    }

    const UpdatePolicy& policy() const { return policy_; }

    // The run's environment with the policy's mirror as the server.
    UnattendedEnvironment environment() const {
        UnattendedEnvironment env = env_;
        env.settings = WithPolicyServer(env_.settings, policy_);
        return env;
    }

    void sayOff() const {
        env_.note(
            QStringLiteral("updates are turned off by the machine's policy %1").arg(policy_.path));
    }
    void sayCheckOnly() const {
        env_.note(QStringLiteral("the machine's policy %1 allows checks only: nothing is "
                                 "downloaded or installed")
                      .arg(policy_.path));
    }

    // The hold on the verified release (none unsigned); a rollout's due time is recorded.
    ReleaseHold holdOf(const std::optional<ReleaseManifest>& release) {
        const ReleaseHold hold = HoldOf(
            release, policy_, record_.skippedSerial,
            [this] {
                return InstallationId(
                    programFolder_, [this] { return stateFolder(); }, !env_.readOnly);
            },
            env_.clock.now());
        record_.rolloutSerial.reset();
        record_.rolloutDue = {};
        if (hold.kind == ReleaseHold::Kind::NotYetDue) {
            record_.rolloutSerial = hold.serial;
            record_.rolloutDue = hold.due;
        }
        lastHold_ = hold;
        return hold;
    }

    // A check's outcome; a compared table's files still to update and its release's expiry.
    void recordCheck(const QString& outcome, const UnattendedSession* compared = nullptr) {
        record_.lastCheck = env_.clock.now();
        record_.lastCheckOutcome = outcome;
        if (compared != nullptr) {
            record_.pending = compared->pending();
            const auto& release = compared->engine().release();
            record_.releaseExpires = release ? release->expires : QDateTime();
        }
        save();
    }
    // An update's outcome: held back, up to date or failed.
    void recordUpdate(int exitCode) {
        record_.lastUpdate = env_.clock.now();
        record_.lastUpdateOutcome = lastHold_ ? ReleaseHoldText(lastHold_)
                                    : record_.lastCheckOutcome == MeteredText() ? MeteredText()
                                    : exitCode == kExitUpToDate ? QStringLiteral("up to date")
                                                                : QStringLiteral("failed");
        save();
    }

private:
    // Beside another checker's run nothing is written, not even this record.
    void save() const {
        if (!env_.readOnly) {
            WriteRunRecord(recordFolder_, record_);
        }
    }

    // Made only for a user who cannot write the program folder.
    QString stateFolder() const {
        QString why;
        return MakeUserStateFolder(programFolder_, why);
    }

    const UnattendedEnvironment& env_;
    UpdatePolicy policy_;
    QString programFolder_;
    ReleaseHold lastHold_;
    QString recordFolder_;
    RunRecord record_;
};

// --check under the brakes: the plan, or the one line of what holds the release back.
int CheckOnce(const UnattendedEnvironment& env, UnattendedBrakes& brakes, QTextStream& out) {
    UnattendedSession session(env);
    if (!session.connect()) {
        brakes.recordCheck(QStringLiteral("failed"));
        return kExitFailed;
    }
    const UpdateTable& table = session.engine().table();
    if (HasMarkedRows(table)) {
        if (const ReleaseHold hold = brakes.holdOf(session.engine().release())) {
            out << ReleaseHoldText(hold) << '\n';
            out.flush();
            brakes.recordCheck(ReleaseHoldText(hold), &session);
            return kExitUpToDate;
        }
    }
    WritePlanListing(out, table, QLocale());
    out.flush();
    const bool marked = HasMarkedRows(table);
    brakes.recordCheck(marked ? QStringLiteral("updates available") : QStringLiteral("up to date"),
                       &session);
    return marked ? kExitUpdatesAvailable : kExitUpToDate;
}

// Connect, Download and Install, then a fresh check.
int UpdateOnce(const UnattendedEnvironment& env, UnattendedBrakes& brakes) {
    {
        UnattendedSession session(env);
        if (!session.connect()) {
            return kExitFailed;
        }
        if (session.pending().isEmpty()) {
            brakes.recordCheck(QStringLiteral("up to date"), &session);
            return kExitUpToDate;  // this Connect was the check
        }
        if (const ReleaseHold hold = brakes.holdOf(session.engine().release())) {
            env.note(ReleaseHoldText(hold));
            brakes.recordCheck(ReleaseHoldText(hold), &session);
            return kExitUpToDate;  // nothing of it is for this installation yet
        }
        // Archives from a site in a folder cost the connection nothing.
        if (env.metered && !brakes.policy().meteredAllowed &&
            !IsLocalSiteUrl(env.settings.serverBaseUrl) && env.metered()) {
            env.note(MeteredText());
            brakes.recordCheck(MeteredText(), &session);
            return kExitUpToDate;  // a brake, not a failure: the next run on another network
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
    brakes.recordCheck(
        pending.isEmpty() ? QStringLiteral("up to date") : QStringLiteral("updates available"),
        &check);
    if (!pending.isEmpty()) {
        NoteError(env, QStringLiteral("not up to date, still to update: ") +
                           pending.join(QStringLiteral(", ")));
        return kExitFailed;
    }
    return kExitUpToDate;
}

}  // namespace

int RunCheck(const UnattendedEnvironment& given, QTextStream& out) {
    return Guarded(given, [&] {
        UnattendedBrakes brakes(given);
        if (brakes.policy().mode == PolicyMode::Off) {
            brakes.sayOff();
            return kExitUpToDate;
        }
        return CheckOnce(brakes.environment(), brakes, out);
    });
}

int RunUpdate(const UnattendedEnvironment& given) {
    return Guarded(given, [&] {
        UnattendedBrakes brakes(given);
        if (brakes.policy().mode == PolicyMode::Off) {
            brakes.sayOff();
            return kExitUpToDate;
        }
        const UnattendedEnvironment env = brakes.environment();
        if (brakes.policy().mode == PolicyMode::CheckOnly) {
            brakes.sayCheckOnly();
            QTextStream out(stdout);
            return CheckOnce(env, brakes, out);
        }
        const int outcome = UpdateOnce(env, brakes);
        brakes.recordUpdate(outcome);
        return outcome;
    });
}

}  // namespace corvana
