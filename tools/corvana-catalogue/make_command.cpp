// make --program DIR --documents DIR --manifest FILE --out SITE [--key FILE] [--serial N]
// [--valid-days D] [--threads T]: the release's archives, catalogue page and release manifest (and
// its signature) under SITE/downloads/version6/.
//
// Exit codes: 0 done; 1 the manifest or the release is wrong, or the site cannot be written;
// 2 wrong use; 3 the manifest or the key cannot be read.
#include "command_options.h"
#include "commands.h"
#include "key_files.h"
#include "release_files.h"
#include "release_manifest.h"
#include "release_site.h"

#include "core/errors.h"
#include "local_installation/CV6_installable_files_types.h"
#include "platform/build_settings.h"
#include "program/install/installed_versions.h"
#include "text/text_case.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <optional>

#include <sys/stat.h>

namespace {

// The values stay raw bytes, because a path among them need not be valid text. Settings turns the
// numeric ones into numbers and RunMakeCommand opens the paths.
struct MakeArguments {
    QHash<QByteArray, QByteArray> values;  // option -> its argument
};

// The hand-written manifest is read whole; beyond this it is not one.
constexpr qint64 kManifestLimit = 16 * 1024 * 1024;
// A hundred years of 365 days, small enough that the cast to qint64 and the addDays in Settings
// stay in range.
constexpr std::uint64_t kMostValidDays = 36500;
constexpr std::uint64_t kMostThreads = 1024;

// The serial, expiry time and threads the options give, or their defaults: the make's time in
// seconds since 1970, 365 days after it, one thread per core.
std::optional<ReleaseSettings> Settings(const QHash<QByteArray, QByteArray>& values,
                                        QString& problem) {
    // The clock is read once and cut to whole seconds, so the default serial, the expiry and the
    // rollout start all count from the same instant. It has to be UTC, since SummaryLine prints
    // the times with a literal Z.
    const QDateTime now =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    // Without options, a make at 2027-01-04T07:00:00Z expires at 2028-01-04T07:00:00Z, and a later
    // make gets a higher serial as long as the clock does not go back. The key stays null until
    // RunMakeCommand has read it, and 0 threads stands for one per core.
    ReleaseSettings settings{now.toSecsSinceEpoch(), now.addDays(365), std::nullopt, nullptr, 0};
    if (values.contains("--serial")) {
        // The upper bound is the largest signed 64-bit value, so the cast below cannot turn a huge
        // serial into a negative one. Zero is refused.
        const auto serial =
            DecimalInRange(values["--serial"], 1,
                           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
        if (!serial) {
            problem = QStringLiteral("--serial takes a whole number from 1 on");
            return std::nullopt;
        }
        settings.serial = static_cast<std::int64_t>(*serial);
    }
    if (values.contains("--valid-days")) {
        const auto days = DecimalInRange(values["--valid-days"], 1, kMostValidDays);
        if (!days) {
            problem = QStringLiteral("--valid-days takes a whole number from 1 to %1")
                          .arg(kMostValidDays);
            return std::nullopt;
        }
        settings.expires = now.addDays(static_cast<qint64>(*days));
    }
    if (values.contains("--threads")) {
        const auto threads = DecimalInRange(values["--threads"], 1, kMostThreads);
        if (!threads) {
            problem =
                QStringLiteral("--threads takes a whole number from 1 to %1").arg(kMostThreads);
            return std::nullopt;
        }
        settings.threads = static_cast<int>(*threads);
    }
    if (values.contains("--rollout-days")) {
        // There is no default here: without the option the rollout stays empty and the release
        // goes to every installation at once, as SummaryLine then shows by leaving the phrase out.
        const auto days = DecimalInRange(values["--rollout-days"], 1,
                                         static_cast<std::uint64_t>(corvana::kMostRolloutDays));
        if (!days) {
            problem = QStringLiteral("--rollout-days takes a whole number from 1 to %1")
                          .arg(corvana::kMostRolloutDays);
            return std::nullopt;
        }
        settings.rollout = corvana::ReleaseRollout{now, static_cast<int>(*days)};
    }
    return settings;
}

// The first list holds the options a make needs, the second those it can do without, and 0 leaves
// no room for operands. Only the shape of the command line is judged here; the ranges of the
// numbers are left to Settings.
std::optional<MakeArguments> ParseArguments(const Arguments& arguments, QString& problem) {
    const std::optional<CommandOptions> options = ParseCommandOptions(
        arguments, {"--program", "--documents", "--manifest", "--out"},
        {"--key", "--serial", "--valid-days", "--threads", "--rollout-days"}, 0, "", problem);
    if (!options) {
        return std::nullopt;
    }
    return MakeArguments{options->values};
}

// Makes the folder and its parents, as QDir::mkpath does for text; the first error, else 0.
int MakeFolderPath(const QByteArray& name) {
    int error = 0;
    // The search starts at index 1 so that the leading slash of an absolute path does not give an
    // empty prefix. "/srv/site" tries "/srv" and then the whole name, "a/b/c" tries "a", "a/b" and
    // "a/b/c".
    for (qsizetype slash = name.indexOf('/', 1);; slash = name.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? name : name.first(slash);
        // A failure does not end the loop, because a parent may refuse mkdir while the folder
        // below it is there already. The first error is the one kept, since later ones tend only
        // to follow from it. EEXIST is the normal answer for a parent that exists.
        if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST && error == 0) {
            error = errno;
        }
        if (slash < 0) {
            // A parent that could not be made is no error when the folder exists anyway.
            struct stat status {};
            return ::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) ? 0 : error;
        }
    }
}

