// One member per plain name, written under that name.
#include "archives/TZipForge.h"

#include "support/temporary_folder.h"
#include "support/test_files.h"
#include "support/zip_fixtures.h"

#include <QDir>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::TemporaryFolder;
using testing::WriteZip;
using testing::ZipMember;

// The last two lists spell names differently: files uses the mask's spelling, started the
// archive's. A row can so tell which member was picked apart from the name it was written under.
struct OneMemberCase {
    const char* label;
    std::vector<ZipMember> members;
    const char* mask;
    QStringList files;    // in the base folder afterwards
    QByteArray content;   // of the mask's file
    QStringList started;  // members the run started
};

// A plain mask takes at most one member here. A member whose whole name equals the mask, letter
// case aside, wins even over an earlier one in a folder. In the first row "x/Data.bin" comes
// first, yet "DATA.BIN" is started and "data.bin" then holds "top".
TEST(TZipForgeOneMember, TakesTheWholeNameElseTheFirstAndWritesTheMasksName) {
    const OneMemberCase cases[] = {
        {"whole name after folders",
         {{.name = "x/Data.bin", .data = "x"}, {.name = "DATA.BIN", .data = "top"}},
         "data.bin",
         {"data.bin"},
         "top",
         {"DATA.BIN"}},
        {"first under a folder",
         {{.name = "a/data.bin", .data = "a"}, {.name = "b/data.bin", .data = "b"}},
         "Data.Bin",
         {"Data.Bin"},
         "a",
         {"a/data.bin"}},
        {"folder members are no file", {{.name = "data.bin/", .data = ""}}, "data.bin", {}, {}, {}},
        {"no such member", {{.name = "other.bin", .data = "o"}}, "data.bin", {}, {}, {}},
    };
    for (const OneMemberCase& c : cases) {
        SCOPED_TRACE(c.label);
        TemporaryFolder folder;
        const QString archive = folder.filePath("a.zip");
        WriteZip(archive, c.members);
        // The base folder lies beside the archive, so its listing holds only what the run wrote.
        QDir(folder.path()).mkdir("base");
        TZipForge zip;
        zip.FileName = archive;
        zip.BaseDir = folder.filePath("base");
        zip.FileMasks = {QString::fromUtf8(c.mask)};
        zip.Options.CreateDirs = false;
        zip.Options.OneMemberPerName = true;
        QStringList started;
        zip.OnFileProgress = [&](TZipForge*, const QString& name, double, TZFProcessOperation,
                                 TZFProgressPhase phase, bool&) {
            // The end of a member is reported too, so counting starts alone notes each member
            // once.
            if (phase == ppStart) {
                started << name;
            }
        };
        zip.OpenArchive();
        zip.ExtractFiles();
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(QDir(zip.BaseDir).entryList(QDir::Files | QDir::Hidden), c.files);
        // Rows that expect no file have nothing to read back.
        if (!c.files.isEmpty()) {
            EXPECT_EQ(ReadFile(zip.BaseDir + "/" + c.mask), c.content);
        }
    }
}

// The option limits plain names only: with a wildcard both members are written. The archive lies
// in the same folder, but the checks read just the two extracted files.
TEST(TZipForgeOneMember, AWildcardMaskStillTakesEveryMatch) {
    TemporaryFolder folder;
    const QString archive = folder.filePath("a.zip");
    WriteZip(archive, {{.name = "a.txt", .data = "a"}, {.name = "b.txt", .data = "b"}});
    TZipForge zip;
    zip.FileName = archive;
    zip.BaseDir = folder.path();
    zip.FileMasks = {"*.txt"};
    zip.Options.OneMemberPerName = true;
    zip.OpenArchive();
    zip.ExtractFiles();
    EXPECT_EQ(ReadFile(folder.filePath("a.txt")), "a");
    EXPECT_EQ(ReadFile(folder.filePath("b.txt")), "b");
}

}  // namespace
}  // namespace corvana
