/*
 * Checks how the program finds its settings file and reads the folder named in it. The bus type
 * and network flag of a fake system decide between two places: beside the program when it runs
 * from a local USB drive, otherwise the corvan6 folder under Documents. The Settings fixture
 * builds both places in a temporary tree, and the tests change the fake system before calling the
 * functions. The value-parameterized test at the end adds file contents and the folder each should
 * give.
 */
#include "core/errors.h"
#include "local_installation/Drive_Utils.h"
#include "local_installation/user_and_system_utils.h"
#include "support/fake_system_services.h"
#include "support/non_regular_files.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeSystemServices;
using testing::TemporaryFolder;

// A program folder and a documents folder in a temporary tree, as the desktop would hand them.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath("prog"));
        ASSERT_TRUE(QDir(root_.path()).mkpath("Documents/corvan6"));
        // The program file itself is not created; only its path is set, from which the program
        // folder is derived.
        system_.programFile = programFolder() + "Corvana_version_check6";
        system_.documents = root_.path() + "/Documents";
    }

    // Ends in a slash, as ProgramFolder does, while defaultDocs does not. Expected paths therefore
    // add a slash only after defaultDocs.
    QString programFolder() const { return root_.path() + "/prog/"; }
    QString defaultDocs() const { return root_.path() + "/Documents/corvan6"; }

    void writeSettings(const QString& folder, const QByteArray& bytes) const {
        testing::WriteFile(folder + "/settings_folder.txt", bytes);
    }

    TemporaryFolder root_;
    FakeSystemServices system_;
};

TEST_F(Settings, NoDocumentsFolderRaisesTheLookupError) {
    system_.documents.clear();
    try {
        MyDocumentsFolder(system_);
        FAIL() << "no error raised";
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(), "Couldn't find My Documents folder location.");
    }
    // The functions that build on the documents folder must let the error through instead of
    // returning a path made from an empty one.
    EXPECT_THROW(DefaultDocsFolder(system_), Exception);
    EXPECT_THROW(SettingsFilePath(system_), Exception);
    EXPECT_THROW(ReadSettingsFolder(system_), Exception);
}

// The documents folder is missing, yet nothing may throw: in portable mode the path comes from the
// program folder alone. No settings file was written, so the text read is empty.
TEST_F(Settings, PortableModeNeedsNoDocumentsFolder) {
    system_.documents.clear();
    system_.busType = BusTypeUsb;
    EXPECT_EQ(SettingsFilePath(system_), programFolder() + "settings_folder.txt");
    EXPECT_EQ(ReadSettingsFolder(system_), "");
}

// A trailing slash is dropped except for the root folder, where it is the whole path. Joining must
// then not double it: "/" gives "/corvan6".
TEST(DocumentsFolders, DefaultFolderEndsInCorvan6WithoutDelimiter) {
    const struct {
        const char* documents;
        const char* mine;
        const char* defaultDocs;
    } cases[] = {
        {"/home/ann/Documents", "/home/ann/Documents", "/home/ann/Documents/corvan6"},
        {"/home/ann/Documents/", "/home/ann/Documents", "/home/ann/Documents/corvan6"},
        {"/", "/", "/corvan6"},
    };
    for (const auto& c : cases) {
        FakeSystemServices system;
        system.documents = c.documents;
        EXPECT_EQ(MyDocumentsFolder(system), c.mine) << c.documents;
        EXPECT_EQ(DefaultDocsFolder(system), c.defaultDocs) << c.documents;
    }
}

TEST(DocumentsFolders, ProgramFolderKeepsTheDelimiter) {
    FakeSystemServices system;
    system.programFile = "/opt/corvana/Corvana_version_check6";
    EXPECT_EQ(ProgramFolder(system), "/opt/corvana/");
}

TEST_F(Settings, TheSettingsFileLiesBesideAUsbProgramOnlyWhenLocal) {
    const struct {
        int busType;
        bool onNetwork;
        bool portable;
    } cases[] = {
        {BusTypeUsb, false, true},
        {0, false, false},
        {11, false, false},                 // SATA
        {BusTypeUsb, true, false},          // a share, even one on a USB disk, is never portable
        {0x100 + BusTypeUsb, false, true},  // only the low byte counts
        {-1, false, false},
    };
    for (const auto& c : cases) {
        system_.busType = c.busType;
        system_.onNetwork = c.onNetwork;
        EXPECT_EQ(RunningFromUSBDrive(system_), c.portable) << c.busType << " " << c.onNetwork;
        // The path must follow the same decision as RunningFromUSBDrive, so both are checked for
        // each row.
        EXPECT_EQ(SettingsFilePath(system_),
                  (c.portable ? programFolder() : defaultDocs() + "/") + "settings_folder.txt");
    }
}