// Warns about each ".ini" file of the release: Install keeps an existing one.
void WarnAboutSettingsFiles(const QList<ReleaseFile>& files) {
    QTextStream err(stderr);
    for (const ReleaseFile& file : files) {
        // Lower-cased first, so that "Setup.INI" is caught as well. The warning changes nothing in
        // the release: the file is packed all the same.
        if (corvana::AsciiLower(corvana::ExtensionOf(file.entry.fileName)) == u".ini") {
            err << "corvana-catalogue make: warning: " << file.entry.fileName
                << " is an \".ini\" file: the checker installs it only where it is missing, never "
                   "over an existing one\n";
        }
    }
}

// The one line that says what a make wrote.
QString SummaryLine(const SiteSummary& summary, const ReleaseSettings& settings) {
    QString line = QStringLiteral(
                       "made %1 archives (%2 bytes) of %3 files (%4 bytes), "
                       "corvana_versions.htm (%5 bytes), corvana_release.txt serial "
                       "%6 expiring %7, ")
                       .arg(summary.archives)
                       .arg(summary.archiveBytes)
                       .arg(summary.files)
                       .arg(summary.fileBytes)
                       .arg(summary.pageBytes)
                       .arg(settings.serial)
                       .arg(settings.expires.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    if (settings.rollout) {
        line +=
            QStringLiteral("rolled out over %1 days from %2, ")
                .arg(settings.rollout->days)
                .arg(settings.rollout->start.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
    }
    line += settings.key != nullptr ? QStringLiteral("signed with key %1")
                                          .arg(corvana::MinisignKeyIdText(settings.key->keyId))
                                    : QStringLiteral("not signed");
    if (!summary.removedArchives.isEmpty()) {
        line +=
            QStringLiteral("; removed the unlisted earlier ") + summary.removedArchives.join(u' ');
    }
    return line;
}

}  // namespace

const char MakeUsage[] =
    "usage: corvana-catalogue make --program DIR --documents DIR --manifest FILE --out SITE\n"
    "                              [--key KEY] [--serial N] [--valid-days D] [--threads T]\n"
    "                              [--rollout-days R]\n"
    "       (FILE lines: ARCHIVE<TAB>FILE<TAB>DESCRIPTION; writes the archives,\n"
    "       corvana_versions.htm and corvana_release.txt (serial N, default the time in seconds\n"
    "       since 1970; valid D days, default 365) into SITE/downloads/version6, with KEY also\n"
    "       the manifest's minisign signature corvana_release.txt.minisig; the archives are\n"
    "       deflated on T threads, default one per core, the same bytes for any T; with R, a\n"
    "       phased rollout: the share of installations taking it grows from none now to all in\n"
    "       R days, and checkers older than this version refuse the release)\n";

// All checks come before the first write: options, folders, key, manifest, files and versions in
// turn, so a mistake found by any of them leaves the site untouched. Wrong use is answered with
// the usage text, an unreadable key or manifest with ExitCannotRead, and a wrong release with
// ExitFailed.
int RunMakeCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(MakeUsage);
    }
    QString problem;
    const std::optional<MakeArguments> parsed = ParseArguments(arguments, problem);
    if (!parsed) {
        return UsageError("make", problem, MakeUsage);
    }
    const auto& values = parsed->values;
    std::optional<ReleaseSettings> settings = Settings(values, problem);
    if (!settings) {
        return UsageError("make", problem, MakeUsage);
    }
    const ReachablePath program(values["--program"]);
    const ReachablePath documents(values["--documents"]);
    // The loop runs over addresses so that the failing one tells which option to name. With both
    // folders wrong, only the program folder is reported.
    for (const auto* folder : {&program, &documents}) {
        if (folder->path().isEmpty() || !QFileInfo(folder->path()).isDir()) {
            const QByteArray& name = values[folder == &program ? "--program" : "--documents"];
            return UsageError("make", QStringLiteral("not a folder: ") + ArgumentText(name),
                              MakeUsage);
        }
    }
    // Declared outside the block that fills it, because settings->key points into it and is still
    // used by MakeReleaseSite and SummaryLine further down.
    std::optional<corvana::MinisignSecretKey> key;
    if (values.contains("--key")) {
        key = ReadSecretKeyFile(values["--key"], problem);
        if (!key) {
            return Fail("make", ExitCannotRead,
                        QStringLiteral("cannot use the key %1: %2")
                            .arg(ArgumentText(values["--key"]), problem));
        }
        settings->key = &*key;
    }
    const QString shownManifest = ArgumentText(values["--manifest"]);
    const std::optional<QByteArray> manifest =
        ReadBoundedFile(values["--manifest"], kManifestLimit, problem);
    if (!manifest) {
        return Fail("make", ExitCannotRead,
                    QStringLiteral("cannot read %1: %2").arg(shownManifest, problem));
    }
    // The stages below share this list, and each runs only while it is still empty: files are
    // sought for a manifest without errors, and versions compared for files that were found. One
    // run can thus report several mistakes of the same stage.
    QStringList errors;
    const QList<ManifestEntry> entries = ReadManifest(*manifest, shownManifest, errors);
    // The files are looked for only in a manifest that reads whole.
    const QList<ReleaseFile> files =
        errors.isEmpty()
            ? FindReleaseFiles(entries, documents.path(), program.path(), shownManifest, errors)
            : QList<ReleaseFile>();
    // An empty manifest has no wrong line to complain about, so it is caught here; otherwise a
    // release without any archive would be written.
    if (errors.isEmpty() && files.isEmpty()) {
        errors.append(shownManifest + QStringLiteral(": lists no file"));
    }
    if (errors.isEmpty()) {
        if (const QString mismatch = ReleaseVersionsMismatch(files, program.path());
            !mismatch.isEmpty()) {
            errors.append(QStringLiteral("the program modules disagree with %1's version, so "
                                         "the checker would never reach \"Done!\": %2")
                              .arg(QString::fromUtf16(corvana::MainProgramName), mismatch));
        }
    }
    if (!errors.isEmpty()) {
        return Fail("make", ExitFailed,
                    errors.join(u'\n') + QStringLiteral("\nnothing was written"));
    }
    WarnAboutSettingsFiles(files);
    const QByteArray& siteName = values["--out"];
    // A site whose name text cannot carry is reached through a descriptor, so it must exist.
    if (!IsTextName(siteName)) {
        // This has to run before the ReachablePath below is built, since that one needs an
        // existing folder for such a name.
        if (const int error = MakeFolderPath(siteName); error != 0) {
            return Fail("make", ExitFailed,
                        QStringLiteral("Cannot make the folder %1: %2")
                            .arg(ArgumentText(siteName), SystemError(error)));
        }
    }
    const ReachablePath site(siteName);
    if (site.path().isEmpty() && !siteName.isEmpty()) {  // empty: the current folder
        return Fail("make", ExitFailed,
                    QStringLiteral("Cannot open the folder %1: %2")
                        .arg(ArgumentText(siteName), SystemError(errno)));
    }
    const QString versionFolder =
        QDir(site.path())
            .filePath(QStringLiteral("downloads/version%1").arg(corvana::SuiteMajorVersion));
    SiteSummary summary;
    try {
        // The summary is printed only once this has returned, so a line on standard output means
        // that the release is in place.
        summary = MakeReleaseSite(files, versionFolder, *settings);
    } catch (const corvana::Exception& e) {
        return Fail("make", ExitFailed, e.message() + QStringLiteral("; the site is as it was"));
    }
    QTextStream(stdout) << SummaryLine(summary, *settings) << '\n';
    // The exit code is ExitFailed although the new release stands and its summary is already
    // printed. A script must therefore not take this code to mean that nothing was written.
    if (!summary.unremovedArchives.isEmpty()) {
        return Fail("make", ExitFailed,
                    QStringLiteral("the release is in place, but these earlier archives, which "
                                   "it no longer lists, could not be removed: ") +
                        summary.unremovedArchives.join(u' '));
    }
    return ExitDone;
}
