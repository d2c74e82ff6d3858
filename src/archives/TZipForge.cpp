#include "archives/TZipForge.h"

#include "archives/part_files.h"
#include "archives/part_staging.h"
#include "archives/zip_consistency.h"
#include "archives/zip_member_names.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>

#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace corvana {

namespace {
// Declared early because Archive::candidates uses it before its definition.
bool IsPlainMask(const QString& mask);
}  // namespace

// Owns the libzip handle and gives it up with zip_discard, which writes nothing back. Copying is
// deleted because two owners would discard the same handle.
struct TZipForge::Archive {
    Archive(zip_t* handle, quint64 fileSize);
    ~Archive() { zip_discard(zip); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // The members that masks may match, in archive order.
    std::vector<zip_uint64_t> candidates(const QStringList& masks) const;
    // The one member for a plain name: the whole name equal, else the first by file-name part.
    std::optional<zip_uint64_t> memberFor(const QString& plainName) const;

    zip_t* zip;
    quint64 size;  // of the file when opened
    // Decoded once: one extraction per marked file would otherwise decode every name each time.
    std::vector<QString> names;                    // null where the member has none
    QMultiHash<QString, zip_uint64_t> byFileName;  // case-folded file-name part -> member
};

TZipForge::Archive::Archive(zip_t* handle, quint64 fileSize) : zip(handle), size(fileSize) {
    const zip_int64_t count = std::max<zip_int64_t>(zip_get_num_entries(zip, 0), 0);
    names.resize(static_cast<std::size_t>(count));
    byFileName.reserve(static_cast<qsizetype>(count));
    for (zip_uint64_t index = 0; index < names.size(); ++index) {
        // A member without a name keeps a null string and stays out of byFileName. The wildcard
        // path can still list its index, so ExtractFiles tests for null.
        if (const char* raw = zip_get_name(zip, index, ZIP_FL_ENC_GUESS)) {
            names[index] = QString::fromUtf8(raw);
            byFileName.insert(FileNamePart(names[index]).toCaseFolded(), index);
        }
    }
}

// Gives a superset that ExtractFiles filters again with MemberMatchesMasks. A single wildcard mask
// is enough to list every member; with no masks at all the result is empty.
std::vector<zip_uint64_t> TZipForge::Archive::candidates(const QStringList& masks) const {
    std::vector<zip_uint64_t> found;
    if (!std::all_of(masks.begin(), masks.end(), IsPlainMask)) {
        found.resize(names.size());
        std::iota(found.begin(), found.end(), zip_uint64_t{0});
        return found;
    }
    for (const QString& mask : masks) {
        const QList<zip_uint64_t> members = byFileName.values(mask.toCaseFolded());
        found.insert(found.end(), members.begin(), members.end());
    }
    // The hash gives no archive order, and masks differing only in case find the same members
    // twice: a.txt and A.TXT may give 4, 1, 4, 1, which becomes 1, 4. unique drops only
    // neighbours, so the sort comes first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// With sub/a.txt at index 0 and a.txt at index 3, asking for a.txt gives 3; without the latter it
// gives 0.
std::optional<zip_uint64_t> TZipForge::Archive::memberFor(const QString& plainName) const {
    std::vector<zip_uint64_t> found;
    for (const zip_uint64_t index : byFileName.values(plainName.toCaseFolded())) {
        if (!IsFolderMember(names[index])) {
            found.push_back(index);
        }
    }
    if (found.empty()) {
        return std::nullopt;
    }
    // Sorted so that both the search and front() mean the first in archive order.
    std::sort(found.begin(), found.end());
    const auto whole = std::find_if(found.begin(), found.end(), [&](zip_uint64_t index) {
        return names[index].compare(plainName, Qt::CaseInsensitive) == 0;
    });
    return whole != found.end() ? *whole : found.front();
}

namespace {

// A mask without wildcards or folder part: it can only match members of that file name.
bool IsPlainMask(const QString& mask) {
    // Equal lengths mean that taking the file-name part removed nothing, so the mask has no folder
    // in it.
    return !mask.contains(u'*') && !mask.contains(u'?') && FileNamePart(mask).size() == mask.size();
}

// Also the size of the one buffer a run uses, so memory does not grow with the member.
constexpr std::size_t kChunkSize = 256 * 1024;

struct MemberFailure {
    int nativeError;
    int errorCode;
    QString message;
};

// nativeError is the zfe kind and errorCode the libzip code, 0 when the refusal is this program's
// own. The parameter order differs from the field order of MemberFailure.
[[noreturn]] void Fail(int nativeError, const QString& message, int errorCode = 0) {
    throw MemberFailure{nativeError, errorCode, message};
}

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied before zip_error_fini, which may free the text.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Turns libzip's error on a member into the failure kind the caller can tell apart.
[[noreturn]] void FailFromZip(zip_error_t* error) {
    const int code = zip_error_code_zip(error);
    const QString text = QString::fromUtf8(zip_error_strerror(error));
    // No case needs a break, because Fail always throws.
    switch (code) {
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_ENCRNOTSUPP:
            Fail(zfeEncrypted, QStringLiteral("the member is encrypted (%1)").arg(text), code);
        case ZIP_ER_COMPNOTSUPP:
            Fail(zfeUnsupported,
                 QStringLiteral("the member's compression is not supported (%1)").arg(text), code);
        case ZIP_ER_CRC:
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
        case ZIP_ER_INCONS:
        case ZIP_ER_EOF:
            Fail(zfeDamaged, QStringLiteral("the member's data is damaged (%1)").arg(text), code);
        default:
            Fail(zfeReadError, QStringLiteral("the archive cannot be read (%1)").arg(text), code);
    }
}

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Nothing is written where a folder stands.
void FailOnFolder(const fs::PathStatus& existing, const QString& path) {
    if (existing.isFolder) {
        Fail(zfeCannotCreate, QStringLiteral("a folder stands at %1").arg(Native(path)));
    }
}

}  // namespace

// One run of ExtractFiles: the members' loop, what it remembers between members, and how each
// member ended.
class TZipForge::Extraction {
public:
    // testOnly: members are read and checked, nothing is written.
    Extraction(TZipForge& owner, zip_t* zip, quint64 archiveSize, bool testOnly = false)
        : owner_(owner),
          zip_(zip),
          archiveSize_(archiveSize),
          testOnly_(testOnly),
          base_(QDir::cleanPath(owner.BaseDir)),
          buffer_(std::make_unique_for_overwrite<unsigned char[]>(kChunkSize)) {}

    // Processes member index, written as targetName when one is given, and records how it
    // ended; false when a handler cancelled the run.
    bool member(zip_uint64_t index, const QString& name, const QString& targetName = {});
    // How the members taken up so far ended.
    ExtractionReport takeReport() { return std::move(report_); }

private:
    // Where a member goes, what stands there now, and why it is kept, when it is.
    struct Destination {
        QString path;
        fs::PathStatus existing;
        std::optional<QString> keptBecause;
    };

    bool progress(const QString& name, double percent, TZFProgressPhase phase);
    // Takes one member through its steps; raises MemberFailure when one fails.
    MemberResult extract(zip_uint64_t index, const QString& name, const QString& targetName);
    // A member found sound: its path below the base folder and the size the archive states.
    struct Sound {
        QString relative;
        quint64 size;
    };
    // The member once its name, encryption, method, sizes and share of the archive's data are
    // sound; raises MemberFailure otherwise.
    Sound validate(zip_uint64_t index, const QString& name, const QString& targetName);
    // Where the member at relative goes, its folder ready, and whether the file there stays;
    // raises MemberFailure when nothing can go there.
    Destination resolveDestination(const QString& relative);
    // Makes the destination's folder when CreateDirs asks for it; clears its leftovers once.
    void prepareFolder(const QString& destinationFolder);
    // Asks whether the existing destination may be replaced; the handler may move it within
    // the base folder. False: the file there stays.
    bool confirmOverwrite(const QString& relative, Destination& destination);
    // Writes the member beside its destination, checks it, then puts it in place or stages it.
    void copyAndVerify(zip_uint64_t index, const QString& name, const Destination& destination,
                       quint64 stated);
    // Raises a zfeRejected failure when the event refuses the member.
    void refuseOn(const VerifyMemberEvent& event, const QString& name, const QString& destination,
                  quint64 stated);
    QString insideBase(const QString& path) const;
    void test(zip_uint64_t index, const QString& name, quint64 statedSize);
    void copy(zip_file_t* file, quint64 statedSize, PartFile* part);
    unsigned newFileMode(zip_uint64_t index) const;

    TZipForge& owner_;
    zip_t* zip_;
    quint64 archiveSize_;
    bool testOnly_;
    quint64 compressedSeen_ = 0;
    QString base_;
    std::unique_ptr<unsigned char[]> buffer_;  // not cleared: one extraction runs per marked file
    ExtractionReport report_;
};

bool TZipForge::Extraction::progress(const QString& name, double percent, TZFProgressPhase phase) {
    bool cancel = false;
    if (owner_.OnFileProgress) {
        owner_.OnFileProgress(&owner_, name, percent, poExtract, phase, cancel);
    }
    if (cancel) {
        report_.cancelled = true;
    }
    return !cancel;
}

bool TZipForge::Extraction::member(zip_uint64_t index, const QString& name,
                                   const QString& targetName) {
    if (!progress(name, 0, ppStart)) {
        return false;
    }
    try {
        report_.members.push_back(extract(index, name, targetName));
    } catch (const MemberFailure& failure) {
        TZFAction action = fxaAbort;
        if (owner_.OnProcessFileFailure) {
            owner_.OnProcessFileFailure(&owner_, name, poExtract, failure.nativeError,
                                        failure.errorCode, failure.message, action);
        }
        if (action != fxaIgnore) {
            throw EZipError(QStringLiteral("Cannot extract %1: %2").arg(name, failure.message));
        }
        report_.members.push_back({name, MemberOutcome::Refused, failure.nativeError,
                                   failure.errorCode, failure.message});
        return true;
    }
    return progress(name, 100, ppEnd);
}

// Cleaning first resolves dot-dot parts: with base /data/in, /data/in/../x becomes /data/x and is
// refused. The slash in the prefix keeps /data/in2/x from passing as inside. A base of / already
// ends in one and gets no second.
QString TZipForge::Extraction::insideBase(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    const QString prefix = base_.endsWith(QLatin1Char('/')) ? base_ : base_ + QLatin1Char('/');
    if (!clean.startsWith(prefix) || clean.size() == prefix.size()) {
        Fail(zfeUnsafeName,
             QStringLiteral("%1 is outside the destination folder").arg(Native(path)));
    }
    return clean;
}

unsigned TZipForge::Extraction::newFileMode(zip_uint64_t index) const {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // For members made on Unix the upper 16 bits hold the file mode. Mode 0755 has execute bits
    // (0755 & 0111 = 0111) and gives 0777, while 0644 gives 0666; nothing else of the stored mode
    // is used.
    if (zip_file_get_external_attributes(zip_, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0) {
        return 0777;
    }
    return 0666;
}

MemberResult TZipForge::Extraction::extract(zip_uint64_t index, const QString& name,
                                            const QString& targetName) {
    const Sound member = validate(index, name, targetName);
    if (testOnly_) {
        test(index, name, member.size);
        return {.name = name, .outcome = MemberOutcome::Installed, .why = {}};
    }
    const Destination destination = resolveDestination(member.relative);
    if (destination.keptBecause) {
        return {.name = name, .outcome = MemberOutcome::Skipped, .why = *destination.keptBecause};
    }
    copyAndVerify(index, name, destination, member.size);
    return {.name = name, .outcome = MemberOutcome::Installed, .why = {}};
}

TZipForge::Extraction::Sound TZipForge::Extraction::validate(zip_uint64_t index,
                                                             const QString& name,
                                                             const QString& targetName) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip_, index, 0, &stat) != 0) {
        FailFromZip(zip_get_error(zip_));
    }
    QString relative = targetName.isEmpty() ? SafeMemberPath(name, owner_.Options.CreateDirs)
                                            : SafeMemberPath(targetName, false);
    if (relative.isEmpty()) {
        Fail(zfeUnsafeName,
             QStringLiteral("the member's name leads to no file inside the destination folder"));
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        Fail(zfeEncrypted, QStringLiteral("the member is encrypted"));
    }
    // Stored and deflated only: deflate's bounded ratio (about 1:1032) bounds the bytes a
    // member can yield; other methods have none worth the name.
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
        Fail(zfeUnsupported,
             QStringLiteral("compression method %1 is not supported").arg(stat.comp_method));
    }
    if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE)) {
        Fail(zfeDamaged, QStringLiteral("the archive states no size for the member"));
    }
    // Members of a sound archive never share data; ones that do (a "bomb" of overlapping
    // members) would make the work grow with their count times the archive's size.
    if (stat.comp_size > archiveSize_ || compressedSeen_ > archiveSize_ - stat.comp_size) {
        Fail(zfeDamaged,
             QStringLiteral("the members hold more compressed data than the archive's size"));
    }
    compressedSeen_ += stat.comp_size;
    return {std::move(relative), stat.size};
}

