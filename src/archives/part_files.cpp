#include "archives/part_files.h"

#include "core/errors.h"
#include "platform/file_system.h"

#include <QDir>
#include <QRandomGenerator>

namespace corvana {
namespace {

const QString kPrefix = QStringLiteral(".corvana-");
const QString kSuffix = QStringLiteral(".part");
constexpr int kRandomLength = 6;

QString RandomName() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = kPrefix;
    for (int i = 0; i < kRandomLength; ++i) {
        name += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(36)]);
    }
    return name + kSuffix;
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

}  // namespace

PartFile::PartFile(const QString& folder, unsigned mode) {
    const QString base = folder.isEmpty() ? QStringLiteral(".") : folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = base + QLatin1Char('/') + RandomName();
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
                                    .arg(QDir::toNativeSeparators(base), error.message()));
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
                              .arg(QDir::toNativeSeparators(path_), error.message()));
    }
}

void PartFile::SetMode(unsigned mode) {
    if (const fs::SystemError error = fs::SetPermissions(fd_, mode)) {
        throw EInOutError(QStringLiteral("Cannot set the permissions of %1: %2")
                              .arg(QDir::toNativeSeparators(path_), error.message()));
    }
}

void PartFile::CommitAs(const QString& destination, bool syncToDisk) {
    CommitAsNative(Native(destination), syncToDisk);
}

void PartFile::CommitAsNative(const QByteArray& destination, bool syncToDisk) {
    if (syncToDisk) {
        if (const fs::SystemError error = fs::Flush(fd_)) {
            throw EInOutError(QStringLiteral("Cannot flush %1 to disk: %2")
                                  .arg(QDir::toNativeSeparators(path_), error.message()));
        }
    }
    // The lock stays held through the rename, so no cleaner takes the file meanwhile.
    if (const fs::SystemError error = fs::Rename(Native(path_), destination)) {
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
    return fileName.size() == kPrefix.size() + kRandomLength + kSuffix.size() &&
           fileName.startsWith(kPrefix) && fileName.endsWith(kSuffix);
}

void RemoveLeftoverPartFiles(const QString& folder) {
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList names =
        dir.entryList({kPrefix + QLatin1Char('*') + kSuffix},
                      QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!IsPartFileName(name)) {
            continue;
        }
        const QByteArray path = Native(dir.filePath(name));
        fs::SystemError error;
        const fs::Handle fd = fs::OpenForInspection(path, error);
        if (fd == fs::kNoHandle) {
            if (error.isLink()) {
                fs::Remove(path);  // a link of our name: removing it touches no target
            }
            continue;
        }
        if (!fs::TryLockExclusive(fd)) {
            fs::Remove(path);
        }
        fs::Close(fd);
    }
}

}  // namespace corvana
