/*
 * Builds a ZIP archive with libzip, whose output reaches a PartFile through a callback. The
 * constructor opens an empty archive over that callback, AddFile registers source files, and
 * Commit lets zip_close read and write them before the part file takes its final path. The
 * callback works on the PartTarget inside Archive, which points to the part file without owning
 * it, so the part must outlive the archive. Once the archive has been written, AddFile and Commit
 * throw.
 */
#include "archives/zip_archive_writer.h"

#include "archives/part_files.h"
#include "archives/zip_member_names.h"
#include "core/errors.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>

namespace corvana {
namespace {

// libzip's write commands over the part file, so the archive lands in a file of ours that
// PartFile flushes and renames (libzip's own temporary file would bear a foreign name).
struct PartTarget {
    PartFile* part;
    zip_error_t error;
};

// Keeps the failure in the target, where libzip fetches it with ZIP_SOURCE_ERROR. It reads errno,
// so call it directly after the failed operation.
zip_int64_t Failed(PartTarget* target, int zipError) {
    zip_error_set(&target->error, zipError, errno);
    return -1;
}

zip_int64_t PartCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* target = static_cast<PartTarget*>(state);
    const int fd = target->part->descriptor();
    switch (cmd) {
        // Nothing to do: CommitAs puts the file in place later, and the PartTarget belongs to
        // Archive, so even FREE has nothing to release.
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_COMMIT_WRITE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
            return 0;  // the archive starts empty
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = 0;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        // Starting and rolling back come to the same thing here, an empty part file.
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
            if (fs::Truncate(fd)) {
                return Failed(target, ZIP_ER_WRITE);
            }
            return 0;
        case ZIP_SOURCE_WRITE:
            // libzip is C code, so the exception has to become an error code before it leaves the
            // callback.
            try {
                target->part->Write({static_cast<const unsigned char*>(data), length});
            } catch (const EInOutError&) {
                return Failed(target, ZIP_ER_WRITE);
            }
            return static_cast<zip_int64_t>(length);
        case ZIP_SOURCE_SEEK_WRITE: {
            // The position before the look at the end, which moves it there.
            const zip_int64_t current = fs::Position(fd);
            const zip_int64_t end = current < 0 ? -1 : fs::Seek(fd, 0, fs::kFromEnd);
            // Turns libzip's offset and origin into an absolute position and rejects one outside
            // the file: at position 40 of 100 bytes, -10 from the current position gives 30.
            const zip_int64_t offset = zip_source_seek_compute_offset(
                static_cast<zip_uint64_t>(current), static_cast<zip_uint64_t>(end), data, length,
                &target->error);
            if (offset < 0 || fs::Seek(fd, offset, fs::kFromStart) < 0) {
                // For a negative offset libzip has already filled target->error, which Failed
                // would overwrite.
                return offset < 0 ? -1 : Failed(target, ZIP_ER_SEEK);
            }
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            const zip_int64_t at = fs::Position(fd);
            return at < 0 ? Failed(target, ZIP_ER_TELL) : at;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&target->error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            // libzip opens the source for writing only if the write commands are declared here; -1
            // ends the list.
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        default:
            zip_error_set(&target->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

struct ZipArchiveWriter::Archive {
    PartTarget target{};
    zip_t* zip = nullptr;

    ~Archive() {
        // Discarding comes before zip_error_fini, as libzip may still call PartCallback, which
        // uses the target. The pointer is null once zip_close has freed the archive.
        if (zip != nullptr) {
            zip_discard(zip);
        }
        zip_error_fini(&target.error);
    }
};

ZipArchiveWriter::ZipArchiveWriter(const QString& path)
    : path_(path),
      part_(std::make_unique<PartFile>(QFileInfo(path).path(), 0666)),
      archive_(std::make_unique<Archive>()) {
    archive_->target.part = part_.get();
    zip_error_init(&archive_->target.error);
    zip_error_t error;
    zip_error_init(&error);
    // libzip keeps the address of the target, which stays put because Archive lives on the heap.
    zip_source_t* source = zip_source_function_create(PartCallback, &archive_->target, &error);
    if (source != nullptr) {
        archive_->zip = zip_open_from_source(source, ZIP_TRUNCATE, &error);
        if (archive_->zip == nullptr) {
            // A failed open leaves the source with the caller; a successful one hands it to the
            // archive.
            zip_source_free(source);
        }
    }
    // Copied before zip_error_fini, which may free the text that zip_error_strerror returned.
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    if (archive_->zip == nullptr) {
        throw EFCreateError(QStringLiteral("Cannot start the archive %1: %2")
                                .arg(QDir::toNativeSeparators(path), reason));
    }
}

// Members are destroyed in reverse order, so archive_ is discarded while the part file it points
// to still exists.
ZipArchiveWriter::~ZipArchiveWriter() = default;

void ZipArchiveWriter::AddFile(const QString& sourcePath, const QString& memberName) {
    if (!archive_ || archive_->zip == nullptr) {
        throw EZipError(QStringLiteral("The archive %1 is already written").arg(path_));
    }
    // A name that SafeMemberPath would change is refused, not silently stored under another name.
    if (memberName.isEmpty() || SafeMemberPath(memberName, true) != memberName) {
        throw EZipError(QStringLiteral("\"%1\" is not a relative member name").arg(memberName));
    }
    const QFileInfo source(sourcePath);
    // The contents are read only in Commit, so this reports a missing source early; one that
    // vanishes later makes zip_close fail.
    if (!source.isFile() || !source.isReadable()) {
        throw EFOpenError(
            QStringLiteral("Cannot open %1").arg(QDir::toNativeSeparators(sourcePath)));
    }
    zip_t* zip = archive_->zip;
    zip_source_t* data = zip_source_file(zip, QFile::encodeName(sourcePath).constData(), 0, -1);
    if (data == nullptr) {
        throw EFOpenError(
            QStringLiteral("Cannot open %1: %2")
                .arg(QDir::toNativeSeparators(sourcePath), QString::fromUtf8(zip_strerror(zip))));
    }
    const zip_int64_t index =
        zip_file_add(zip, memberName.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Only a successful zip_file_add takes over the source, so after a failure it is freed
        // here.
        zip_source_free(data);
        throw EZipError(QStringLiteral("Cannot add %1 to %2: %3")
                            .arg(memberName, QDir::toNativeSeparators(path_),
                                 QString::fromUtf8(zip_strerror(zip))));
    }
    if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
        throw EZipError(QString::fromUtf8(zip_strerror(zip)));
    }
}

void ZipArchiveWriter::Commit() {
    if (!archive_ || archive_->zip == nullptr) {
        throw EZipError(QStringLiteral("The archive %1 is already written").arg(path_));
    }
    zip_t* zip = archive_->zip;
    // This branch leaves the libzip handle open; archive_.reset() below discards it.
    if (zip_get_num_entries(zip, 0) == 0) {
        // libzip writes no file for an empty archive; an empty one still has its end record.
        static constexpr unsigned char kEmpty[22] = {0x50, 0x4b, 0x05, 0x06};
        part_->Write(kEmpty);
    } else if (zip_close(zip) == 0) {
        // zip_close has freed the handle, so the destructor of Archive must not discard it again.
        archive_->zip = nullptr;
    } else {
        // After a failed zip_close the handle is still valid: its error text can be read, and the
        // destructor of Archive discards it later.
        throw EZipError(
            QStringLiteral("Cannot write the archive %1: %2")
                .arg(QDir::toNativeSeparators(path_), QString::fromUtf8(zip_strerror(zip))));
    }
    // The archive goes before the part is committed, so libzip can no longer reach the file. From
    // here on AddFile and Commit throw, even if CommitAs fails.
    archive_.reset();
    part_->CommitAs(path_);
    part_.reset();
}

}  // namespace corvana
