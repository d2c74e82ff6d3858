/*
 * Hands written bytes to a queued writer that stores them through the part file's descriptor, so
 * two objects share one open file. Commit and Discard both stop the writer before they let the
 * part go, because queued work still uses that descriptor. As writes are only queued, a disk error
 * may show up later than the write that caused it, as late as Commit.
 */
#include "archives/part_file_device.h"

#include "archives/part_files.h"
#include "archives/queued_file_writer.h"
#include "core/errors.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFileInfo>

namespace corvana {

namespace {

QString CannotWrite(const QString& path, int error) {
    return QStringLiteral("Cannot write %1: %2")
        .arg(QDir::toNativeSeparators(path), fs::SystemError{error}.message());
}

}  // namespace

// part_ must stay declared before writer_, which is built from its descriptor.
PartFileDevice::PartFileDevice(const QString& targetPath, QObject* parent)
    : QIODevice(parent),
      targetPath_(targetPath),
      part_(std::make_unique<PartFile>(QFileInfo(targetPath).path(), 0666)),
      writer_(std::make_unique<QueuedFileWriter>(part_->descriptor())) {
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

PartFileDevice::~PartFileDevice() {
    Discard();
}

QString PartFileDevice::partPath() const {
    return part_ ? part_->path() : QString();
}

qint64 PartFileDevice::readData(char*, qint64) {
    return -1;
}

qint64 PartFileDevice::writeData(const char* data, qint64 size) {
    if (!writer_) {
        setErrorString(QStringLiteral("The part file is closed"));
        return -1;
    }
    if (!writer_->write(data, size)) {
        setErrorString(CannotWrite(part_->path(), writer_->error()));
        return -1;
    }
    written_ += size;
    return size;
}

QString PartFileDevice::stopWriter(bool dropQueued) {
    if (!writer_) {
        return {};
    }
    const int error = writer_->stop(dropQueued);
    writer_.reset();
    // The message needs the part's path, so callers stop the writer before they reset part_.
    return error == 0 || !part_ ? QString() : CannotWrite(part_->path(), error);
}

bool PartFileDevice::Commit(bool syncToDisk) {
    if (!part_) {
        setErrorString(QStringLiteral("The part file is closed"));
        return false;
    }
    // Everything queued has to be stored first, or the rename would put an incomplete file over
    // the target.
    QString failure = stopWriter(false);
    if (failure.isEmpty()) {
        try {
            part_->CommitAs(targetPath_, syncToDisk);
        } catch (const Exception& e) {
            failure = e.message();
        }
    }
    if (!failure.isEmpty()) {
        setErrorString(failure);
        Discard();
        return false;
    }
    part_.reset();
    QIODevice::close();
    return true;
}

void PartFileDevice::Discard() {
    // After a Commit or an earlier Discard each step finds nothing to do, so the destructor may
    // call this in any state.
    stopWriter(true);
    part_.reset();  // removes an uncommitted part
    if (isOpen()) {
        QIODevice::close();
    }
}

}  // namespace corvana
