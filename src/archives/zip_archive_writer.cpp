/*
 * Collects source paths and member names, then deflates the files on a pool of threads into one
 * ZIP archive. AddFile checks and notes a member; Commit runs them all through a MemberStream,
 * appends the central directory and end records, and has the part file take the archive's path.
 * MemberStream keeps its chunks in a queue in archive order: Fill adds at the back, Write takes
 * from the front, and next_ and written_ tell which member each end has reached. A null archive_
 * marks the archive as written, after which AddFile and Commit throw.
 */
#include "archives/zip_archive_writer.h"

#include "archives/deflate_chunks.h"
#include "archives/deflate_pool.h"
#include "archives/part_files.h"
#include "archives/zip_member_names.h"
#include "archives/zip_member_records.h"
#include "archives/zip_records.h"
#include "core/errors.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <deque>
#include <vector>

namespace corvana {
namespace {

struct Member {
    QString sourcePath;
    QByteArray name;
};

// Chunks in flight per thread: enough that no thread waits while the writer catches up.
constexpr int kTasksPerThread = 2;

}  // namespace

struct ZipArchiveWriter::Archive {
    int threads = 1;
    std::vector<Member> members;
    QSet<QByteArray> names;
};

namespace {

// Writes the members through a pool, each member's chunks queued in order as the window
// allows and written as they come back in that order.
class MemberStream {
public:
    // The references must outlive the stream. The window counts tasks from queuing until they are
    // written, finished ones too, which bounds the output waiting in memory: 4 threads give 4 * 2
    // + 2 = 10 tasks.
    MemberStream(const QString& archive, PartFile& part, const std::vector<Member>& members,
                 int threads)
        : archive_(archive),
          part_(part),
          members_(members),
          window_(static_cast<std::size_t>(threads * kTasksPerThread + 2)),
          pool_(threads) {}

    // Writes every member; the records for the central directory, in order.
    std::vector<zip::MemberRecord> Write() {
        // The comma runs Fill before each test, so an empty queue means that no member is left.
        // Waiting for the front task, even when later ones finish earlier, keeps the chunks in
        // order.
        while (Fill(), !tasks_.empty()) {
            pool_.Wait(*tasks_.front());
            WriteChunk(*tasks_.front());
            tasks_.pop_front();
        }
        return std::move(records_);
    }
    std::uint64_t position() const { return position_; }

private:
    // Queues chunks until the window is full or every member is queued.
    void Fill() {
        // A member of two and a half chunks gives three tasks, the third half as long and marked
        // last. An empty file still gives one task, of length 0 and last, without which it would
        // get no local header.
        while (tasks_.size() < window_ && next_ < members_.size()) {
            if (source_ == nullptr) {
                Open(members_[next_]);
            }
            auto task = std::make_unique<DeflateTask>();
            task->source = source_;
            task->offset = offset_;
            task->length = static_cast<std::size_t>(
                std::min<std::int64_t>(size_ - offset_, kDeflateChunkSize));
            offset_ += static_cast<std::int64_t>(task->length);
            task->last = offset_ == size_;
            // The queued tasks hold their own references to the source; dropping this one makes
            // the next round open the next member.
            if (task->last) {
                source_.reset();
                ++next_;
            }
            pool_.Submit(task.get());
            tasks_.push_back(std::move(task));
        }
    }

    // Opens the next member's source and starts its record.
    void Open(const Member& member) {
        fs::SystemError error;
        auto source = std::make_shared<DeflateSource>();
        source->handle = fs::OpenForReading(QFile::encodeName(member.sourcePath), error);
        // Asked of the open handle and not of the path, so that size and time belong to the file
        // whose bytes are read, even if the path is replaced meanwhile.
        const fs::PathStatus status =
            source->handle == fs::kNoHandle ? fs::PathStatus{} : fs::StatusOfOpen(source->handle);
        if (!status.isRegularFile) {
            Fail(QStringLiteral("cannot open %1: %2")
                     .arg(QDir::toNativeSeparators(member.sourcePath),
                          error ? error.message() : QStringLiteral("not a file")));
        }
        source_ = std::move(source);
        size_ = status.size;
        offset_ = 0;
        zip::MemberRecord record;
        record.name = member.name;
        record.size = static_cast<std::uint64_t>(status.size);
        record.modified = status.modified;
        record.permissions = status.permissions;
        // Settled before anything is deflated, because the header is written twice at the same
        // place and needs the same length both times.
        record.localZip64 = zip::NeedsLocalZip64(record.size);
        records_.push_back(std::move(record));
    }

