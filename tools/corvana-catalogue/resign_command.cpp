// resign SITE --key KEY [--valid-days D]: a new serial and expiry for the same page and
// archives, signed again, so that a release stays alive without being made again.
#include "command_options.h"
#include "commands.h"
#include "key_files.h"
#include "local_release.h"
#include "publish_state.h"
#include "release_site.h"
#include "site_commit.h"
#include "site_folder.h"
#include "whole_file.h"

#include "core/errors.h"
#include "signatures/minisign_signature.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>

#include <algorithm>
#include <optional>

namespace {

constexpr std::uint64_t kDefaultValidDays = 365;
constexpr std::uint64_t kMostValidDays = 36500;

// The resigned manifest's bytes: a serial above the earlier one (the time in seconds since
// 1970, or one more than the earlier serial when that is not below it), the new expiry, and a
// rollout that starts now when rolloutDays is given (else the earlier rollout line as it was).
QByteArray Resigned(corvana::ReleaseManifest& manifest, const QDateTime& now,
                    std::uint64_t validDays, std::optional<int> rolloutDays) {
    manifest.serial = std::max<std::int64_t>(now.toSecsSinceEpoch(), manifest.serial + 1);
    manifest.expires = now.addDays(static_cast<qint64>(validDays));
    if (rolloutDays) {
        manifest.rollout = corvana::ReleaseRollout{now, *rolloutDays};
    }
    return corvana::WriteReleaseManifest(manifest);
}

// Puts the new manifest and signature in place, each by a rename, the signature last; on a
// failure both earlier files are put back. Throws corvana::Exception saying what failed.
void PutInPlace(const QString& versionFolder, const QByteArray& manifest,
                const QByteArray& signature) {
    QTemporaryDir staging(QDir(versionFolder).filePath(StagingTemplate()));
    if (!staging.isValid()) {
        throw corvana::Exception(QStringLiteral("Cannot make a staging folder in %1: %2")
                                     .arg(versionFolder, staging.errorString()));
    }
    const QString manifestName = QLatin1StringView(corvana::kReleaseManifestName);
    const QString signatureName = QLatin1StringView(corvana::kReleaseSignatureName);
    WriteWholeFile(staging.filePath(manifestName), manifest);
    WriteWholeFile(staging.filePath(signatureName), signature);
    SiteCommit commit(versionFolder, staging.filePath(QStringLiteral(".earlier")));
    // Unfinished, the commit puts the earlier files back.
    commit.replace(staging.filePath(manifestName), manifestName);
    commit.replace(staging.filePath(signatureName), signatureName);
    commit.finish();
}

}  // namespace

const char ResignUsage[] =
    "usage: corvana-catalogue resign SITE --key KEY [--valid-days D] [--rollout-days R]\n"
    "       (signs the release in SITE/downloads/version6 again with a new serial and an expiry\n"
    "       D days (default 365) from now, the page and archives as they are; publish it next;\n"
    "       with R a phased rollout over R days starts now, else a rollout line stays as it was)\n";

int RunResignCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(ResignUsage);
    }
    QString problem;
    const std::optional<CommandOptions> options = ParseCommandOptions(
        arguments, {"--key"}, {"--valid-days", "--rollout-days"}, 1, "site", problem);
    if (!options) {
        return UsageError("resign", problem, ResignUsage);
    }
    std::uint64_t validDays = kDefaultValidDays;
    if (options->has("--valid-days")) {
        const auto days = DecimalInRange(options->value("--valid-days"), 1, kMostValidDays);
        if (!days) {
            return UsageError("resign",
                              QStringLiteral("--valid-days takes a whole number from 1 to %1")
                                  .arg(kMostValidDays),
                              ResignUsage);
        }
        validDays = *days;
    }
    std::optional<int> rolloutDays;
    if (options->has("--rollout-days")) {
        const auto days = DecimalInRange(options->value("--rollout-days"), 1,
                                         static_cast<std::uint64_t>(corvana::kMostRolloutDays));
        if (!days) {
            return UsageError("resign",
                              QStringLiteral("--rollout-days takes a whole number from 1 to %1")
                                  .arg(corvana::kMostRolloutDays),
                              ResignUsage);
        }
        rolloutDays = static_cast<int>(*days);
    }
    const std::optional<corvana::MinisignSecretKey> key =
        ReadSecretKeyFile(options->value("--key"), problem);
    if (!key) {
        return Fail("resign", ExitCannotRead,
                    QStringLiteral("cannot use the key %1: %2")
                        .arg(ArgumentText(options->value("--key")), problem));
    }
    const QString versionFolder = SiteVersionFolder(ArgumentText(options->operands.first()));
    try {
        const SiteLock lock(versionFolder);
        LocalRelease release = ReadLocalRelease(versionFolder);
        const std::int64_t earlier = release.manifest.serial;
        const QDateTime now =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc());
        const QByteArray manifest = Resigned(release.manifest, now, validDays, rolloutDays);
        PutInPlace(
            versionFolder, manifest,
            corvana::SignMinisign(manifest, *key, ReleaseTrustedComment(release.manifest.serial)));
        QTextStream(stdout) << QStringLiteral(
                                   "resigned corvana_release.txt: serial %1 (was %2) expiring %3, "
                                   "signed with key %4; the page and %5 archives as they were\n")
                                   .arg(release.manifest.serial)
                                   .arg(earlier)
                                   .arg(UtcText(release.manifest.expires))
                                   .arg(corvana::MinisignKeyIdText(key->keyId))
                                   .arg(release.archives.size());
    } catch (const corvana::Exception& e) {
        return Fail("resign", ExitFailed, e.message() + QStringLiteral("; the site is as it was"));
    }
    return ExitDone;
}
