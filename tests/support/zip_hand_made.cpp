/*
 * Writes a ZIP archive field by field, without libzip. HandMadeZip() goes through the members
 * once, appending local header, body and optional descriptor to the archive while collecting the
 * matching central entries in a second buffer. That buffer goes after the last member, followed by
 * the end records, so the offsets are simply the archive's size at the moment a record begins.
 * Put() writes the numbers, and RawDeflate() compresses the bodies that ask for it.
 */
#include "support/zip_hand_made.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace corvana::testing {
namespace {

// Appends the low width bytes of value, lowest first: 0x21 with width 2 becomes 21 00.
void Put(QByteArray& out, quint64 value, int width) {
    for (int i = 0; i < width; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

QByteArray RawDeflate(const QByteArray& data) {
    z_stream stream{};
    // Negative window bits give a raw deflate stream without zlib's header and checksum, the form
    // ZIP stores.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound() gives room for the worst case, so a single deflate() call with Z_FINISH can
    // reach the end; the surplus is cut off afterwards.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))),
                   '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

}  // namespace

QByteArray HandMadeZip(const std::vector<HandMadeMember>& members, const HandMadeOptions& options) {
    QByteArray archive;
    QByteArray central;
    for (const HandMadeMember& member : members) {
        const QByteArray body = member.deflated ? RawDeflate(member.data) : member.data;
        // ZIP's checksum covers the uncompressed data, whichever method the body uses.
        const auto crc =
            static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(member.data.constData()),
                                       static_cast<uInt>(member.data.size())));
        const auto offset = static_cast<quint64>(archive.size());
        const quint16 flags = member.dataDescriptor ? 8 : 0;
        const quint16 method = member.deflated ? 8 : 0;
        const quint16 needed = member.zip64 ? 45 : 20;
        const bool sizesLater = member.dataDescriptor;

        QByteArray localExtra;
        if (member.zip64) {
            // Zip64 extra field: id 1, then 16 bytes of payload, the uncompressed size before the
            // compressed one.
            Put(localExtra, 1, 2);
            Put(localExtra, 16, 2);
            Put(localExtra, sizesLater ? 0 : member.data.size(), 8);
            Put(localExtra, sizesLater ? 0 : body.size(), 8);
        }
        localExtra += member.localExtra;
        Put(archive, 0x04034b50, 4);
        Put(archive, needed, 2);
        Put(archive, flags, 2);
        Put(archive, method, 2);
        Put(archive, 0, 2);
        Put(archive, 0x21, 2);
        Put(archive, sizesLater ? 0 : crc, 4);
        // 0xffffffff sends the reader to the zip64 extra, so it takes precedence over the zero of
        // a size that comes later.
        Put(archive, member.zip64 ? 0xffffffff : sizesLater ? 0 : body.size(), 4);
        Put(archive, member.zip64 ? 0xffffffff : sizesLater ? 0 : member.data.size(), 4);
        Put(archive, member.name.size(), 2);
        Put(archive, localExtra.size(), 2);
        archive += member.name + localExtra + body;
        // The descriptor repeats crc and sizes after the body, with 8-byte sizes for a zip64
        // member and 4-byte ones otherwise.
        if (member.dataDescriptor) {
            if (member.descriptorSignature) {
                Put(archive, 0x08074b50, 4);
            }
            Put(archive, crc, 4);
            Put(archive, body.size(), member.zip64 ? 8 : 4);
            Put(archive, member.data.size(), member.zip64 ? 8 : 4);
        }
        archive += QByteArray(member.gapAfter, 'g');

        QByteArray centralExtra;
        if (member.zip64) {
            Put(centralExtra, 1, 2);
            // Three 8-byte values here, since the central entry also carries the local header's
            // offset.
            Put(centralExtra, 24, 2);
            Put(centralExtra, member.data.size(), 8);
            Put(centralExtra, body.size(), 8);
            Put(centralExtra, offset, 8);
        }
        centralExtra += member.centralExtra;
        Put(central, 0x02014b50, 4);
        Put(central, 0x031e, 2);  // made by Unix, 3.0
        Put(central, needed, 2);
        Put(central, flags, 2);
        Put(central, method, 2);
        Put(central, 0, 2);
        Put(central, 0x21, 2);
        // The central entry holds the real crc and sizes even when the local header has zeros.
        Put(central, crc, 4);
        Put(central, member.zip64 ? 0xffffffff : body.size(), 4);
        Put(central, member.zip64 ? 0xffffffff : member.data.size(), 4);
        Put(central, member.name.size(), 2);
        Put(central, centralExtra.size(), 2);
        Put(central, 0, 2);
        Put(central, 0, 2);
        Put(central, 0, 2);
        Put(central, 0100644u << 16, 4);
        Put(central, member.zip64 ? 0xffffffff : offset, 4);
        central += member.name + centralExtra;
    }
    // Taken before the directory is appended, so it is the directory's start.
    const auto centralAt = static_cast<quint64>(archive.size());
    archive += central;
    const auto count = static_cast<quint64>(members.size());
    if (options.zip64End) {
        const auto recordAt = static_cast<quint64>(archive.size());
        Put(archive, 0x06064b50, 4);
        // Counts the bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        Put(archive, 44, 8);
        Put(archive, 45, 2);
        Put(archive, 45, 2);
        Put(archive, 0, 4);
        Put(archive, 0, 4);
        Put(archive, count, 8);
        Put(archive, count, 8);
        Put(archive, central.size(), 8);
        Put(archive, centralAt, 8);
        // The locator gives the position of the zip64 record; its last field is the number of
        // disks.
        Put(archive, 0x07064b50, 4);
        Put(archive, 0, 4);
        Put(archive, recordAt, 8);
        Put(archive, 1, 4);
    }
    Put(archive, 0x06054b50, 4);
    Put(archive, 0, 2);
    Put(archive, 0, 2);
    // With a zip64 end, counts, size and offset hold all ones, which refers the reader to the
    // zip64 record.
    Put(archive, options.zip64End ? 0xffff : count, 2);
    Put(archive, options.zip64End ? 0xffff : count, 2);
    Put(archive, options.zip64End ? 0xffffffff : central.size(), 4);
    Put(archive, options.zip64End ? 0xffffffff : centralAt, 4);
    Put(archive, options.comment.size(), 2);
    archive += options.comment;
    return archive;
}

}  // namespace corvana::testing
