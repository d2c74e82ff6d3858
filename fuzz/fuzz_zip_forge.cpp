// Arbitrary bytes as an archive, extracted into a scratch folder: no crash, no hang, nothing
// outside the destination folder, no temporary file left behind.
#include "archives/TZipForge.h"
#include "archives/part_files.h"
#include "core/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// One scratch folder for the whole run; tmpfs where there is one, since every member is
// flushed to disk.
QTemporaryDir& Scratch() {
    // Made at the first call and removed when the process exits normally. The XXXXXX part becomes
    // random, so parallel fuzzers do not share a folder.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isDir()
                                 ? QStringLiteral("/dev/shm/fuzz_zip_forge-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/fuzz_zip_forge-XXXXXX"));
    return dir;
}

// Hidden and System make the walk show dot files and broken links too. A member that climbed one
// level, such as ../evil, would appear beside base and trap.
void CheckScratch(const QString& root) {
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        const bool ours = path == QStringLiteral("in.zip") || path == QStringLiteral("base") ||
                          path.startsWith(QStringLiteral("base/"));
        if (!ours || corvana::IsPartFileName(it.fileInfo().fileName()) ||
            it.fileInfo().isSymLink()) {
            __builtin_trap();
        }
    }
}

}  // namespace

// base is rebuilt for each input, so a finding depends on that input alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString root = Scratch().path();
    const QString base = root + QStringLiteral("/base");
    QDir(base).removeRecursively();
    QDir().mkpath(base);
    {
        // Gives a member called x.dat something to replace. The block closes the file before
        // extraction starts.
        QFile old(base + QStringLiteral("/x.dat"));
        old.open(QIODevice::WriteOnly);
        old.write("old");
    }
    const QString archive = root + QStringLiteral("/in.zip");
    {
        QFile file(archive);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    corvana::TZipForge zip;
    zip.FileName = archive;
    zip.BaseDir = base;
    zip.FileMasks = {QStringLiteral("*")};
    // The last input byte also picks the option: an odd one turns folder creation on. The size
    // test keeps an empty input from being indexed.
    zip.Options.CreateDirs = size > 0 && (data[size - 1] & 1) != 0;
    // Ignoring each failure lets the loop go on to the later members; a failure without a message
    // is itself a finding.
    zip.OnProcessFileFailure = [](corvana::TZipForge*, const QString&, corvana::TZFProcessOperation,
                                  int, int, const QString& message, corvana::TZFAction& action) {
        if (message.isEmpty()) {
            __builtin_trap();
        }
        action = corvana::fxaIgnore;
    };
    // Only EZipError is an expected end; another exception escapes and counts as a crash.
    try {
        zip.OpenArchive();
        zip.ExtractFiles();
    } catch (const corvana::EZipError&) {
    }
    zip.CloseArchive();
    CheckScratch(root);
    return 0;
}