    // Appends a finished chunk, with its member's local header before the first and that
    // header's sizes and CRC filled in after the last.
    void WriteChunk(const DeflateTask& task) {
        // Open has already added this record, and records_ and members_ share their indexes.
        zip::MemberRecord& record = records_[written_];
        if (task.failed) {
            Fail(QStringLiteral("cannot read %1: %2")
                     .arg(QDir::toNativeSeparators(members_[written_].sourcePath),
                          task.failure ? task.failure.message()
                                       : QStringLiteral("it changed while it was read")));
        }
        if (task.offset == 0) {
            record.localOffset = position_;
            Append(zip::Bytes(zip::LocalHeader(record)));
        }
        // Each chunk's CRC is computed on its own; joining them needs the chunk's uncompressed
        // length and the chunks in file order.
        record.crc = Crc32Combine(record.crc, task.crc, task.length);
        record.compressedSize += task.output.size();
        Append(task.output);
        if (task.last) {
            // The header was laid out without room for a 64-bit size. Data that does not compress
            // can grow slightly in deflating, so a source just under the limit can still end here.
            if (!record.localZip64 && record.compressedSize >= zip::kNo32) {
                Fail(QStringLiteral("%1 does not deflate below 4 GiB")
                         .arg(QString::fromUtf8(record.name)));
            }
            const QByteArray header = zip::LocalHeader(record);
            // Overwrites bytes that are already counted, so position_ stays as it is.
            if (const fs::SystemError error =
                    fs::WriteAt(part_.descriptor(), static_cast<std::int64_t>(record.localOffset),
                                zip::Bytes(header))) {
                throw EInOutError(QStringLiteral("Cannot write the archive %1: %2")
                                      .arg(QDir::toNativeSeparators(archive_), error.message()));
            }
            ++written_;
        }
    }

    void Append(std::span<const unsigned char> bytes) {
        part_.Write(bytes);
        // Serves as the file offset because Commit writes nothing to the part file before the
        // stream does. Members of 100 and 250 bytes, headers included, start at 0 and 100 and
        // leave 350, where the central directory begins.
        position_ += bytes.size();
    }

    [[noreturn]] void Fail(const QString& reason) const {
        throw EZipError(QStringLiteral("Cannot write the archive %1: %2")
                            .arg(QDir::toNativeSeparators(archive_), reason));
    }

    const QString& archive_;
    PartFile& part_;
    const std::vector<Member>& members_;
    const std::size_t window_;
    std::vector<zip::MemberRecord> records_;
    std::size_t next_ = 0;     // the member whose chunks are being queued
    std::size_t written_ = 0;  // the member whose chunks are being written
    std::shared_ptr<DeflateSource> source_;
    std::int64_t size_ = 0;
    std::int64_t offset_ = 0;
    std::uint64_t position_ = 0;
    // The tasks outlive the pool's threads, which the pool's destructor ends first.
    std::deque<std::unique_ptr<DeflateTask>> tasks_;
    DeflatePool pool_;
};

}  // namespace

// Making the part file here reports an unusable folder before any member is added. The path
// "out/a.zip" gives the folder "out", a bare "a.zip" gives ".".
ZipArchiveWriter::ZipArchiveWriter(const QString& path, int threads)
    : path_(path),
      part_(std::make_unique<PartFile>(QFileInfo(path).path(), 0666)),
      archive_(std::make_unique<Archive>()) {
    archive_->threads = DeflateThreads(threads);
}

ZipArchiveWriter::~ZipArchiveWriter() = default;

void ZipArchiveWriter::AddFile(const QString& sourcePath, const QString& memberName) {
    if (!archive_) {
        throw EZipError(QStringLiteral("The archive %1 is already written").arg(path_));
    }
    // A name that SafeMemberPath would alter is refused, not quietly corrected.
    if (memberName.isEmpty() || SafeMemberPath(memberName, true) != memberName) {
        throw EZipError(QStringLiteral("\"%1\" is not a relative member name").arg(memberName));
    }
    // An early check only: Open looks again during Commit, since the file may vanish in between.
    const QFileInfo source(sourcePath);
    if (!source.isFile() || !source.isReadable()) {
        throw EFOpenError(
            QStringLiteral("Cannot open %1").arg(QDir::toNativeSeparators(sourcePath)));
    }
    QByteArray name = memberName.toUtf8();
    // The length is counted in UTF-8 bytes, so "é" takes two. Names are compared as bytes too: "A"
    // and "a" are two members.
    if (name.size() > static_cast<qsizetype>(zip::kNo16) || archive_->names.contains(name)) {
        throw EZipError(QStringLiteral("Cannot add %1 to %2: %3")
                            .arg(memberName, QDir::toNativeSeparators(path_),
                                 name.size() > static_cast<qsizetype>(zip::kNo16)
                                     ? QStringLiteral("Name too long")
                                     : QStringLiteral("File already exists")));
    }
    archive_->names.insert(name);
    archive_->members.push_back({sourcePath, std::move(name)});
}

void ZipArchiveWriter::Commit() {
    if (!archive_) {
        throw EZipError(QStringLiteral("The archive %1 is already written").arg(path_));
    }
    std::vector<zip::MemberRecord> records;
    std::uint64_t centralOffset = 0;
    {
        // The block ends the stream, and with it the pool's threads, before archive_, whose
        // members the stream refers to, is reset.
        MemberStream stream(path_, *part_, archive_->members, archive_->threads);
        records = stream.Write();
        centralOffset = stream.position();
    }
    QByteArray tail;
    for (const zip::MemberRecord& record : records) {
        tail.append(zip::CentralEntry(record));
    }
    const auto centralSize = static_cast<std::uint64_t>(tail.size());
    tail.append(zip::EndRecords(records.size(), centralOffset, centralSize));
    part_->Write(zip::Bytes(tail));
    // Reset before CommitAs, so that further calls are refused even when that throws; part_ is
    // then left to the destructor.
    archive_.reset();
    part_->CommitAs(path_);
    part_.reset();
}

}  // namespace corvana
