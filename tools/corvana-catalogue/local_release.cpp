/*
 * Loads a release from its folder on disk and holds it against its own manifest. The manifest is
 * read and parsed first, because the page and each archive are then measured and compared with its
 * entries. The first failure throws, so a caller that gets a LocalRelease has one whose page and
 * listed archives matched when they were read. A signature is measured if it is there, but not
 * verified here.
 */
#include "local_release.h"

#include "command_line.h"

#include "core/errors.h"
#include "platform/build_settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

constexpr char kPageName[] = "corvana_versions.htm";
// Files are read in pieces of 1048576 bytes, so memory use does not grow with an archive's size.
constexpr qsizetype kReadPiece = 1 << 20;

// The file's size and its MD5, SHA-1 and SHA-256 in one read.
LocalReleaseFile Measure(const QString& folder, const QString& name) {
    LocalReleaseFile file{name, QDir(folder).filePath(name), 0, {}};
    FileDescriptor fd;
    struct stat status {};
    QString problem;
    if (!OpenRegularFile(QFile::encodeName(file.path), fd, status, problem)) {
        throw corvana::Exception(QStringLiteral("%1 cannot be read: %2").arg(file.path, problem));
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    // Left unfilled because only the first got bytes of each read are ever used.
    QByteArray buffer(kReadPiece, Qt::Uninitialized);
    while (true) {
        const qsizetype got = ReadUpTo(fd.fd, buffer.data(), buffer.size(), problem);
        if (got < 0) {
            throw corvana::Exception(
                QStringLiteral("%1 cannot be read: %2").arg(file.path, problem));
        }
        const QByteArrayView piece(buffer.constData(), got);
        md5.addData(piece);
        sha1.addData(piece);
        sha256.addData(piece);
        file.size += static_cast<std::uint64_t>(got);
        // A short read is taken as the end of the file, which relies on ReadUpTo filling the
        // buffer whenever enough bytes remain. A file of 2.5 MiB takes two full reads and one of
        // 524288 bytes; one of exactly 2 MiB needs a third read that brings 0.
        if (got < buffer.size()) {
            break;
        }
    }
    file.hashes.insert(QStringLiteral("md5"), md5.result().toHex());
    file.hashes.insert(QStringLiteral("sha1"), sha1.result().toHex());
    file.hashes.insert(QStringLiteral("sha256"), sha256.result().toHex());
    return file;
}

// Throws when the file is not the manifest's item.
void CheckAgainst(const LocalReleaseFile& file, const corvana::ReleaseItem& item) {
    // The stored digest is hex text, so the manifest's raw digest is turned into hex for the
    // comparison. The message shows only sizes: when they are equal, it was the SHA-256 that
    // differed.
    if (file.size != item.size ||
        file.hashes.value(QStringLiteral("sha256")) != item.sha256.toHex()) {
        throw corvana::Exception(
            QStringLiteral("%1 differs from the release manifest (%2 bytes, the manifest says %3): "
                           "make the site again")
                .arg(file.name)
                .arg(file.size)
                .arg(item.size));
    }
}

}  // namespace

bool IsPlainArchiveName(const QString& name) {
    const bool plain = std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == u'/' || c == u'\\' || c.category() == QChar::Other_Control;
    });
    // The length test asks for at least one character before the ending. "a.zip" and "Tools.ZIP"
    // pass; ".zip", "a/b.zip" and "a.zip.txt" do not.
    return plain && name.size() > 4 && !name.startsWith(u'.') &&
           name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

QString SiteVersionFolder(const QString& site) {
    return QDir(site).filePath(
        QStringLiteral("downloads/version%1").arg(corvana::SuiteMajorVersion));
}

LocalRelease ReadLocalRelease(const QString& versionFolder) {
    LocalRelease release;
    release.versionFolder = versionFolder;
    const QDir folder(versionFolder);
    const QString manifestPath = folder.filePath(QLatin1StringView(corvana::kReleaseManifestName));
    QString problem;
    // The limit bounds how much is read before anything is known about the contents.
    const std::optional<QByteArray> bytes =
        ReadBoundedFile(QFile::encodeName(manifestPath), corvana::kReleaseManifestLimit, problem);
    if (!bytes) {
        throw corvana::Exception(QStringLiteral("%1 cannot be read: %2 (make the site first)")
                                     .arg(manifestPath, problem));
    }
    std::optional<corvana::ReleaseManifest> manifest =
        corvana::ParseReleaseManifest(*bytes, problem);
    if (!manifest) {
        throw corvana::Exception(
            QStringLiteral("%1 is not a release manifest: %2").arg(manifestPath, problem));
    }
    // The parsed form is moved out, so manifest must not be used below; the bytes it came from are
    // kept beside it.
    release.manifest = std::move(*manifest);
    release.manifestBytes = *bytes;
    release.page = Measure(versionFolder, QLatin1StringView(kPageName));
    CheckAgainst(release.page, release.manifest.page);
    for (const corvana::ReleaseItem& item : release.manifest.archives) {
        // Must come before Measure, which joins the name to the folder: a name such as "../x.zip"
        // would otherwise have a file outside the release opened.
        if (!IsPlainArchiveName(item.name)) {
            throw corvana::Exception(
                QStringLiteral("%1 names the archive \"%2\", which is not a plain file name")
                    .arg(manifestPath, item.name));
        }
        release.archives.append(Measure(versionFolder, item.name));
        // The entry is already in the list when it is checked, but a mismatch throws and the whole
        // release is dropped with it.
        CheckAgainst(release.archives.last(), item);
    }
    // Reads the manifest file a second time, now for its size and digests; manifestBytes stays as
    // the first read gave it.
    release.manifestFile = Measure(versionFolder, QLatin1StringView(corvana::kReleaseManifestName));
    const QString signatureName = QLatin1StringView(corvana::kReleaseSignatureName);
    // A missing signature is no error: signedRelease is then false and signature keeps its empty
    // defaults, so test the flag before using it.
    release.signedRelease = QFile::exists(folder.filePath(signatureName));
    if (release.signedRelease) {
        release.signature = Measure(versionFolder, signatureName);
    }
    return release;
}
