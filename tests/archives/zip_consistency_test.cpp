/*
 * Feeds small two-member archives to ZipArchiveInconsistency() and then to TZipForge, and expects
 * both to reach the same verdict. Each table row pairs a function that builds the bytes with part
 * of the expected reason, or nullptr where the archive is consistent. Most refused rows start from
 * a good archive and spoil one byte with With(), so the reason can be traced to a single field. An
 * accepted archive must extract to the original data; a refused one must fail on opening and leave
 * no extracted file.
 */
#include "archives/zip_consistency.h"

#include "archives/TZipForge.h"
#include "core/errors.h"
#include "support/test_files.h"
#include "support/zip_fixtures.h"
#include "support/zip_hand_made.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace corvana {
namespace {

using testing::HandMadeMember;
using testing::HandMadeZip;
using testing::ReadFile;
using testing::WriteFile;

// Bytes fixed by the seed and the index, so the test can build the expected content again instead
// of keeping it. Different seeds make a mix-up of a.dat and b.dat visible.
QByteArray Data(char seed, qsizetype size) {
    QByteArray data(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        data[i] = static_cast<char>(seed + (i * 31 + i / 7) % 61);
    }
    return data;
}

// Two members, a.dat and b.dat, made as the case says.
struct Form {
    // Also becomes the test's name through the generator at the end of the table, so it may hold
    // only letters, digits and underscores and must be unique.
    const char* label;
    // A function rather than the bytes, so that an archive is built when its case runs and not
    // when the table is registered.
    std::function<QByteArray()> archive;
    const char* refusal;  // part of the reason; nullptr: consistent
};

HandMadeMember Member(const char* name, char seed, bool descriptor, bool signature = true,
                      bool zip64 = false, bool deflated = true) {
    return {.name = name,
            .data = Data(seed, 5000),
            .deflated = deflated,
            .dataDescriptor = descriptor,
            .descriptorSignature = signature,
            .zip64 = zip64};
}

// a.dat is deflated and b.dat stored, so each form is tried with both methods. The zip64 choice
// covers the members and the end records together.
QByteArray TwoMembers(bool descriptor, bool signature = true, bool zip64 = false) {
    return HandMadeZip({Member("a.dat", 'a', descriptor, signature, zip64),
                        Member("b.dat", 'b', descriptor, signature, zip64, false)},
                       {.zip64End = zip64});
}

// archive with the byte at at set to byte.
QByteArray With(QByteArray archive, qsizetype at, char byte) {
    // The archive came in by value, so the caller's bytes stay as they were. The position must lie
    // inside the archive.
    archive[at] = byte;
    return archive;
}

// Where the first data descriptor's CRC lies (after its signature).
qsizetype FirstDescriptorCrc(const QByteArray& archive) {
    // Needs an archive whose descriptors carry the signature: without one indexOf() gives -1 and
    // the result would be 3, inside the first local header.
    return archive.indexOf(QByteArray("PK\x07\x08", 4)) + 4;
}

class ArchiveForms : public ::testing::TestWithParam<Form> {};

TEST_P(ArchiveForms, AreTakenOrRefusedAsTheirLocalRecordsAgree) {
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("a.zip"));
    WriteFile(path, GetParam().archive());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Asked directly first, so that the component's message can be compared with this reason
    // below.
    const QString reason = ZipArchiveInconsistency(file);

    TZipForge zip;
    zip.FileName = path;
    zip.BaseDir = root.path();
    zip.FileMasks = {QStringLiteral("*.dat")};
    if (GetParam().refusal == nullptr) {
        EXPECT_EQ(reason.toStdString(), "");
        ASSERT_NO_THROW(zip.OpenArchive());
        zip.ExtractFiles();
        EXPECT_EQ(ReadFile(root.filePath(QStringLiteral("a.dat"))), Data('a', 5000));
        EXPECT_EQ(ReadFile(root.filePath(QStringLiteral("b.dat"))), Data('b', 5000));
        return;
    }
    EXPECT_TRUE(reason.contains(QString::fromUtf8(GetParam().refusal))) << reason.toStdString();
    try {
        zip.OpenArchive();
        ADD_FAILURE() << "opened";
    } catch (const EZipError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Cannot open the archive ")));
        // The component must pass the reason on word for word. An empty reason would match any
        // ending, but the contains() check above has already failed by then.
        EXPECT_TRUE(error.message().endsWith(reason)) << error.message().toStdString();
    }
    // The archive itself is the only file left, so nothing was extracted before the refusal.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList({"a.zip"}));
}

// The fixed positions fall in the first local header, at offset 0: flags at 6, compressed size at
// 18, uncompressed size at 22, name at 30. Writing 7 at 22 turns 5000 (0x1388) into 0x1307, 4871,
// while the directory still says 5000. Writing 8 at 6 sets the data descriptor bit that the
// directory lacks. Zeros after the end record are accepted as padding, but a single other byte is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveForms,
    ::testing::Values(
        Form{"sizes_in_the_local_headers", [] { return TwoMembers(false); }, nullptr},
        Form{"descriptors_with_signature", [] { return TwoMembers(true); }, nullptr},
        Form{"descriptors_without_signature", [] { return TwoMembers(true, false); }, nullptr},
        Form{"zip64_descriptors", [] { return TwoMembers(true, true, true); }, nullptr},
        Form{"zip64_descriptors_without_signature", [] { return TwoMembers(true, false, true); },
             nullptr},
        Form{"zip64_local_headers", [] { return TwoMembers(false, true, true); }, nullptr},
        Form{"padded_with_zeros", [] { return TwoMembers(true) + QByteArray(10240, '\0'); },
             nullptr},
        Form{"local_name_differs", [] { return With(TwoMembers(true), 30, 'A'); },
             "the local header of a.dat disagrees with the directory (name)"},
        Form{"local_compressed_size_differs", [] { return With(TwoMembers(false), 18, '\x07'); },
             "the local header of a.dat disagrees with the directory (crc or sizes)"},
        Form{"local_uncompressed_size_differs", [] { return With(TwoMembers(false), 22, '\x07'); },
             "the local header of a.dat disagrees with the directory (crc or sizes)"},
        Form{"local_flags_differ", [] { return With(TwoMembers(false), 6, '\x08'); },
             "(flags or method)"},
        Form{"descriptor_disagrees",
             [] {
                 const QByteArray archive = TwoMembers(true);
                 // Inverting the byte changes it whatever the CRC is, where a fixed value could
                 // happen to match.
                 return With(archive, FirstDescriptorCrc(archive),
                             static_cast<char>(~archive[FirstDescriptorCrc(archive)]));
             },
             "the local header of a.dat disagrees with the directory (data descriptor)"},
        Form{"no_local_header", [] { return With(TwoMembers(false), 0, 'Q'); },
             "(no local header)"},
        Form{"overlapping_members", [] { return testing::OverlappingMembersArchive(5000); },
             "members overlap"},
        Form{"garbage_after_the_end", [] { return TwoMembers(true) + QByteArray("x"); },
             "no end of central directory"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvana
