/*
 * Tests how IniFile parses text and how it copes with files. The parameterised suite feeds strings
 * to FromText() and looks up one key per case, while the IniFiles fixture writes real files into a
 * temporary folder and reads them by path. Lookups pass "<default>" as the fallback, a text that
 * no case stores, so a missing key can be told from an empty value.
 */
#include "text/ini_file.h"

#include "support/temporary_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvana {
namespace {

using testing::TemporaryFolder;

struct IniCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* value;  // nullptr = the default
};

// gtest finds this overload by argument-dependent lookup and shows the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const IniCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadsIniText : public ::testing::TestWithParam<IniCase> {};

TEST_P(ReadsIniText, WithProfileReaderRules) {
    const IniCase& c = GetParam();
    const QString value =
        IniFile::FromText(QString::fromUtf8(c.text))
            .ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), "<default>");
    EXPECT_EQ(value, c.value ? QString::fromUtf8(c.value) : QString("<default>"));
}

// The cases pin down the limits of each rule. In FirstSectionWins the second [s] does hold k, yet
// the default comes back, so sections of the same name are not merged; in OnePairOnly two pairs of
// quotes lose just the outer one. The lambda turns the names into test names, so they must be
// unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsIniText,
    ::testing::Values(
        IniCase{"Plain", "[Settings]\nfolder=/d\n", "Settings", "folder", "/d"},
        IniCase{"SectionIgnoresCase", "[SETTINGS]\nfolder=/d\n", "Settings", "folder", "/d"},
        IniCase{"KeyIgnoresCase", "[Settings]\nFolder=/d\n", "settings", "FOLDER", "/d"},
        IniCase{"BlanksAroundNames", "  [ Settings ]  \n  folder  =  /d e  \n", "Settings",
                "folder", "/d e"},
        IniCase{"ValueAfterFirstEquals", "[s]\nk=a=b\n", "s", "k", "a=b"},
        IniCase{"EmptyValue", "[s]\nk=\n", "s", "k", ""},
        IniCase{"DoubleQuotes", "[s]\nk= \" spaced \" \n", "s", "k", " spaced "},
        IniCase{"SingleQuotes", "[s]\nk='x'\n", "s", "k", "x"},
        IniCase{"MismatchedQuotesStay", "[s]\nk=\"x'\n", "s", "k", "\"x'"},
        IniCase{"OnePairOnly", "[s]\nk=\"\"x\"\"\n", "s", "k", "\"x\""},
        IniCase{"LoneQuoteStays", "[s]\nk=\"\n", "s", "k", "\""},
        IniCase{"BackslashCommaPercent", "[s]\nk=C:\\a,b\\%1\n", "s", "k", "C:\\a,b\\%1"},
        IniCase{"FirstKeyWins", "[s]\nk=1\nk=2\n", "s", "k", "1"},
        IniCase{"FirstSectionWins", "[s]\nother=0\n[s]\nk=2\n", "s", "k", nullptr},
        IniCase{"KeyOfAnotherSection", "[a]\nk=1\n[s]\nj=2\n", "s", "k", nullptr},
        IniCase{"KeyBeforeAnySection", "k=1\n[s]\n", "s", "k", nullptr},
        IniCase{"NoSuchSection", "[a]\nk=1\n", "s", "k", nullptr},
        IniCase{"LineWithoutEquals", "[s]\nk\nk=v\n", "s", "k", "v"},
        IniCase{"CrOnlyBreaks", "[s]\rk=v\r", "s", "k", "v"},
        IniCase{"UnclosedSection", "[s\nk=v\n", "s", "k", nullptr},
        IniCase{"Empty", "", "s", "k", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

class IniFiles : public ::testing::Test {
protected:
    static QString folderOf(const QString& path) {
        return IniFile(path).ReadString("Settings", "folder", "<default>");
    }

    TemporaryFolder dir_;
};

// The cp1252 bytes are not valid UTF-8, as E9 is followed by a blank, which forces the fallback.
// The UTF-16 texts contain zero bytes, so their length is given: 2 for the mark, 20 for
// [Settings], 2 for the line break, 14 for "folder=" and 2 for the value make 40.
TEST_F(IniFiles, DecodesByBomElseUtf8ElseWindows1252) {
    const struct {
        const char* name;
        QByteArray bytes;
        QString value;
    } cases[] = {
        {"utf8bom", "\xEF\xBB\xBF[Settings]\nfolder=/caf\xC3\xA9\n", QString::fromUtf8("/café")},
        {"utf8", "[Settings]\nfolder=/caf\xC3\xA9\n", QString::fromUtf8("/café")},
        {"cp1252", "[Settings]\nfolder=/caf\xE9 \x80\n", QString::fromUtf8("/café €")},
        {"utf16le",
         QByteArray("\xFF\xFE[\0S\0e\0t\0t\0i\0n\0g\0s\0]\0\n\0f\0o\0l\0d\0e\0r\0=\0\x16\x04", 40),
         QString(QChar(0x0416))},
        {"utf16be",
         QByteArray("\xFE\xFF\0[\0S\0e\0t\0t\0i\0n\0g\0s\0]\0\n\0f\0o\0l\0d\0e\0r\0=\x04\x16", 40),
         QString(QChar(0x0416))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folderOf(dir_.write(c.name, c.bytes)), c.value) << c.name;
    }
}

TEST_F(IniFiles, BadFilesGiveTheDefault) {
    QByteArray binary;
    for (int i = 0; i < 65536; ++i) {
        // A fixed pattern keeps the test repeatable: it starts 13, 180, 91, and because 167 is odd
        // each run of 256 bytes holds every byte value once.
        binary.append(static_cast<char>((i * 167 + 13) % 256));
    }
    const QString fifo = dir_.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A pipe nobody writes to must not block the reader.
    const QString cases[] = {dir_.filePath("missing.ini"),     dir_.path(), fifo,
                             dir_.write("binary.ini", binary), "/dev/zero", ""};
    // Besides the pipe, /dev/zero would never reach an end, so a reader that waits for one would
    // hang here.
    for (const QString& path : cases) {
        EXPECT_EQ(folderOf(path), "<default>") << path.toStdString();
    }
}

TEST_F(IniFiles, OnlyTheFirstMebibyteIsRead) {
    const QString path = dir_.write("huge.ini", "[Settings]\nfolder=/early\n");
    {
        // The inner scope closes the file, and so flushes the late section, before IniFile opens
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(256 * 1024 * 1024));  // sparse: no disk used
        // The late section starts 256 MiB in, far beyond the limit, with only zero bytes between
        // it and the early one.
        ASSERT_TRUE(file.seek(file.size()));
        file.write("\n[Late]\nkey=late\n");
    }
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Settings", "folder", "<default>"), "/early");
    // The default shows that reading stopped before the end, while the early key above shows that
    // a huge file is not refused outright.
    EXPECT_EQ(ini.ReadString("Late", "key", "<default>"), "<default>");
}

}  // namespace
}  // namespace corvana
