/*
 * Creates files with random names, holds each under an exclusive lock, and either renames it over
 * its destination, leaves it for a journal or removes it. Name form and lock together are the
 * protocol between runs: a clean-up picks candidates by form, then deletes the files whose lock it
 * can take. An open fd_ marks a part as still owned; once it is reset by a commit or a release,
 * the destructor does nothing. Creation and commit both hold the lock at the moments when a
 * clean-up could step in.
 */
#include "archives/part_files.h"

#include "core/errors.h"
#include "platform/file_system.h"

#include <QDir>
#include <QRandomGenerator>

namespace corvana {
namespace {

const QString kPrefix = QStringLiteral(".corvana-");
const QString kSuffix = QStringLiteral(".part");
const QString kStagedSuffix = QStringLiteral(".staged");
constexpr int kRandomLength = 6;

QString RandomText() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    for (int i = 0; i < kRandomLength; ++i) {
        // The bound 36 is the alphabet's 26 letters and 10 digits without the closing zero byte;
        // change both together.
        text += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(36)]);
    }
    return text;
}

QString RandomName(const QString& suffix) {
    return kPrefix + RandomText() + suffix;
}

QString StagedSuffix(const QString& runTag) {
    return QLatin1Char('.') + runTag + kStagedSuffix;
}

bool HasPartForm(const QString& fileName, const QString& suffix) {
    return fileName.size() == kPrefix.size() + kRandomLength + suffix.size() &&
           fileName.startsWith(kPrefix) && fileName.endsWith(suffix);
}

// Removes the files of the given part form in folder that no live run holds.
void RemoveUnheld(const QString& folder, const QString& suffix) {
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Hidden is needed because the names start with a dot, System because QDir leaves out broken
    // links without it.
    const QStringList names =
        dir.entryList({kPrefix + QLatin1Char('*') + suffix},
                      QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        if (!HasPartForm(name, suffix)) {
            continue;
        }
        fs::SystemError error;
        const fs::Handle fd = fs::OpenForInspection(path, error);
        if (fd == fs::kNoHandle) {
            if (error.isLink()) {
                fs::Remove(path);  // a link of our name: removing it touches no target
            }
            continue;
        }
        // No error means the lock was free and is now ours; any error leaves the file in place. It
        // is removed before the lock is let go, so a PartFile that has just created it finds
        // either a lock it cannot take or a file no longer linked.
        if (!fs::TryLockExclusive(fd)) {
            fs::Remove(path);
        }
        fs::Close(fd);
    }
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

}  // namespace

PartFile::PartFile(const QString& folder, unsigned mode, PartKind kind, const QString& runTag) {
    const QString suffix = kind == PartKind::Staged ? StagedSuffix(runTag) : kSuffix;
    const QString base = folder.isEmpty() ? QStringLiteral(".") : folder;
    // A name already taken or a file lost to a clean-up leads to another try; any other creation
    // error throws at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = base + QLatin1Char('/') + RandomName(suffix);
        fs::SystemError error;
        const fs::Handle fd = fs::CreateNewFile(Native(candidate), mode, error);
        if (fd != fs::kNoHandle) {
            // Another run's clean-up may have taken the new file between its creation and the
            // lock: locked by it, or already unlinked. Then it is theirs, and we take another.
            // A file system without locks counts as locked.
            const bool locked = !fs::TryLockExclusive(fd).wouldBlock();
            if (locked && fs::IsStillLinked(fd)) {
                fd_ = fd;
                path_ = candidate;
                return;
            }
            fs::Close(fd);
            continue;
        }
        if (!error.alreadyExists()) {
            throw EFCreateError(QStringLiteral("Cannot create a temporary file in %1: %2")
                                    .arg(QDir::toNativeSeparators(base), error.message()),
                                error.code);
        }
    }
    throw EFCreateError(
        QStringLiteral("Cannot create a temporary file in %1").arg(QDir::toNativeSeparators(base)));
}

PartFile::~PartFile() {
    discard();
}