TZipForge::Extraction::Destination TZipForge::Extraction::resolveDestination(
    const QString& relative) {
    Destination destination{
        .path = insideBase(base_ + QLatin1Char('/') + relative), .existing = {}, .keptBecause = {}};
    prepareFolder(QFileInfo(destination.path).path());
    destination.existing = fs::StatusOf(QFile::encodeName(destination.path));
    FailOnFolder(destination.existing, destination.path);
    if (destination.existing.exists) {
        if (owner_.Options.OverwriteMode == omNever) {
            destination.keptBecause = QStringLiteral("existing files are never overwritten");
            return destination;
        }
        if (!confirmOverwrite(relative, destination)) {
            destination.keptBecause = QStringLiteral("the overwrite was declined");
            return destination;
        }
    }
    // Read-only as the file's own attribute, as the suite's Windows files know it; the
    // caller's rights would say nothing for root.
    if (destination.existing.isRegularFile && !owner_.Options.ReplaceReadOnly &&
        (destination.existing.permissions & 0200) == 0) {
        Fail(zfeCannotCreate, QStringLiteral("%1 is read-only").arg(Native(destination.path)));
    }
    return destination;
}

void TZipForge::Extraction::prepareFolder(const QString& destinationFolder) {
    if (owner_.Options.CreateDirs && !QDir().mkpath(destinationFolder)) {
        Fail(zfeCannotCreate,
             QStringLiteral("Cannot create the folder %1").arg(Native(destinationFolder)));
    }
    if (!owner_.cleanedFolders_.contains(destinationFolder)) {
        RemoveLeftoverPartFiles(destinationFolder);
        owner_.cleanedFolders_.insert(destinationFolder);
    }
}

