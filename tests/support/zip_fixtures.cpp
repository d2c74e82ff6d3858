/*
 * Builds ZIP archives for tests and makes damaged copies of them. WriteZip() drives libzip:
 * SourceFor() picks the data source of a member, then method, password and permissions are set,
 * and zip_close() does the writing; ZipBytes() wraps this in a temporary folder.
 * OverlappingMembersArchive() instead composes the records itself with the Put helpers. The
 * damaging functions locate a member through EntryOffsets(), which walks the central directory
 * from CentralDirectoryOffset(), and they change a by-value copy.
 */
#include "support/zip_fixtures.h"

#include "support/test_files.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace corvana::testing {
namespace {

// A source that tells libzip nothing of its size, so that it writes zip64 sizes.
struct UnsizedData {
    QByteArray data;
    qsizetype position = 0;
};

// libzip calls this with one command at a time; state is the UnsizedData made in SourceFor(), and
// the meaning of data, length and the result depends on cmd.
zip_int64_t UnsizedCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* source = static_cast<UnsizedData*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            source->position = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Copies at most what is left, and a result of 0 marks the end: 10 bytes read with a
            // length of 8 come back as 8, 2, 0.
            const auto n = std::min<qsizetype>(static_cast<qsizetype>(length),
                                               source->data.size() - source->position);
            std::memcpy(data, source->data.constData() + source->position, static_cast<size_t>(n));
            source->position += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT:
            // The initialised stat has no valid flags set, which is how the size stays unknown to
            // libzip.
            zip_stat_init(static_cast<zip_stat_t*>(data));
            return sizeof(zip_stat_t);
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            // The source owns its state: SourceFor() allocates it and this command releases it.
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

zip_source_t* SourceFor(zip_t* zip, const ZipMember& member) {
    if (member.zip64) {
        return zip_source_function(zip, UnsizedCallback, new UnsizedData{member.data});
    }
    // libzip copies nothing: the member's bytes live until zip_close, held by members.
    return zip_source_buffer(zip, member.data.constData(),
                             static_cast<zip_uint64_t>(member.data.size()), 0);
}

zip_int32_t MethodOf(ZipMethod method) {
    switch (method) {
        case ZipMethod::Stored:
            return ZIP_CM_STORE;
        case ZipMethod::Bzip2:
            return ZIP_CM_BZIP2;
        case ZipMethod::Deflated:
            break;
    }
    return ZIP_CM_DEFLATE;
}

// Byte by byte: GCC's bounds analysis misreads qFromLittleEndian on an offset pointer.
quint32 LittleEndian(const QByteArray& bytes, qsizetype at, int width) {
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i) {
        // Starts at the highest byte, so 50 4b with width 2 gives 0x4b, then 0x4b50. The cast to
        // quint8 keeps a byte above 0x7f from being sign-extended over the higher bits.
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    }
    return value;
}
quint32 U32(const QByteArray& bytes, qsizetype at) {
    return LittleEndian(bytes, at, 4);
}
quint16 U16(const QByteArray& bytes, qsizetype at) {
    return static_cast<quint16>(LittleEndian(bytes, at, 2));
}

// Offsets of member index's central entry and local header; -1 when not found.
std::pair<qsizetype, qsizetype> EntryOffsets(const QByteArray& archive, int index) {
    qsizetype entry = CentralDirectoryOffset(archive);
    // 46 is the fixed part of a central entry; the check keeps the reads below inside the archive,
    // and an offset of -1 skips the loop.
    for (int i = 0; entry >= 0 && entry + 46 <= archive.size(); ++i) {
        if (U32(archive, entry) != 0x02014b50) {
            break;
        }
        if (i == index) {
            return {entry, static_cast<qsizetype>(U32(archive, entry + 42))};
        }
        // The name, extra field and comment follow the fixed part, so an entry named "a.dat"
        // without the other two is 46 + 5 = 51 bytes long.
        entry +=
            46 + U16(archive, entry + 28) + U16(archive, entry + 30) + U16(archive, entry + 32);
    }
    return {-1, -1};
}

void Put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}
void Put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Stored member's fields from "version needed" to the extra field's length.
void PutStoredFields(QByteArray& out, const QByteArray& name, const QByteArray& data) {
    const quint32 crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
    Put16(out, 20);    // version needed
    Put16(out, 0);     // flags
    Put16(out, 0);     // stored
    Put16(out, 0);     // time
    Put16(out, 0x21);  // date: 1980-01-01
    Put32(out, crc);
    Put32(out, static_cast<quint32>(data.size()));
    Put32(out, static_cast<quint32>(data.size()));
    Put16(out, static_cast<quint16>(name.size()));
    Put16(out, 0);
}

// Signature and shared fields make 4 + 26 = 30 bytes, followed by the name.
QByteArray LocalHeader(const QByteArray& name, const QByteArray& data) {
    QByteArray out;
    Put32(out, 0x04034b50);
    PutStoredFields(out, name, data);
    return out + name;
}

// The fixed part comes to 4 + 2 + 26 + 14 = 46 bytes, the step EntryOffsets() relies on.
QByteArray CentralEntry(const QByteArray& name, const QByteArray& data, quint32 offset) {
    QByteArray out;
    Put32(out, 0x02014b50);
    Put16(out, 20);  // made by
    PutStoredFields(out, name, data);
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, offset);
    return out + name;
}

}  // namespace