void PartFile::Write(std::span<const unsigned char> bytes) {
    if (const fs::SystemError error = fs::WriteAll(fd_, bytes)) {
        throw EInOutError(QStringLiteral("Cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(path_), error.message()),
                          error.code);
    }
}

void PartFile::SetMode(unsigned mode) {
    if (const fs::SystemError error = fs::SetPermissions(fd_, mode)) {
        throw EInOutError(QStringLiteral("Cannot set the permissions of %1: %2")
                              .arg(QDir::toNativeSeparators(path_), error.message()));
    }
}

void PartFile::Flush() {
    if (const fs::SystemError error = fs::Flush(fd_)) {
        throw EInOutError(QStringLiteral("Cannot flush %1 to disk: %2")
                              .arg(QDir::toNativeSeparators(path_), error.message()),
                          error.code);
    }
}

void PartFile::StartWriteBack() {
    if (const fs::SystemError error = fs::StartWriteBack(fd_)) {
        throw EInOutError(QStringLiteral("Cannot write %1 to disk: %2")
                              .arg(QDir::toNativeSeparators(path_), error.message()));
    }
}

// Closing gives up the lock, so from here only the name's form protects the file:
// RemoveLeftoverPartFiles passes over staged names, while a plain part released this way could be
// swept.
void PartFile::Release() {
    if (fd_ != fs::kNoHandle) {
        fs::Close(fd_);
    }
    fd_ = fs::kNoHandle;
    path_.clear();
}

void PartFile::CommitAs(const QString& destination, bool syncToDisk) {
    CommitAsNative(Native(destination), syncToDisk);
}

void PartFile::CommitAsNative(const QByteArray& destination, bool syncToDisk) {
    // Data before name: if the rename reached the disk first, a crash could leave the destination
    // with bytes that were never written.
    if (syncToDisk) {
        if (const fs::SystemError error = fs::Flush(fd_)) {
            throw EInOutError(QStringLiteral("Cannot flush %1 to disk: %2")
                                  .arg(QDir::toNativeSeparators(path_), error.message()));
        }
    }
    // The lock stays held through the rename, so no cleaner takes the file meanwhile.
    if (const fs::SystemError error = fs::Rename(Native(path_), destination)) {
        // fd_ and path_ are still set here, so the destructor removes the part.
        throw EFCreateError(
            QStringLiteral("Cannot replace %1: %2")
                .arg(QDir::toNativeSeparators(QFile::decodeName(destination)), error.message()));
    }
    fs::Close(fd_);
    fd_ = fs::kNoHandle;
    path_.clear();
    if (syncToDisk) {
        fs::FlushFolder(fs::FolderOf(destination));  // makes the rename itself durable
    }
}

void PartFile::discard() {
    if (fd_ != fs::kNoHandle) {
        fs::Remove(Native(path_));
        fs::Close(fd_);
        fd_ = fs::kNoHandle;
    }
}

bool IsPartFileName(const QString& fileName) {
    return HasPartForm(fileName, kSuffix);
}

bool IsStagedPartFileName(const QString& fileName) {
    return !StagedPartRunTag(fileName).isEmpty();
}

QString StagedPartRunTag(const QString& fileName) {
    // For .corvana-abc123.x9y8z7.staged, tagAt is 9 + 6 + 1 = 16, the length must be 16 + 6 + 7 =
    // 29, and the dot before the tag is at 15; the result is x9y8z7. The length is tested first,
    // which keeps that index in range.
    const qsizetype tagAt = kPrefix.size() + kRandomLength + 1;
    if (fileName.size() != tagAt + kRandomLength + kStagedSuffix.size() ||
        !fileName.startsWith(kPrefix) || !fileName.endsWith(kStagedSuffix) ||
        fileName[tagAt - 1] != u'.') {
        return {};
    }
    return fileName.mid(tagAt, kRandomLength);
}

QString NewRunTag() {
    return RandomText();
}

void FlushStagedParts(const QList<QByteArray>& folders) {
    if (const fs::SystemError error = fs::FlushFileSystems(folders)) {
        throw EInOutError(
            QStringLiteral("Cannot flush the staged files to disk: %1").arg(error.message()));
    }
}

void RemoveLeftoverPartFiles(const QString& folder) {
    RemoveUnheld(folder, kSuffix);
}

void RemoveLeftoverStagedParts(const QString& folder, const QString& runTag) {
    // A tag of another length, an empty one included, cannot come from NewRunTag, so nothing is
    // removed for it.
    if (runTag.size() == kRandomLength) {
        RemoveUnheld(folder, StagedSuffix(runTag));
    }
}

}  // namespace corvana
