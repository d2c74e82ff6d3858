#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <span>

namespace corvana {

// What a part file waits for: a plain part is put in place by its writer or is a leftover;
// a staged one is put in place by an install journal, which alone may remove it.
enum class PartKind { Plain, Staged };

// A new file written beside its destination under a name recognisably ours
// (".corvana-XXXXXX.part"; staged ".corvana-XXXXXX.RRRRRR.staged", RRRRRR naming the install
// run it belongs to), and put in place only by CommitAs.
// It holds an exclusive lock while open, so that a clean-up in another run leaves a live one
// alone.
class PartFile {
public:
    // Creates a part file in folder with the given permission bits (the umask applies);
    // throws EFCreateError saying why it cannot.
    // A staged part carries runTag (see NewRunTag).
    PartFile(const QString& folder, unsigned mode, PartKind kind = PartKind::Plain,
             const QString& runTag = {});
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
    // Flushes the data to disk; throws EInOutError.
    void Flush();
    // Starts writing the data to disk without waiting for it, for a caller that waits for many
    // parts at once (FlushStagedParts); throws EInOutError.
    void StartWriteBack();
    // Closes the file and leaves it where it is, for a journal that puts it in place later.
    void Release();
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

// True for a file name of the form PartFile gives a plain part.
bool IsPartFileName(const QString& fileName);
// True for a file name of the form PartFile gives a staged part, of any run.
bool IsStagedPartFileName(const QString& fileName);
// The run tag of a staged part's file name; empty for any other name.
QString StagedPartRunTag(const QString& fileName);
// A new random run tag: six letters and digits.
QString NewRunTag();

// Waits until the parts written in folders (the system's bytes) are on disk, with one flush of
// each file system they lie on rather than one per part; throws EInOutError.
void FlushStagedParts(const QList<QByteArray>& folders);

// Removes the plain part files in folder that no live writer holds: leftovers of a run that was
// killed. Staged parts are the install journal's and stay. Failures are ignored: a leftover
// never blocks a new write.
void RemoveLeftoverPartFiles(const QString& folder);
// Removes the staged part files of the install run runTag in folder that nothing holds open:
// for the recovery of that run's journal only.
void RemoveLeftoverStagedParts(const QString& folder, const QString& runTag);

}  // namespace corvana