QByteArray OverlappingMembersArchive(int n) {
    const QByteArray dataB(n, 'b');
    const QByteArray headerB = LocalHeader("b.dat", dataB);
    // The whole of b.dat, header included, becomes the content of a.dat. For n = 100 both headers
    // take 35 bytes, dataA is 135 and the archive before its directory is 170; b.dat's header sits
    // at 35 and its data at 70 to 169, inside a.dat's data.
    const QByteArray dataA = headerB + dataB;
    const QByteArray headerA = LocalHeader("a.dat", dataA);
    QByteArray archive = headerA + dataA;
    const QByteArray central = CentralEntry("a.dat", dataA, 0) +
                               CentralEntry("b.dat", dataB, static_cast<quint32>(headerA.size()));
    const auto centralOffset = static_cast<quint32>(archive.size());
    archive += central;
    // End-of-central-directory record: 22 bytes with no comment, two entries, then the directory's
    // size and offset.
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, 2);
    Put16(archive, 2);
    Put32(archive, static_cast<quint32>(central.size()));
    Put32(archive, centralOffset);
    Put16(archive, 0);
    return archive;
}

void WriteZip(const QString& path, const std::vector<ZipMember>& members) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT returns from this function only, so the caller carries on.
    ASSERT_NE(zip, nullptr) << "libzip error " << error;
    for (const ZipMember& member : members) {
        zip_source_t* source = SourceFor(zip, member);
        const zip_int64_t index =
            zip_file_add(zip, member.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // zip_file_add() takes over the source only when it succeeds; after a failure it must be
        // freed here, and the archive discarded without writing.
        if (index < 0) {
            zip_source_free(source);
            ADD_FAILURE() << "cannot add " << member.name.toStdString() << ": "
                          << zip_strerror(zip);
            zip_discard(zip);
            return;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(zip, at, MethodOf(member.method), 0);
        if (!member.password.isEmpty()) {
            zip_file_set_encryption(zip, at, ZIP_EM_AES_256, member.password.toUtf8().constData());
        }
        if (member.executable) {
            // For Unix the mode lives in the upper 16 bits of the attributes; 0100755 is a regular
            // file with rwxr-xr-x.
            zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX, 0100755u << 16);
        }
    }
    // A failed zip_close() leaves the handle open, so it still has to be discarded.
    if (zip_close(zip) != 0) {
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << zip_strerror(zip);
        zip_discard(zip);
    }
}

QByteArray ZipBytes(const std::vector<ZipMember>& members) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    WriteZip(path, members);
    // The bytes are read before dir goes and removes the file.
    return ReadFile(path);
}

qsizetype CentralDirectoryOffset(const QByteArray& archive) {
    // The record takes at least 22 bytes, so the search begins at the last place it fits and moves
    // back over a possible comment. An archive shorter than that gives a negative start and so -1.
    for (qsizetype at = archive.size() - 22; at >= 0; --at) {
        if (U32(archive, at) == 0x06054b50) {
            return U32(archive, at + 16);
        }
    }
    return -1;
}

QByteArray WithZipField(QByteArray archive, int index, ZipField field, std::uint32_t value) {
    const auto [central, local] = EntryOffsets(archive, index);
    // 30 is the fixed part of a local header, which holds all the fields changed below.
    if (central < 0 || local < 0 || local + 30 > archive.size()) {
        ADD_FAILURE() << "no member " << index << " in the archive";
        return archive;
    }
    struct Place {
        int central;
        int local;
        bool wide;
    };
    // Offsets in the central entry and the local header, in ZipField's order.
    static constexpr Place kPlaces[] = {
        {8, 6, false}, {10, 8, false}, {16, 14, true}, {20, 18, true}, {24, 22, true}};
    const Place place = kPlaces[static_cast<int>(field)];
    char* bytes = archive.data();
    if (place.wide) {
        qToLittleEndian<quint32>(value, bytes + central + place.central);
        qToLittleEndian<quint32>(value, bytes + local + place.local);
    } else {
        // Flags and method are 16 bits wide, so higher bits of value are dropped: 0x10008 is
        // written as 8.
        qToLittleEndian<quint16>(static_cast<quint16>(value), bytes + central + place.central);
        qToLittleEndian<quint16>(static_cast<quint16>(value), bytes + local + place.local);
    }
    return archive;
}

QByteArray WithFlippedDataByte(QByteArray archive, int index, int offset) {
    const qsizetype local = EntryOffsets(archive, index).second;
    if (local < 0 || local + 30 > archive.size()) {
        ADD_FAILURE() << "no member " << index << " in the archive";
        return archive;
    }
    // The lengths come from the local header because its extra field may differ from the central
    // one. A header at 0 with a 5-byte name and no extra puts the data at 35.
    const qsizetype data = local + 30 + U16(archive, local + 26) + U16(archive, local + 28);
    if (data + offset >= archive.size()) {
        ADD_FAILURE() << "offset past the archive";
        return archive;
    }
    // XOR with a non-zero mask changes any byte: 0x00 becomes 0x55.
    archive[data + offset] = static_cast<char>(archive[data + offset] ^ 0x55);
    return archive;
}

}  // namespace corvana::testing
