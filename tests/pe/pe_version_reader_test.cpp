/*
 * Checks that the fixed version numbers of a PE module are read correctly, and that input which is
 * no whole module with a version gives an empty optional. Some modules are built from resource
 * scripts into a temporary folder and read by path. Others are written byte by byte in memory,
 * together with a layout of field offsets, and go through ReadImage. The tests spoil those images
 * at known offsets, cut them at each length or overwrite random bytes, starting from an intact
 * image each time.
 */
#include "pe/pe_version_reader.h"

#include "support/pe_fixtures.h"
#include "support/pe_writer.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace corvana {
namespace {

using testing::BuildResourceModule;
using testing::PeArch;
using testing::PeImage;
using testing::PutU16;
using testing::PutU32;
using testing::TemporaryFolder;
using testing::VersionInfoScript;
using testing::VersionQuad;
using testing::WritePeImage;

// The span is a view that owns nothing, so the bytes must stay alive until the read returns; the
// caller's reference sees to that.
std::optional<FixedFileVersion> ReadImage(const QByteArray& bytes) {
    MemoryByteSource source(std::as_bytes(std::span(bytes.constData(), bytes.size())));
    return ReadFixedFileVersion(source);
}

// Packs the first two words as the fixed file info does, the first in the upper half: {6, 0, 0,
// 252} gives 0x00060000 here and 0x000000FC from Low. Widening to 32 unsigned bits before the
// shift lets 65535 become 0xFFFF0000 without signed overflow.
std::uint32_t High(const VersionQuad& v) {
    return std::uint32_t{v[0]} << 16 | v[1];
}
std::uint32_t Low(const VersionQuad& v) {
    return std::uint32_t{v[2]} << 16 | v[3];
}

class BuiltModules : public ::testing::Test {
protected:
    // Counting up before use names the modules m1.dll, m2.dll and so on, so a test that builds
    // several does not overwrite one it has built. A failed build is recorded with its error but
    // does not stop the test, since a fatal assertion cannot be used in a function that returns a
    // value; the caller then goes on with an empty path.
    QString build(PeArch arch, const QString& script) {
        QString error;
        const QString path = BuildResourceModule(
            dir_.path(), QStringLiteral("m%1.dll").arg(++count_), arch, script, &error);
        EXPECT_FALSE(path.isEmpty()) << error.toStdString();
        return path;
    }

    TemporaryFolder dir_;
    int count_ = 0;
};

struct ToolchainCase {
    PeArch arch;
    VersionQuad file;
    VersionQuad product;
};

class ToolchainModules : public BuiltModules,
                         public ::testing::WithParamInterface<ToolchainCase> {};

// The check for a value is fatal because the lines after it dereference the optional.
TEST_P(ToolchainModules, GiveTheFileAndProductWords) {
    const ToolchainCase& c = GetParam();
    const QString path = build(c.arch, VersionInfoScript(c.file, c.product));
    const auto version = ReadFixedFileVersionOfFile(path);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->fileVersionMS, High(c.file));
    EXPECT_EQ(version->fileVersionLS, Low(c.file));
    EXPECT_EQ(version->productVersionMS, High(c.product));
    EXPECT_EQ(version->productVersionLS, Low(c.product));
}

// Differing words show up swapped halves: {10, 20, 30, 40} must read as 0x000A0014 and 0x001E0028.
// The last case fills all 64 bits of the file version while the product version stays zero, so
// neither can pass for the other.
INSTANTIATE_TEST_SUITE_P(
    Pe32AndPe32Plus, ToolchainModules,
    ::testing::Values(ToolchainCase{PeArch::Pe32, {6, 0, 0, 252}, {7, 1, 2, 3}},
                      ToolchainCase{PeArch::Pe32Plus, {6, 0, 0, 252}, {7, 1, 2, 3}},
                      ToolchainCase{PeArch::Pe32, {10, 20, 30, 40}, {1, 0, 0, 0}},
                      ToolchainCase{PeArch::Pe32Plus, {10, 20, 30, 40}, {1, 0, 0, 0}},
                      ToolchainCase{PeArch::Pe32Plus, {65535, 65535, 65535, 65535}, {0, 0, 0, 0}}));

// The script gives the version resources in the reverse of the wanted order. The low words are 2
// for name 2, 9 for name 1 in 0x409 and 7 for name 1 in 0x407, so the result tells which one was
// taken. The RCDATA type (10) sorts before the version type (16), so the first type entry is not
// the right one.
TEST_F(BuiltModules, TakeTheFirstNameAndTheFirstLanguage) {
    const QString script = QStringLiteral("2 RCDATA { \"other resources come first\" }\n") +
                           VersionInfoScript({3, 0, 0, 2}, {3, 0, 0, 2}, 2, 0x409) +
                           VersionInfoScript({1, 0, 0, 9}, {1, 0, 0, 9}, 1, 0x409) +
                           VersionInfoScript({1, 0, 0, 7}, {1, 0, 0, 7}, 1, 0x407);
    for (const PeArch arch : {PeArch::Pe32, PeArch::Pe32Plus}) {
        const auto version = ReadFixedFileVersionOfFile(build(arch, script));
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(version->fileVersionLS, 7u) << "name 1, language 0x407";
    }
}

