#pragma once

#include <QByteArray>
#include <QString>

#include <span>

namespace corvana {

// A new file written beside its destination under a name recognisably ours
// (".corvana-XXXXXX.part"), and put in place only by CommitAs. It holds an exclusive lock while
// open, so that RemoveLeftoverPartFiles in another run leaves a live one alone.
class PartFile {
public:
    // Creates a part file in folder with the given permission bits (the umask applies);
    // throws EFCreateError saying why it cannot.
    PartFile(const QString& folder, unsigned mode);
    // Removes the file unless CommitAs put it in place.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const QString& path() const { return path_; }
    // The open file, for writers that seek; valid until CommitAs or destruction.
    int descriptor() const { return fd_; }
    // Appends bytes; throws EInOutError (disk full, I/O error).
    void Write(std::span<const unsigned char> bytes);
    // Sets the permission bits exactly (no umask); throws EInOutError.
    void SetMode(unsigned mode);
    // Flushes the data to disk, renames the file over destination (in the same folder) and
    // flushes the folder; throws EInOutError when the flush fails, EFCreateError when the
    // rename does. After a throw the destination is as it was. Without syncToDisk nothing is
    // flushed: for files that are checked again before use.
    void CommitAs(const QString& destination, bool syncToDisk = true);
    // CommitAs for a destination given as the system's bytes, for names that text cannot carry.
    void CommitAsNative(const QByteArray& destination, bool syncToDisk = true);

private:
    void discard();

    QString path_;
    int fd_ = -1;
};

// True for a file name of the form PartFile gives.
bool IsPartFileName(const QString& fileName);

// Removes the part files in folder that no live writer holds: leftovers of a run that was
// killed. Failures are ignored: a leftover never blocks a new write.
void RemoveLeftoverPartFiles(const QString& folder);

}  // namespace corvana
