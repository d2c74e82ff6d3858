#pragma once

#include <QString>

#include <memory>

namespace corvana {

class PartFile;

// Makes a ZIP archive at a path. Members are deflated on several threads (in chunks of a
// member, a bounded window of them in flight, so no file is held in memory) and written in the
// order they were added, with zip64 records where a size, an offset or the count needs them;
// the bytes are the same for any number of threads. The archive is written to a temporary file
// beside path and replaces path only when complete and flushed: until then, and after any
// failure, path is as it was.
class ZipArchiveWriter {
public:
    // Starts an archive for path, deflated on threads threads (0: one per core); throws
    // EFCreateError when its folder takes no new file.
    explicit ZipArchiveWriter(const QString& path, int threads = 0);
    // Discards the archive unless Commit succeeded.
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // Adds the file at sourcePath as memberName: "/"-separated, relative, without "." or ".."
    // parts. Throws EFOpenError for a source that is not a readable file, EZipError for a name
    // that is not of that form or already added.
    void AddFile(const QString& sourcePath, const QString& memberName);
    // Writes the archive and puts it in place at path; throws EZipError (a source that
    // vanished or cannot be read), EInOutError or EFCreateError. Callable once.
    void Commit();

private:
    struct Archive;
    QString path_;
    std::unique_ptr<PartFile> part_;
    std::unique_ptr<Archive> archive_;
};

}  // namespace corvana
