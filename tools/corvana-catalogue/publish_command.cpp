// publish SITE --to DEST [--keep-old DAYS] [--url URL]: the site's release onto a folder or any
// rclone remote in the one safe order, then (with --url) a check of the live site.
//
// Every file goes up under a temporary name first and is checked there; only then are they put
// in place by server-side moves: archives, page, manifest, signature. A failure before the page
// moved leaves the remote's earlier release as it was; one after it puts the earlier page,
// manifest and signature back from copies taken at the start.
#include "command_options.h"
#include "commands.h"
#include "live_release_check.h"
#include "local_release.h"
#include "publish_state.h"
#include "rclone_process.h"
#include "remote_destination.h"
#include "site_folder.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>

namespace {

constexpr char kPageName[] = "corvana_versions.htm";
// Survey also finds the leftovers of a killed publish by this ending, so after a change the files
// left under the old one would stay on the remote.
constexpr char kUploadSuffix[] = ".corvana-upload";
constexpr qint64 kListingLimit = 16 * 1024 * 1024;
// An earlier page, manifest or signature above this size is not copied aside, and rollBack then
// cannot restore it once it was replaced.
constexpr qint64 kEarlierCopyLimit = 64 * 1024 * 1024;
constexpr std::uint64_t kDefaultKeepDays = 7;
constexpr std::uint64_t kMostKeepDays = 36500;

// A step that failed: what it was doing and why not.
struct StepFailure {
    QString step;
    QString problem;
    // True fits each failure that comes before the page is moved, those of survey included. Only
    // publish() throws it as false, after a rollBack that did not fully succeed.
    bool earlierInPlace = true;  // the remote's earlier page, manifest and signature stand
};

// What the remote tells of one of its files.
struct RemoteFile {
    std::uint64_t size = 0;
    QHash<QString, QByteArray> hashes;  // lower-case hex, by rclone's hash name
};
using RemoteListing = QHash<QString, RemoteFile>;

// Progress goes to standard error, which leaves standard output to the one summary line.
void Say(const QString& line) {
    QTextStream(stderr) << "corvana-catalogue publish: " << line << '\n';
}

// The hashes the site's files are measured with, as rclone names them.
const QStringList& MeasuredHashes() {
    // These names are also the keys that Difference looks up in the hashes of the site's files, so
    // both sides have to spell them alike.
    static const QStringList hashes{QStringLiteral("md5"), QStringLiteral("sha1"),
                                    QStringLiteral("sha256")};
    return hashes;
}

RemoteFile RemoteFileOf(const QJsonObject& object) {
    RemoteFile file;
    // rclone gives -1 for a size it does not know. Cast directly, that would become a huge number;
    // as 0 it simply differs from a file that has content.
    file.size = static_cast<std::uint64_t>(std::max<qint64>(object.value(u"Size").toInteger(), 0));
    const QJsonObject hashes = object.value(u"Hashes").toObject();
    for (auto it = hashes.begin(); it != hashes.end(); ++it) {
        // An empty hash means that the remote has none for this file. Kept, it would count as a
        // mismatch in Difference.
        if (!it.value().toString().isEmpty()) {
            file.hashes.insert(it.key(), it.value().toString().toLatin1().toLower());
        }
    }
    return file;
}

// Empty when the remote's copy is the site's file; else what differs. how says what was
// compared.
QString Difference(const LocalReleaseFile& local, const RemoteFile& remote, QString* how) {
    // The size comes first because it can be compared even where the remote tells no hash.
    if (remote.size != local.size) {
        return QStringLiteral("the remote holds %1 bytes, the site %2")
            .arg(remote.size)
            .arg(local.size);
    }
    QStringList compared;
    for (auto it = remote.hashes.begin(); it != remote.hashes.end(); ++it) {
        // A hash that only the remote has proves nothing either way and is passed over. If the
        // remote tells md5 and crc32, only md5 is compared and how becomes "size and md5".
        if (!local.hashes.contains(it.key())) {
            continue;
        }
        if (local.hashes.value(it.key()) != it.value()) {
            return QStringLiteral("its %1 differs from the site's").arg(it.key());
        }
        compared.append(it.key());
    }
    // A QHash has no fixed order; sorting keeps the message the same from run to run.
    compared.sort();
    if (how != nullptr) {
        *how = compared.isEmpty()
                   ? QStringLiteral("size only: the remote tells no hash")
                   : QStringLiteral("size and ") + compared.join(QStringLiteral(", "));
    }
    return {};
}

// Carries one publish through its steps. survey() must run before publish(), which relies on the
// listing and the earlier copies it gathers, and remove() belongs after a publish() that did not
// throw, when no page or manifest in place needs the archive any more. The release and the
// destination are held by reference, so both must outlive the object.
class Publisher {
public:
    Publisher(const LocalRelease& release, const RemoteDestination& dest, const QString& copies)
        : release_(release), dest_(dest), copies_(copies) {}

