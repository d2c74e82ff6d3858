#pragma once

#include "archives/queued_file_writer.h"

#include <QIODevice>
#include <QString>

#include <memory>

namespace corvana {

class PartFile;

// A write-only device over a part file beside its target (see PartFile), put in place only by
// Commit; until then the target stays as it was, and an uncommitted part is removed when the
// device goes. Writes are queued and stored by the process's writer pool (QueuedFileWriter),
// so that the caller's thread is not held up by the disk.
class PartFileDevice : public QIODevice {
    Q_OBJECT

public:
    static constexpr qint64 kQueuedBytes = QueuedFileWriter::kBatchBytes;

    // Creates and opens a new part file in targetPath's folder; throws EFCreateError when the
    // folder does not take it.
    explicit PartFileDevice(const QString& targetPath, QObject* parent = nullptr);
    // Removes the part unless it was committed.
    ~PartFileDevice() override;

    const QString& targetPath() const { return targetPath_; }
    // The part's path; empty once committed or discarded.
    QString partPath() const;
    // Bytes accepted so far.
    qint64 written() const { return written_; }

    // Stores what is queued and renames the part over the target (flushed to disk first when
    // syncToDisk); false when any of it failed, the part then removed, the target untouched,
    // errorString() saying why.
    bool Commit(bool syncToDisk);
    // Closes and removes the part; the target stays as it was.
    void Discard();

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    // Stops the writer after what is queued (or at once when dropping); its error, if any.
    QString stopWriter(bool dropQueued);

    QString targetPath_;
    std::unique_ptr<PartFile> part_;
    std::unique_ptr<QueuedFileWriter> writer_;
    qint64 written_ = 0;
};

}  // namespace corvana