bool TZipForge::Extraction::confirmOverwrite(const QString& relative, Destination& destination) {
    if (owner_.Options.OverwriteMode != omPrompt || !owner_.OnConfirmOverwrite) {
        return true;
    }
    bool confirm = true;
    QString chosen = destination.path;
    owner_.OnConfirmOverwrite(&owner_, QFileInfo(relative).fileName(), chosen, confirm);
    if (!confirm) {
        return false;
    }
    if (chosen != destination.path) {
        destination.path = insideBase(chosen);
        destination.existing = fs::StatusOf(QFile::encodeName(destination.path));
        FailOnFolder(destination.existing, destination.path);
    }
    return true;
}

void TZipForge::Extraction::copyAndVerify(zip_uint64_t index, const QString& name,
                                          const Destination& destination, quint64 stated) {
    refuseOn(owner_.OnCheckStatedSize, name, destination.path, stated);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_, index, 0));
    if (!file) {
        FailFromZip(zip_get_error(zip_));
    }
    try {
        const QString folder = QFileInfo(destination.path).path();
        PartStaging* const staging = owner_.Staging;
        std::unique_ptr<PartFile> part =
            staging != nullptr ? staging->createPart(folder, newFileMode(index))
                               : std::make_unique<PartFile>(folder, newFileMode(index));
        if (destination.existing.isRegularFile) {
            part->SetMode(destination.existing.permissions);  // the replaced file's stay
        }
        copy(file.get(), stated, part.get());
        refuseOn(owner_.OnVerifyMember, name, destination.path, stated);
        if (staging != nullptr) {
            part->StartWriteBack();  // the staging waits for all its parts at once
            staging->stage(std::move(part), destination.path);
        } else {
            part->CommitAs(destination.path);
        }
    } catch (const EFCreateError& error) {
        Fail(zfeCannotCreate, error.message(), error.systemCode());
    } catch (const EInOutError& error) {
        Fail(zfeWriteError, error.message(), error.systemCode());
    }
}