    // Lists the remote, removes a killed publish's leftovers and copies its earlier page,
    // manifest and signature aside.
    void survey();
    // The archives the remote's earlier manifest lists; none when it has no readable one.
    QStringList earlierArchives() const { return earlierArchives_; }
    // Answers from the listing taken by survey(); later uploads and deletions do not change it.
    bool holds(const QString& name) const { return listing_.contains(name); }
    // Uploads and checks every file under its temporary name, then puts each in place in the
    // safe order. Throws StepFailure; the earlier page, manifest and signature then stand.
    void publish();
    // Deletes an archive that left the release; false (said on standard error) when it cannot.
    bool remove(const QString& name);

    // Counts the page, the manifest and the signature as well as archives; Summary takes them off
    // again.
    qsizetype uploaded() const { return uploaded_; }
    qsizetype unchanged() const { return unchanged_; }

private:
    RcloneRun step(const QString& what, const QStringList& arguments, qint64 outLimit = 0);
    void askHashes();
    QStringList hashArguments() const;
    void upload(const LocalReleaseFile& file);
    void check(const LocalReleaseFile& file);
    void putInPlace(const QString& name);
    void removeRemote(const QString& name);
    // Puts the earlier page, manifest and signature back; false when one could not be.
    bool rollBack();
    void dropUploads();
    QString temporary(const QString& name) const { return name + QLatin1StringView(kUploadSuffix); }

    const LocalRelease& release_;
    const RemoteDestination& dest_;
    QString copies_;
    RemoteListing listing_;
    QStringList hashes_;  // those of MeasuredHashes that the remote tells
    QStringList earlierArchives_;
    QStringList earlierCopies_;  // of the page, manifest and signature, in copies_
    QStringList uploads_;        // temporary names on the remote not yet moved
    QStringList replaced_;       // the page, manifest and signature changed so far
    qsizetype uploaded_ = 0;
    qsizetype unchanged_ = 0;
};

// For commands whose failure must end the publish. Where a failure may be ignored or depends on
// the exit code, RunRclone is called directly.
RcloneRun Publisher::step(const QString& what, const QStringList& arguments, qint64 outLimit) {
    Say(what);
    RcloneRun run = RunRclone(arguments, outLimit);
    if (!run.ok()) {
        throw StepFailure{what, run.problem};
    }
    return run;
}

void Publisher::askHashes() {
    Say(QStringLiteral("asking the remote which hashes it tells"));
    // A failure here is not fatal: without readable output no hash is noted, and the later
    // comparisons rest on the size alone.
    const RcloneRun run = RunRclone(
        {QStringLiteral("backend"), QStringLiteral("features"), QStringLiteral("--"), dest_.path()},
        kListingLimit);
    const QJsonArray told = QJsonDocument::fromJson(run.out).object().value(u"Hashes").toArray();
    for (const QString& hash : MeasuredHashes()) {
        if (told.contains(hash)) {
            hashes_.append(hash);
        }
    }
}

// rclone takes --hash-type to imply --hash, so nothing more is needed to get hashes. With none in
// common the list is empty and rclone tells only sizes.
QStringList Publisher::hashArguments() const {
    QStringList arguments;
    for (const QString& hash : hashes_) {
        arguments << QStringLiteral("--hash-type") << hash;
    }
    return arguments;
}

void Publisher::survey() {
    // Has to come first, since the listing below asks for just the hashes found here.
    askHashes();
    const QString what = QStringLiteral("listing the remote");
    Say(what);
    const RcloneRun run =
        RunRclone(QStringList{QStringLiteral("lsjson"), QStringLiteral("--files-only"),
                              QStringLiteral("--no-mimetype"), QStringLiteral("--no-modtime")} +
                      hashArguments() + QStringList{QStringLiteral("--"), dest_.path()},
                  kListingLimit);
    // The exit code means something only if rclone started at all. A missing folder is the first
    // publish to this place: the listing stays empty, so every archive is uploaded and there is
    // nothing to copy aside.
    if (run.started && run.exitCode == kRcloneDirectoryNotFound) {
        return;  // nothing published there yet
    }
    if (!run.ok()) {
        throw StepFailure{what, run.problem};
    }
    for (const QJsonValue& entry : QJsonDocument::fromJson(run.out).array()) {
        const QJsonObject object = entry.toObject();
        listing_.insert(object.value(u"Name").toString(), RemoteFileOf(object));
    }
    // removeRemote only runs rclone and leaves listing_ alone, so the iterator stays valid. A name
    // with a slash or backslash is skipped because, joined to the destination, it could lead to a
    // file elsewhere.
    for (auto it = listing_.begin(); it != listing_.end(); ++it) {
        if (it.key().endsWith(QLatin1StringView(kUploadSuffix)) && !it.key().contains(u'/') &&
            !it.key().contains(u'\\')) {
            removeRemote(it.key());  // a killed publish's, never put in place
        }
    }
    for (const char* name :
         {kPageName, corvana::kReleaseManifestName, corvana::kReleaseSignatureName}) {
        const QString shown = QLatin1StringView(name);
        if (!listing_.contains(shown) || listing_[shown].size > kEarlierCopyLimit) {
            continue;
        }
        // A copy that fails ends the publish here, while the remote's release is still untouched;
        // going on would leave rollBack without it.
        step(QStringLiteral("keeping a copy of the remote's %1").arg(shown),
             {QStringLiteral("copyto"), QStringLiteral("--ignore-times"), QStringLiteral("--"),
              dest_.path(shown), QDir(copies_).filePath(shown)});
        earlierCopies_.append(shown);
    }
    QString problem;
    // If the remote had no manifest, or one too large to copy, there is no such file in copies_.
    // The read then fails and the list of earlier archives stays empty.
    const std::optional<QByteArray> manifest = ReadBoundedFile(
        QFile::encodeName(QDir(copies_).filePath(QLatin1StringView(corvana::kReleaseManifestName))),
        corvana::kReleaseManifestLimit, problem);
    if (!manifest) {
        return;
    }
    if (const auto read = corvana::ParseReleaseManifest(*manifest, problem)) {
        for (const corvana::ReleaseItem& archive : read->archives) {
            // These names may later be passed to remove(), so only plain archive names are taken,
            // none that could reach outside the release folder.
            if (IsPlainArchiveName(archive.name)) {
                earlierArchives_.append(archive.name);
            }
        }
    } else {
        Say(QStringLiteral(
                "warning: the remote's corvana_release.txt is not a release manifest (%1)")
                .arg(problem));
    }
}

void Publisher::upload(const LocalReleaseFile& file) {
    // A cut upload may leave part of it behind: it goes with the others on a failure.
    uploads_.append(temporary(file.name));
    // The stats options print progress as one line each second, at NOTICE level so that rclone
    // shows it without being made verbose.
    step(QStringLiteral("uploading %1").arg(file.name),
         {QStringLiteral("copyto"), QStringLiteral("--ignore-times"), QStringLiteral("--stats"),
          QStringLiteral("1s"), QStringLiteral("--stats-one-line"),
          QStringLiteral("--stats-log-level"), QStringLiteral("NOTICE"), QStringLiteral("--"),
          file.path, dest_.path(temporary(file.name))});
    ++uploaded_;
    // Checked at once, so that a damaged upload stops the publish before the remaining files are
    // sent.
    check(file);
}

void Publisher::check(const LocalReleaseFile& file) {
    const QString what = QStringLiteral("checking the upload of %1").arg(file.name);
    // With --stat rclone prints a single object and not an array. Output that does not parse gives
    // an empty object, thus size 0, which fails the comparison for any file with content.
    const RcloneRun run = step(
        what,
        QStringList{QStringLiteral("lsjson"), QStringLiteral("--stat"),
                    QStringLiteral("--no-mimetype"), QStringLiteral("--no-modtime")} +
            hashArguments() + QStringList{QStringLiteral("--"), dest_.path(temporary(file.name))},
        kListingLimit);
    QString how;
    const QString difference =
        Difference(file, RemoteFileOf(QJsonDocument::fromJson(run.out).object()), &how);
    if (!difference.isEmpty()) {
        throw StepFailure{what, difference};
    }
    Say(QStringLiteral("%1 arrived whole (%2)").arg(file.name, how));
}

void Publisher::putInPlace(const QString& name) {
    step(QStringLiteral("putting %1 in place").arg(name),
         {QStringLiteral("moveto"), QStringLiteral("--ignore-times"), QStringLiteral("--"),
          dest_.path(temporary(name)), dest_.path(name)});
    // Reached only when the move succeeded. After a failed move the temporary name stays in
    // uploads_ and dropUploads deletes it.
    uploads_.removeOne(temporary(name));
}

void Publisher::removeRemote(const QString& name) {
    Say(QStringLiteral("deleting %1").arg(name));
    // The result is ignored on purpose: no page or manifest refers to a temporary name, and the
    // next survey tries again to delete what is left.
    RunRclone({QStringLiteral("deletefile"), QStringLiteral("--"), dest_.path(name)});
}

void Publisher::publish() {
    QList<const LocalReleaseFile*> changed;
    for (const LocalReleaseFile& archive : release_.archives) {
        QString how;
        // An archive is skipped only if size and hash both agree. Where the remote tells no hash
        // it is uploaded again, because a rebuilt archive can have the same size with other
        // content. Asking contains() first keeps operator[] from adding an empty entry to the
        // listing.
        if (listing_.contains(archive.name) &&
            Difference(archive, listing_[archive.name], &how).isEmpty() &&
            !listing_[archive.name].hashes.isEmpty()) {
            Say(QStringLiteral("%1 is on the remote already (%2)").arg(archive.name, how));
            ++unchanged_;
            continue;
        }
        changed.append(&archive);
    }
    // The order in this list is the order of the moves below: page, manifest, signature.
    QList<const LocalReleaseFile*> release{&release_.page, &release_.manifestFile};
    if (release_.signedRelease) {
        release.append(&release_.signature);
    }
    try {
        // No file is moved before all have arrived and been checked. With 3 changed archives out
        // of 10 and a signed release, 6 files are uploaded first and then 6 are moved.
        for (const LocalReleaseFile* file : changed + release) {
            upload(*file);
        }
        // Archives go first, so that the new page and manifest never name an archive that is not
        // there yet.
        for (const LocalReleaseFile* file : changed) {
            putInPlace(file->name);
        }
        for (const LocalReleaseFile* file : release) {
            // Noted before the move, because a move that fails may already have changed the file;
            // rollBack has to look after it too.
            replaced_.append(file->name);
            putInPlace(file->name);
        }
        const QString signature = QLatin1StringView(corvana::kReleaseSignatureName);
        if (!release_.signedRelease && listing_.contains(signature)) {
            // It signs the earlier manifest: every checker with the key would refuse the new one.
            replaced_.append(signature);
            step(QStringLiteral("deleting the remote's earlier %1, which the new manifest does "
                                "not match")
                     .arg(signature),
                 {QStringLiteral("deletefile"), QStringLiteral("--"), dest_.path(signature)});
        }
    } catch (const StepFailure& failure) {
        dropUploads();
        // When the earlier files are back, the original failure is passed on as it is. Otherwise a
        // new one with the same step and problem says that the remote is now mixed.
        if (!rollBack()) {
            throw StepFailure{failure.step, failure.problem, false};
        }
        throw;
    }
}

// Treats each replaced file by what survey() found: one with a copy is copied back, one that was
// not on the remote is deleted, and one that was there without a copy is reported. RunRclone is
// called directly, because a failure must neither throw here nor keep the remaining files from
// being restored.
bool Publisher::rollBack() {
    QStringList unrestored;
    for (const QString& name : replaced_) {
        if (listing_.contains(name) && !earlierCopies_.contains(name)) {
            unrestored.append(name);  // too large to have been copied aside
            continue;
        }
        Say(QStringLiteral("putting the earlier %1 back").arg(name));
        const RcloneRun run =
            earlierCopies_.contains(name)
                ? RunRclone({QStringLiteral("copyto"), QStringLiteral("--ignore-times"),
                             QStringLiteral("--"), QDir(copies_).filePath(name), dest_.path(name)})
                : RunRclone({QStringLiteral("deletefile"), QStringLiteral("--"), dest_.path(name)});
        // If the move of a new file failed before it arrived, the deletion finds nothing. That is
        // the state wanted, so it does not count as a failure.
        const bool absentAnyway =
            !earlierCopies_.contains(name) && run.started &&
            (run.exitCode == kRcloneDirectoryNotFound || run.exitCode == kRcloneFileNotFound);
        if (!run.ok() && !absentAnyway) {
            unrestored.append(name);
        }
    }
    if (!unrestored.isEmpty()) {
        Say(QStringLiteral("the earlier %1 could not be put back").arg(unrestored.join(u' ')));
    }
    return unrestored.isEmpty();
}

void Publisher::dropUploads() {
    for (const QString& name : uploads_) {
        removeRemote(name);
    }
    uploads_.clear();
}

// Runs when the new release is already in place, so a failure is reported and returned but not
// thrown. The caller then keeps the archive in its records for the next publish.
bool Publisher::remove(const QString& name) {
    Say(QStringLiteral("deleting %1, which left the release").arg(name));
    const RcloneRun run =
        RunRclone({QStringLiteral("deletefile"), QStringLiteral("--"), dest_.path(name)});
    if (!run.ok()) {
        Say(QStringLiteral("deleting %1 failed: %2").arg(name, run.problem));
    }
    return run.ok();
}

// What happens to the archives that left: kept with the time they left, or due for deletion.
struct LeavingArchives {
    QHash<QString, QDateTime> left;  // still kept after this publish
    QStringList due;                 // to delete now
};

// Joins the archives whose leaving was recorded before with those that the earlier release listed
// and this one does not, then splits them by age. It only decides; RunPublishCommand deletes the
// due ones after the publish has succeeded.
LeavingArchives Leaving(const PublishState& state, const QString& destId,
                        const QStringList& earlier, const LocalRelease& release,
                        const QDateTime& now, std::uint64_t keepDays) {
    QStringList current;
    // Names are compared without regard to case: on a remote that ignores case, deleting an
    // earlier "Tools.zip" would also delete the current "tools.zip".
    for (const LocalReleaseFile& archive : release.archives) {
        current.append(archive.name.toCaseFolded());
    }
    LeavingArchives leaving;
    QHash<QString, QDateTime> left = state.left(destId);
    for (const QString& name : earlier) {
        // A time already recorded is kept. Setting it anew would restart the wait with each
        // publish, and the archive would never fall due.
        if (!current.contains(name.toCaseFolded()) && !left.contains(name)) {
            left.insert(name, now);
        }
    }
    for (auto it = left.begin(); it != left.end(); ++it) {
        if (current.contains(it.key().toCaseFolded())) {
            continue;  // back in the release
        }
        // An archive that left at 2027-01-04T07:00:00Z with 7 days to keep is due from
        // 2027-01-11T07:00:00Z on. With 0 days it is due in the same publish that drops it.
        if (it.value().addDays(static_cast<qint64>(keepDays)) <= now) {
            leaving.due.append(it.key());
        } else {
            leaving.left.insert(it.key(), it.value());
        }
    }
    leaving.due.sort();
    return leaving;
}

struct PublishArguments {
    QString site;
    QString dest;
    std::uint64_t keepDays = kDefaultKeepDays;
    QString url;
    QDateTime now;
};

// The checks run on after a mistake and each writes to the same problem, so with several wrong
// options the last one checked is reported.
std::optional<PublishArguments> ParsePublish(const Arguments& arguments, QString& problem) {
    const std::optional<CommandOptions> options = ParseCommandOptions(
        arguments, {"--to"}, {"--keep-old", "--url", "--now"}, 1, "site", problem);
    if (!options) {
        return std::nullopt;
    }
    PublishArguments parsed{ArgumentText(options->operands.first()),
                            ArgumentText(options->value("--to")), kDefaultKeepDays,
                            ArgumentText(options->value("--url")), QDateTime::currentDateTimeUtc()};
    problem = RemoteDestination::Problem(parsed.dest);
    if (options->has("--keep-old")) {
        const auto days = DecimalInRange(options->value("--keep-old"), 0, kMostKeepDays);
        if (!days) {
            problem = QStringLiteral("--keep-old takes a whole number of days from 0 to %1")
                          .arg(kMostKeepDays);
        }
        // The 0 never reaches a publish: it stands in only when days is empty, and then problem is
        // already set and nothing is returned.
        parsed.keepDays = days.value_or(0);
    }
    if (options->has("--now")) {  // for tests: the clock that archives leave and age by
        parsed.now = UtcFromText(ArgumentText(options->value("--now")));
        if (!parsed.now.isValid()) {
            problem = QStringLiteral("--now takes a UTC time such as 2027-01-04T07:00:00Z");
        }
    }
    if (options->has("--url") && !IsLiveReleaseUrl(parsed.url)) {
        problem = QStringLiteral("--url takes an http:// or https:// address");
    }
    return problem.isEmpty() ? std::optional(parsed) : std::nullopt;
}

QString Summary(const LocalRelease& release, const Publisher& publisher,
                const LeavingArchives& leaving, const QStringList& deleted,
                std::uint64_t keepDays) {
    // The count of uploads includes the page and the manifest, and the signature if there is one.
    // In a signed release, 8 uploads are therefore shown as 5 archives.
    QString line = QStringLiteral(
                       "published serial %1 expiring %2: %3 archives (%4 uploaded, %5 "
                       "already there), corvana_versions.htm, corvana_release.txt%6")
                       .arg(release.manifest.serial)
                       .arg(UtcText(release.manifest.expires))
                       .arg(release.archives.size())
                       .arg(publisher.uploaded() - 2 - (release.signedRelease ? 1 : 0))
                       .arg(publisher.unchanged())
                       .arg(release.signedRelease ? QStringLiteral(", corvana_release.txt.minisig")
                                                  : QStringLiteral(" (not signed)"));
    QStringList kept = leaving.left.keys();
    kept.sort();
    for (const QString& name : kept) {
        // The date is worked out with the days given to this run; a later publish with another
        // --keep-old can move it.
        line += QStringLiteral("; kept the earlier %1 until %2")
                    .arg(name, UtcText(leaving.left[name].addDays(static_cast<qint64>(keepDays))));
    }
    if (!deleted.isEmpty()) {
        line += QStringLiteral("; deleted the earlier ") + deleted.join(u' ');
    }
    return line;
}

}  // namespace