TEST_F(Settings, NoProgramPathIsNotPortable) {
    system_.programFile.clear();
    system_.busType = BusTypeUsb;
    EXPECT_FALSE(RunningFromUSBDrive(system_));
}

TEST_F(Settings, NoSettingsFileGivesEmptyText) {
    EXPECT_EQ(ReadSettingsFolder(system_), "");
}

TEST_F(Settings, ASettingsFileThatIsNoRegularFileReadsAsNoneAndNeverBlocks) {
    for (const testing::NonRegularFile& kind : testing::NonRegularFiles()) {
        SCOPED_TRACE(kind.label);
        const QString path = SettingsFilePath(system_);
        // Clears what the previous kind left behind: remove takes a file or link, rmdir an empty
        // folder. The call that does not fit simply fails, and its result is ignored.
        QFile::remove(path);
        QDir().rmdir(path);
        if (!kind.place(path)) {
            continue;  // a device node needs root
        }
        // Puts valid settings behind a link to a regular file. Empty text then shows that the link
        // was not followed, not merely that its target was empty.
        if (const QFileInfo link(path); link.isSymLink() && link.isFile()) {
            testing::WriteFile(link.symLinkTarget(), "[Settings]\nfolder=/elsewhere\n");
        }
        EXPECT_EQ(ReadSettingsFolder(system_), "");
    }
}

struct SettingsCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    QByteArray bytes;
    QString folder;  // "<prog>" = the program folder
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadsTheFolder : public Settings, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ReadsTheFolder, FromTheSettingsFile) {
    writeSettings(defaultDocs(), GetParam().bytes);
    // The program folder lies in a temporary tree made anew for each test, so the table can only
    // hold a marker that is replaced here.
    const QString expected = GetParam().folder == "<prog>" ? programFolder() : GetParam().folder;
    EXPECT_EQ(ReadSettingsFolder(system_), expected);
}

// Section and key names ignore case, but the value "self" does not: "Self" is kept as a folder
// name. Quotes are removed before that comparison. The byte E9 must be read as é. The Binary row
// passes its length, 17, because its first byte is zero and would otherwise end the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsTheFolder,
    ::testing::Values(
        SettingsCase{"Path", "[Settings]\r\nfolder=/data/corvana docs\r\n", "/data/corvana docs"},
        SettingsCase{"Self", "[Settings]\nfolder=self\n", "<prog>"},
        SettingsCase{"SelfInCapitals", "[Settings]\nfolder=Self\n", "Self"},
        SettingsCase{"QuotedSelf", "[Settings]\nfolder=\"self\"\n", "<prog>"},
        SettingsCase{"NamesIgnoreCase", "[settings]\nFOLDER = /d \n", "/d"},
        SettingsCase{"NoTrailingDelimiterAdded", "[Settings]\nfolder=/d/e/\n", "/d/e/"},
        SettingsCase{"BackslashesKept", "[Settings]\nfolder=C:\\Docs\\100%\n", "C:\\Docs\\100%"},
        SettingsCase{"NoKey", "[Settings]\nother=/x\n", ""},
        SettingsCase{"OtherSection", "[Other]\nfolder=/x\n", ""},
        SettingsCase{"Windows1252", "[Settings]\nfolder=/caf\xE9\n", QString::fromUtf8("/café")},
        SettingsCase{"Binary", QByteArray("\0\xFF\x01[Settings\0]\n\x80=", 17), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Both files exist and name different folders, so the result shows which one was read. Switching
// the bus type within one test also shows that the earlier choice is not remembered.
TEST_F(Settings, PortableModeReadsTheFileBesideTheProgram) {
    system_.busType = BusTypeUsb;
    writeSettings(programFolder(), "[Settings]\nfolder=self\n");
    writeSettings(defaultDocs(), "[Settings]\nfolder=/elsewhere\n");
    EXPECT_EQ(ReadSettingsFolder(system_), programFolder());
    system_.busType = 0;
    EXPECT_EQ(ReadSettingsFolder(system_), "/elsewhere");
}

}  // namespace
}  // namespace corvana