void TZipForge::Extraction::refuseOn(const VerifyMemberEvent& event, const QString& name,
                                     const QString& destination, quint64 stated) {
    if (event) {
        if (const auto refusal = event(&owner_, name, destination, stated)) {
            Fail(zfeRejected, *refusal);
        }
    }
}

void TZipForge::Extraction::test(zip_uint64_t index, const QString& name, quint64 statedSize) {
    refuseOn(owner_.OnCheckStatedSize, name, QString(), statedSize);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_, index, 0));
    if (!file) {
        FailFromZip(zip_get_error(zip_));
    }
    copy(file.get(), statedSize, nullptr);
    refuseOn(owner_.OnVerifyMember, name, QString(), statedSize);
}

void TZipForge::Extraction::copy(zip_file_t* file, quint64 statedSize, PartFile* part) {
    quint64 total = 0;
    for (;;) {
        // One byte past the stated size is enough to tell a member that holds more; reading
        // on to the end is what makes libzip check the CRC.
        const quint64 room = statedSize - total;
        const std::size_t want = static_cast<std::size_t>(std::min<quint64>(kChunkSize, room + 1));
        const zip_int64_t got = zip_fread(file, buffer_.get(), want);
        if (got < 0) {
            FailFromZip(zip_file_get_error(file));
        }
        if (got == 0) {
            break;
        }
        if (static_cast<quint64>(got) > room) {
            Fail(zfeWrongSize,
                 QStringLiteral("the member holds more than its stated size of %1 bytes")
                     .arg(statedSize));
        }
        const std::span<const unsigned char> chunk(buffer_.get(), static_cast<std::size_t>(got));
        if (part != nullptr) {
            part->Write(chunk);
        }
        if (owner_.OnMemberData) {
            owner_.OnMemberData(&owner_, chunk);
        }
        total += static_cast<quint64>(got);
    }
    if (total != statedSize) {
        Fail(zfeWrongSize, QStringLiteral("the member holds %1 bytes, not its stated %2")
                               .arg(total)
                               .arg(statedSize));
    }
}