const char PublishUsage[] =
    "usage: corvana-catalogue publish SITE --to DEST [--keep-old DAYS] [--url URL]\n"
    "       (uploads SITE/downloads/version6 to DEST/downloads/version6 with rclone: DEST is a\n"
    "       folder, a remote of rclone's config (name:path) or a connection string\n"
    "       (:webdav,url=https://example.org/dav:); each file under a temporary name, checked by\n"
    "       size and hash where the remote tells one, then put in place: archives, page,\n"
    "       manifest, signature. An archive the earlier release listed and this one does not is\n"
    "       deleted DAYS days (default 7) after it left; with URL, verify URL follows)\n";

// Reads the site and its records under a lock, surveys the remote, publishes, and only then
// deletes archives that are due. The records are written last, so a publish that failed leaves
// them as they were.
int RunPublishCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(PublishUsage);
    }
    QString problem;
    const std::optional<PublishArguments> parsed = ParsePublish(arguments, problem);
    if (!parsed) {
        return UsageError("publish", problem, PublishUsage);
    }
    const RemoteDestination dest(parsed->dest);
    LocalRelease release;
    PublishState state;
    std::optional<SiteLock> lock;
    try {
        // The lock is declared outside this block and so lasts until the command returns. It is
        // taken before the release is read, so the files measured are the ones uploaded.
        lock.emplace(SiteVersionFolder(parsed->site));  // no make changes it meanwhile
        release = ReadLocalRelease(SiteVersionFolder(parsed->site));
        state = PublishState::Read(parsed->site);
    } catch (const corvana::Exception& e) {
        return Fail("publish", ExitCannotRead,
                    e.message() + QStringLiteral("; nothing was published"));
    }
    // Holds the copies that rollBack restores from, so it must live until publish() is done. The
    // folder is deleted when the command returns.
    QTemporaryDir copies;
    if (!copies.isValid()) {
        return Fail("publish", ExitFailed,
                    QStringLiteral("no temporary folder: ") + copies.errorString());
    }
    Publisher publisher(release, dest, copies.path());
    LeavingArchives leaving;
    try {
        publisher.survey();
        // Must follow survey(), which fills earlierArchives(), and come before publish(), which
        // replaces the manifest they were read from. The site's records and the remote's manifest
        // are joined, so an archive known to only one of them is still found; a name in both
        // counts once.
        leaving = Leaving(state, dest.id(), state.listed(dest.id()) + publisher.earlierArchives(),
                          release, parsed->now, parsed->keepDays);
        publisher.publish();
    } catch (const StepFailure& failure) {
        return Fail("publish", ExitFailed,
                    QStringLiteral("%1 failed: %2; %3")
                        .arg(failure.step, failure.problem,
                             failure.earlierInPlace
                                 ? QStringLiteral("the remote's earlier page, manifest and "
                                                  "signature are in place")
                                 : QStringLiteral("the remote holds a mixed release: publish "
                                                  "again")));
    }
    QStringList deleted;
    bool allDeleted = true;
    for (const QString& name : leaving.due) {
        // An archive that was no longer on the remote at the survey counts as deleted, so it drops
        // out of the records.
        if (!publisher.holds(name) || publisher.remove(name)) {
            deleted.append(name);
        } else {
            // Recorded again under the time it first left, so it is still due at the next publish.
            // An archive that left only in this run has no earlier time and gets the present one,
            // as can happen with --keep-old 0.
            leaving.left.insert(name, state.left(dest.id()).value(name, parsed->now));
            allDeleted = false;
        }
    }
    QStringList listed;
    for (const LocalReleaseFile& archive : release.archives) {
        listed.append(archive.name);
    }
    // The present archives are recorded so that the next publish can tell which of them have left
    // by then.
    state.setListed(dest.id(), listed);
    state.setLeft(dest.id(), leaving.left);
    try {
        state.write(parsed->site);
    } catch (const corvana::Exception& e) {
        // Only a warning, because the remote already holds the new release and the exit code
        // should not deny that.
        Say(QStringLiteral("warning: the release is published, but ") + e.message());
    }
    QTextStream(stdout) << Summary(release, publisher, leaving, deleted, parsed->keepDays) << '\n';
    // Comes after the summary, since the release itself is in place, and ends the command before
    // any check of the live site.
    if (!allDeleted) {
        return Fail("publish", ExitFailed,
                    QStringLiteral("the release is published, but an archive that left it could "
                                   "not be deleted; the next publish tries again"));
    }
    if (!parsed->url.isEmpty()) {
        // The result of the live check becomes the exit code, so a code other than 0 can also come
        // from a release that was fully published.
        return VerifyLiveRelease(parsed->url, {});
    }
    return ExitDone;
}