TEST_F(BuiltModules, WithoutVersionResourceGiveNothing) {
    const QString path = build(PeArch::Pe32Plus, QStringLiteral("1 RCDATA { \"no version\" }\n"));
    EXPECT_FALSE(ReadFixedFileVersionOfFile(path).has_value());
}

// The text starts with the DOS magic but has only 19 bytes, so it ends before offset 0x3C, where
// the PE header's position would stand. A missing file, a folder and an empty path must likewise
// give nothing.
TEST(PeVersionReader, FilesThatAreNotModulesGiveNothing) {
    TemporaryFolder dir;
    const QString text = dir.filePath(QStringLiteral("readme.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ but not a module");
    file.close();
    EXPECT_FALSE(ReadFixedFileVersionOfFile(text).has_value());
    EXPECT_FALSE(ReadFixedFileVersionOfFile(dir.filePath(QStringLiteral("missing.dll"))));
    EXPECT_FALSE(ReadFixedFileVersionOfFile(dir.path()).has_value());
    EXPECT_FALSE(ReadFixedFileVersionOfFile(QString()).has_value());
}

TEST(PeVersionReader, ReadsWrittenImagesOfBothKinds) {
    for (const bool plus : {false, true}) {
        const auto version = ReadImage(WritePeImage({.pe32Plus = plus}).bytes);
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(version->fileVersionMS, 0x00060000u);
        EXPECT_EQ(version->fileVersionLS, 0x000000FCu);
        EXPECT_EQ(version->productVersionMS, 0x00070001u);
    }
}

// One way to spoil an intact image in place; the text names the case when a test fails.
struct Damage {
    const char* what;
    std::function<void(PeImage&)> apply;
};

void Put32(PeImage& image, qsizetype offset, std::uint32_t value) {
    PutU32(image.bytes, offset, value);
}

// Each case is applied alone, and they run roughly in file order, from the DOS header to the
// version block. The resource directory is the third data directory, so a count of two leaves it
// out. Values near 0xFFFFFFFF would wrap if an offset and a length were added in 32 bits. In the
// version block, three 16-bit fields and the 32-byte key come to 38 bytes, padded to 40, and the
// fixed part takes 52 more: a block length of 40 ends just before it, and 60 bytes of data end
// inside it. The wrong key differs only in its last letter.
const Damage kDamages[] = {
    {"bad DOS magic", [](PeImage& i) { PutU16(i.bytes, 0, 0x4D5A); }},
    {"PE header beyond the file", [](PeImage& i) { Put32(i, 0x3C, 0x10000); }},
    {"PE header at the largest offset", [](PeImage& i) { Put32(i, 0x3C, 0xFFFFFFFF); }},
    {"bad PE signature", [](PeImage& i) { Put32(i, i.layout.peHeader, 0x00004551); }},
    {"ROM optional header", [](PeImage& i) { PutU16(i.bytes, i.layout.optionalHeader, 0x107); }},
    {"the other optional header's magic",
     [](PeImage& i) {
         // The magic is 0x10B for PE32 and 0x20B for PE32+, stored low byte first, so the second
         // byte tells them apart. After the swap the data directories are looked for 16 bytes away
         // from where they are.
         const bool plus = i.bytes.at(i.layout.optionalHeader + 1) == 2;
         PutU16(i.bytes, i.layout.optionalHeader, plus ? 0x10B : 0x20B);
     }},
    {"two data directories only", [](PeImage& i) { Put32(i, i.layout.rvaCount, 2); }},
    {"optional header too short for the resource directory",
     [](PeImage& i) { PutU16(i.bytes, i.layout.coffHeader + 16, 100); }},
    {"no resource directory", [](PeImage& i) { Put32(i, i.layout.resourceDirectory, 0); }},
    {"resource directory outside every section",
     [](PeImage& i) { Put32(i, i.layout.resourceDirectory, 0x9000); }},
    {"resource directory at the top of the address space",
     [](PeImage& i) { Put32(i, i.layout.resourceDirectory, 0xFFFFFFF8); }},
    {"no sections", [](PeImage& i) { PutU16(i.bytes, i.layout.coffHeader + 2, 0); }},
    {"section table running past the file",
     [](PeImage& i) { PutU16(i.bytes, i.layout.coffHeader + 2, 0xFFFF); }},
    {"section data beyond the file",
     [](PeImage& i) { Put32(i, i.layout.sectionTable + 20, 0x7FFFFFF0); }},
    {"section data at the largest offset",
     [](PeImage& i) { Put32(i, i.layout.sectionTable + 20, 0xFFFFFFFF); }},
    {"no version type", [](PeImage& i) { Put32(i, i.layout.rootDirectory + 16, 10); }},
    {"version type under a name instead of an id",
     [](PeImage& i) {
         // A resource directory has a 16-byte header with the count of named entries at +12 and of
         // id entries at +14; the first entry's id is at +16 and its target at +20. A target with
         // the high bit set is a directory, otherwise a data entry. Here the total stays one, so
         // only a reader that tells the two counts apart rejects the entry.
         PutU16(i.bytes, i.layout.rootDirectory + 12, 1);
         PutU16(i.bytes, i.layout.rootDirectory + 14, 0);
     }},
    {"huge entry counts",
     [](PeImage& i) {
         // Named entries come first at 8 bytes each, so 0xFFFF of them would put the first id
         // entry 524,280 bytes further on.
         PutU16(i.bytes, i.layout.rootDirectory + 12, 0xFFFF);
         PutU16(i.bytes, i.layout.rootDirectory + 14, 0xFFFF);
     }},
    {"type entry naming data, not a directory",
     [](PeImage& i) { Put32(i, i.layout.rootDirectory + 20, 0x48); }},
    {"type entry looping back to the root",
     [](PeImage& i) { Put32(i, i.layout.rootDirectory + 20, 0x80000000); }},
    {"language directory looping to itself",
     [](PeImage& i) { Put32(i, i.layout.nameDirectory + 20, 0x80000030); }},
    {"name directory beyond the resources",
     [](PeImage& i) { Put32(i, i.layout.typeDirectory + 20, 0x8FFFFFF0); }},
    {"empty language directory",
     [](PeImage& i) { PutU16(i.bytes, i.layout.nameDirectory + 14, 0); }},
    {"data entry beyond the resources",
     [](PeImage& i) { Put32(i, i.layout.nameDirectory + 20, 0x7FFFFFFF); }},
    {"data outside every section", [](PeImage& i) { Put32(i, i.layout.dataEntry, 0x5000); }},
    {"data wrapping the address space",
     [](PeImage& i) { Put32(i, i.layout.dataEntry, 0xFFFFFFF0); }},
    {"empty data", [](PeImage& i) { Put32(i, i.layout.dataEntry + 4, 0); }},
    {"data too small for the fixed part", [](PeImage& i) { Put32(i, i.layout.dataEntry + 4, 60); }},
    {"block length below the fixed part",
     [](PeImage& i) { PutU16(i.bytes, i.layout.versionBlock, 40); }},
    {"block longer than its data",
     [](PeImage& i) { PutU16(i.bytes, i.layout.versionBlock, 0xFFFF); }},
    {"no fixed part", [](PeImage& i) { PutU16(i.bytes, i.layout.versionBlock + 2, 0); }},
    {"wrong key", [](PeImage& i) { PutU16(i.bytes, i.layout.versionBlock + 6 + 2 * 14, u'X'); }},
    {"bad fixed signature", [](PeImage& i) { Put32(i, i.layout.fixedFileInfo, 0xFEEF04BC); }},
};

// A new image is written for each case, so no damage carries over into the next.
TEST(PeVersionReader, DamagedImagesGiveNothing) {
    for (const bool plus : {false, true}) {
        for (const Damage& damage : kDamages) {
            PeImage image = WritePeImage({.pe32Plus = plus});
            damage.apply(image);
            EXPECT_FALSE(ReadImage(image.bytes).has_value())
                << damage.what << (plus ? " (PE32+)" : " (PE32)");
        }
    }
}

// Tries each prefix, from no bytes to the full image. One byte short of the version block's end
// must give nothing; from that end on the version must be read, whatever follows the block.
TEST(PeVersionReader, TruncatedImagesGiveNothingUntilTheBlockIsWhole) {
    const PeImage image = WritePeImage();
    for (qsizetype size = 0; size <= image.bytes.size(); ++size) {
        const bool whole = size >= image.layout.versionBlockEnd;
        EXPECT_EQ(ReadImage(image.bytes.first(size)).has_value(), whole) << "size " << size;
    }
}

// The fixed seed repeats the same damage on each run with the same standard library. Positions
// stop at the version block's end, as bytes after it are not needed for a result.
TEST(PeVersionReader, RandomDamageNeverReadsOutOfBounds) {
    const PeImage image = WritePeImage({.pe32Plus = true});
    std::mt19937 random(20240601);
    std::uniform_int_distribution<qsizetype> place(0, image.layout.versionBlockEnd - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = image.bytes;
        // Overwrites one to four bytes by turns: round 5 changes two, as 5 % 4 is 1. A position
        // may come up twice and a byte may get its old value, so an image can still be readable.
        for (int n = 0; n < 1 + round % 4; ++n) {
            bytes[place(random)] = static_cast<char>(value(random));
        }
        // Only freedom from crashes and hangs is asserted; sanitizer builds check the reads.
        (void)ReadImage(bytes);
    }
}

}  // namespace
}  // namespace corvana