// Both are defined here because the smart pointer to Archive needs the complete type, which only
// this source defines.
TZipForge::TZipForge() = default;
TZipForge::~TZipForge() = default;

void TZipForge::OpenArchive() {
    CloseArchive();
    const auto refuse = [this](const QString& why) {
        throw EZipError(
            QStringLiteral("Cannot open the archive %1: %2").arg(Native(FileName), why));
    };
    // libzip's own consistency check refuses data descriptors; this one takes them. libzip
    // then reads the very file that was checked.
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(file.errorString());
    }
    if (const QString inconsistency = ZipArchiveInconsistency(file); !inconsistency.isEmpty()) {
        refuse(inconsistency);
    }
    const int descriptor = ::dup(file.handle());
    if (descriptor < 0) {
        refuse(QString::fromLocal8Bit(std::strerror(errno)));
    }
    int error = 0;
    zip_t* zip = zip_fdopen(descriptor, ZIP_RDONLY, &error);
    if (zip == nullptr) {
        ::close(descriptor);
        refuse(ZipErrorText(error));
    }
    archive_ = std::make_unique<Archive>(zip, static_cast<quint64>(file.size()));
}

ExtractionReport TZipForge::ExtractFiles() {
    if (!archive_) {
        throw EZipError(QStringLiteral("No archive is open"));
    }
    if (BaseDir.isEmpty()) {
        throw EZipError(QStringLiteral("No destination folder is set"));
    }
    Extraction extraction(*this, archive_->zip, archive_->size);
    return run(extraction);
}

ExtractionReport TZipForge::TestFiles() {
    if (!archive_) {
        throw EZipError(QStringLiteral("No archive is open"));
    }
    Extraction extraction(*this, archive_->zip, archive_->size, true);
    return run(extraction);
}

ExtractionReport TZipForge::run(Extraction& run) {
    if (Options.OneMemberPerName && std::all_of(FileMasks.begin(), FileMasks.end(), IsPlainMask)) {
        for (const QString& mask : FileMasks) {
            const std::optional<zip_uint64_t> index = archive_->memberFor(mask);
            if (index && !run.member(*index, archive_->names[*index], mask)) {
                break;
            }
        }
        return run.takeReport();
    }
    for (const zip_uint64_t index : archive_->candidates(FileMasks)) {
        const QString& name = archive_->names[index];
        if (name.isNull() || IsFolderMember(name) || !MemberMatchesMasks(FileMasks, name)) {
            continue;
        }
        if (!run.member(index, name)) {
            break;
        }
    }
    return run.takeReport();
}

// Harmless when nothing is open. The set of swept folders is kept.
void TZipForge::CloseArchive() {
    archive_.reset();
}

}  // namespace corvana
