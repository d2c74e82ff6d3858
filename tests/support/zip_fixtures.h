#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace corvana::testing {

enum class ZipMethod { Stored, Deflated, Bzip2 };

// One member of a test archive.
struct ZipMember {
    QString name = {};  // as stored, hostile forms included ("../x", "/x", "a\\b", "C:x")
    QByteArray data = {};
    ZipMethod method = ZipMethod::Deflated;
    bool zip64 = false;       // written with zip64 sizes in its local header
    QString password = {};    // non-empty: AES-256 encrypted with it
    bool executable = false;  // Unix permissions rwxr-xr-x
};

// Writes the archive at path through libzip; fails the running test on error.
void WriteZip(const QString& path, const std::vector<ZipMember>& members);

// The same, returned as bytes.
QByteArray ZipBytes(const std::vector<ZipMember>& members);

// A header field of a member, for damaged copies; each is changed in the central directory
// and in the member's local header alike, so the archive still opens.
enum class ZipField { Flags, Method, Crc, CompressedSize, UncompressedSize };

// A copy of archive with field of member index (central-directory order) set to value;
// fails the running test when the archive's layout is not the plain one libzip writes.
QByteArray WithZipField(QByteArray archive, int index, ZipField field, std::uint32_t value);

// A copy of archive with the member data of index bit-flipped at byte offset (from its start).
QByteArray WithFlippedDataByte(QByteArray archive, int index, int offset);

// A hand-made archive of two stored members whose data overlap: "a.dat" holds the local
// header and the n bytes of "b.dat" (the shape of a non-recursive ZIP bomb).
QByteArray OverlappingMembersArchive(int n);

// Where the central directory starts (from the end-of-central-directory record); -1 if none.
qsizetype CentralDirectoryOffset(const QByteArray& archive);

}  // namespace corvana::testing
