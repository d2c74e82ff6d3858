// The maker's tool's command line: help, wrong use, what parse and plan agree to read, and
// file names that are not valid UTF-8.
#include "catalogue_tool.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvana {
namespace {

using testing::ProcessRun;
using testing::TemporaryFolder;

// Runs the built tool as a separate process and checks its exit code, standard output and standard
// error. Tables of cases cover help and wrong use; fixtures then prepare page files that cannot be
// read, and names holding a byte that UTF-8 does not allow. Such names cannot pass through a
// QString, so those tests go through a shell that builds the name itself, and they create and
// remove the entries with system calls. The shared Page and the file contents "abc" belong
// together: the page lists readme.txt with the size and sum of those three bytes.
ProcessRun RunTool(const QStringList& arguments) {
    return testing::RunProcess(corvana::testing::CatalogueToolPath(), arguments);
}

// Runs the tool through the shell, so that arguments can carry any bytes: "$D" stands for the
// folder and "$N" for the file name byte 0xFF inside it.
ProcessRun RunToolWithRawName(const QString& folder, const QString& commandLine) {
    // With sh -c the arguments after the script become $0 and $1, here the tool and the folder.
    // The script reaches printf as \377, the octal form of 0xFF, and exec puts the tool in the
    // shell's place, so its exit code comes back directly.
    return testing::RunProcess(
        QStringLiteral("/bin/sh"),
        {u"-c"_qs, u"D=\"$1\"; N=\"$D/$(printf 'page\\377')\"; exec \"$0\" "_qs + commandLine,
         corvana::testing::CatalogueToolPath(), folder});
}

// The smallest page the tests need: one archive of 7K and one file in it. The file's 3 is its size
// and 126 its byte sum in hexadecimal: for "abc" that is 97 + 98 + 99 = 294 = 0x126. Changing
// either number, or the "abc" written by ToolRawNames, makes plan see a file that is out of date.
const QByteArray Page =
    "zipped files<tr></tr><tr><td>a.zip</td><td></td><td>7K</td></tr>"
    "(descending date order)...<tr></tr><tr><td>readme.txt</td><td>a.zip</td><td>d</td><td></td>"
    "<td></td><td>3</td><td>126</td></tr>";

struct HelpCase {
    QStringList arguments;
    const char* usage;
    // GoogleTest finds this through the argument's type and shows the command line in a failure
    // instead of the raw bytes of the struct.
    friend void PrintTo(const HelpCase& c, std::ostream* os) {
        *os << c.arguments.join(u' ').toStdString();
    }
};

class ToolHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(ToolHelp, PrintsUsageAndSucceeds) {
    const ProcessRun run = RunTool(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains(GetParam().usage)) << run.out.toStdString();
    // Help that was asked for goes to standard output alone; the usage after a mistake goes to
    // standard error, as ToolWrongUse checks.
    EXPECT_EQ(run.err, "");
}

constexpr char ParseUsage[] = "usage: corvana-catalogue parse [--header] PAGE\n";
constexpr char FingerprintUsage[] = "usage: corvana-catalogue fingerprint FILE...\n";
// Stops before the end of the line, unlike the other texts here, so it matches whatever options
// follow.
constexpr char PlanUsage[] = "usage: corvana-catalogue plan PAGE --program DIR --documents DIR";
constexpr char PublishUsage[] =
    "usage: corvana-catalogue publish SITE --to DEST [--keep-old DAYS] [--url URL]\n";
constexpr char VerifyUsage[] = "usage: corvana-catalogue verify URL [--key PUBFILE]\n";
constexpr char ResignUsage[] =
    "usage: corvana-catalogue resign SITE --key KEY [--valid-days D] [--rollout-days R]\n";

// The general help holds the usage of several commands, so it appears in several rows that look
// for a different one. The rows with --help or -h after other arguments show that its place does
// not matter: in the last one it wins even over the unknown option --fast before it.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ToolHelp,
    ::testing::Values(HelpCase{{u"--help"_qs}, PlanUsage}, HelpCase{{u"-h"_qs}, ParseUsage},
                      HelpCase{{u"help"_qs}, FingerprintUsage},
                      HelpCase{{u"help"_qs, u"plan"_qs}, PlanUsage},
                      HelpCase{{u"--help"_qs}, PublishUsage}, HelpCase{{u"--help"_qs}, VerifyUsage},
                      HelpCase{{u"--help"_qs}, ResignUsage},
                      HelpCase{{u"help"_qs, u"publish"_qs}, PublishUsage},
                      HelpCase{{u"publish"_qs, u"site"_qs, u"--help"_qs}, PublishUsage},
                      HelpCase{{u"verify"_qs, u"-h"_qs}, VerifyUsage},
                      HelpCase{{u"resign"_qs, u"--help"_qs}, ResignUsage},
                      HelpCase{{u"parse"_qs, u"--help"_qs}, ParseUsage},
                      HelpCase{{u"fingerprint"_qs, u"a.dll"_qs, u"-h"_qs}, FingerprintUsage},
                      HelpCase{{u"plan"_qs, u"--help"_qs}, PlanUsage},
                      HelpCase{{u"plan"_qs, u"page.htm"_qs, u"--fast"_qs, u"--help"_qs},
                               "the page holds no catalogue tables"}));

TEST(ToolVersion, PrintsTheVersion) {
    const ProcessRun run = RunTool({u"--version"_qs});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "corvana-catalogue 6.0\n");
}

struct WrongUseCase {
    QStringList arguments;
    // A part of the message on standard error, which is searched for and not compared whole.
    const char* problem;
    const char* usage;
    friend void PrintTo(const WrongUseCase& c, std::ostream* os) {
        *os << c.arguments.join(u' ').toStdString();
    }
};

class ToolWrongUse : public ::testing::TestWithParam<WrongUseCase> {};

TEST_P(ToolWrongUse, ExitsTwoWithTheCommandsUsage) {
    const ProcessRun run = RunTool(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2);
    // Nothing may reach standard output, where a script would take it for a result.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.contains(GetParam().problem)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(GetParam().usage)) << run.err.toStdString();
}

// The first three rows name no known command, so the general usage is printed and each looks for a
// different command's part of it. The other rows expect the usage of the command that was used
// wrongly.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ToolWrongUse,
    ::testing::Values(
        WrongUseCase{{}, "no command given", ParseUsage},
        WrongUseCase{{u"frob"_qs}, "unknown command frob", PlanUsage},
        WrongUseCase{{u"help"_qs, u"frob"_qs}, "no help on frob", FingerprintUsage},
        WrongUseCase{{u"parse"_qs}, "parse: no page given", ParseUsage},
        WrongUseCase{{u"parse"_qs, u"a.htm"_qs, u"b.htm"_qs}, "more than one page", ParseUsage},
        WrongUseCase{{u"parse"_qs, u"--fast"_qs, u"a.htm"_qs}, "unknown option --fast", ParseUsage},
        WrongUseCase{{u"fingerprint"_qs}, "fingerprint: no file given", FingerprintUsage},
        WrongUseCase{{u"fingerprint"_qs, u"-x"_qs}, "unknown option -x", FingerprintUsage},
        WrongUseCase{{u"plan"_qs, u"--fast"_qs}, "unknown option --fast", PlanUsage}));

TEST(ToolArguments, DoubleDashEndsTheOptions) {
    TemporaryFolder dir;
    // A page that is really called "--help". The tool runs inside the folder, so the bare name
    // reaches it, and without the "--" before it the name would be a request for help.
    testing::WriteFile(dir.filePath(u"--help"_qs), Page);
    const ProcessRun run = testing::RunProcess(corvana::testing::CatalogueToolPath(),
                                               {u"parse"_qs, u"--"_qs, u"--help"_qs}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("zip\ta.zip\t7\n")) << run.out.toStdString();
}

// Pages that parse and plan refuse to read: only regular files up to 64 MiB.
class ToolPageFiles : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Nobody opens the FIFO for writing, so a plain blocking open for reading would wait for
        // ever.
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(u"fifo"_qs)).constData(), 0600), 0);
        QFile large(dir.filePath(u"large.htm"_qs));
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        // One byte over the limit: 64 * 1024 * 1024 + 1 = 67108865.
        ASSERT_TRUE(large.resize(64 * 1024 * 1024 + 1));  // sparse: no disk used
    }
    // The refused page files, with what the message gives as the reason.
    QList<std::pair<QString, const char*>> refused() const {
        // /dev/zero would never come to an end if it were read. /proc/self/mem counts as a regular
        // file and opens, but reading at address 0 fails, so it covers an error that comes from
        // the read and not from the opening.
        return {{u"/dev/zero"_qs, "not a regular file"},
                {dir.filePath(u"fifo"_qs), "not a regular file"},
                {dir.path(), "not a regular file"},
                {dir.filePath(u"large.htm"_qs), "larger than 64 MiB"},
                {dir.filePath(u"missing.htm"_qs), "No such file"},
                {u"/proc/self/mem"_qs, "Input/output error"}};
    }
    TemporaryFolder dir;
    TemporaryFolder folder;
};

TEST_P(ToolPageFiles, CannotReadExitsThree) {
    const QString command = QString::fromUtf8(GetParam());
    for (const auto& [page, reason] : refused()) {
        QStringList arguments{command, page};
        // The plan command also needs its two folders; without them the run would end in a usage
        // error instead of reaching the page.
        if (command == u"plan") {
            arguments << u"--program"_qs << folder.path() << u"--documents"_qs << folder.path();
        }
        const ProcessRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 3) << page.toStdString() << ": " << run.err.toStdString();
        // The name is compared as encoded bytes, since standard error carries bytes.
        EXPECT_TRUE(run.err.contains("cannot read " + QFile::encodeName(page) + ": " + reason))
            << run.err.toStdString();
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolPageFiles, ::testing::Values("parse", "plan"));

// A file and a folder whose names hold the byte 0xFF, which UTF-8 does not allow.
class ToolRawNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The byte is written as an escape at the end of its literal. In one literal with "dir"
        // after it, the d would be read as a further hexadecimal digit, which is why "dir" is
        // added separately.
        const QByteArray name = QFile::encodeName(dir.path()) + "/page\xFF";
        // O_EXCL makes the call fail if the name is already there, so the test works on a file of
        // its own.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, Page.constData(), Page.size()), Page.size());
        ::close(fd);
        ASSERT_EQ(::mkdir((name + "dir").constData(), 0700), 0);
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_qs));
        // These three bytes have the size and the sum that Page gives for readme.txt.
        testing::WriteFile(dir.filePath(u"folder/readme.txt"_qs), "abc");
    }
    // QDir cannot name these entries, so they go before the folder is removed.
    void TearDown() override {
        const QByteArray name = QFile::encodeName(dir.path()) + "/page\xFF";
        ::unlink(name.constData());
        ::rmdir((name + "dir").constData());
    }
    TemporaryFolder dir;
};

TEST_F(ToolRawNames, ParseFindsThePage) {
    const ProcessRun run = RunToolWithRawName(dir.path(), u"parse \"$N\""_qs);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Empty table cells stay as empty fields between tabs, so the columns keep their places.
    EXPECT_EQ(run.out,
              "zip\ta.zip\t7\n"
              "file\treadme.txt\ta.zip\td\t\t3\t126\t\n");
}

TEST_F(ToolRawNames, FingerprintPrintsTheNameAsGiven) {
    const ProcessRun run = RunToolWithRawName(dir.path(), u"fingerprint \"$N\""_qs);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The expected line is the name in its raw bytes, an empty field, the size, the byte sum in
    // upper-case hexadecimal and the SHA-256, with tabs between them.
    EXPECT_EQ(run.out,
              QFile::encodeName(dir.path()) + "/page\xFF\t\t" + QByteArray::number(Page.size()) +
                  '\t' +
                  QByteArray::number(
                      [] {
                          std::uint64_t sum = 0;
                          for (const char c : Page) {
                              // Where char is signed, a byte above 127 would otherwise be
                              // subtracted from the sum.
                              sum += static_cast<unsigned char>(c);
                          }
                          return sum;
                      }(),
                      16)
                      .toUpper() +
                  '\t' + QCryptographicHash::hash(Page, QCryptographicHash::Sha256).toHex() + '\n');
}

TEST_F(ToolRawNames, PlanFindsThePageAndTheFolders) {
    // The braces in ${N}dir end the variable's name; $Ndir would ask the shell for a variable
    // called Ndir.
    const ProcessRun run = RunToolWithRawName(
        dir.path(), u"plan \"$N\" --program \"${N}dir\" --documents \"$D/folder\""_qs);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The readme.txt in the documents folder agrees with the page, so nothing is left to download
    // and the total is 0K.
    EXPECT_EQ(run.out, "OK\treadme.txt\ta.zip\n0 to download, = 0K\n");
}

// A command that writes under a name made from a raw argument: "$N" + suffix.
struct RawOutputCase {
    const char* command;
    const char* commandLine;
    // Kept apart from made because TearDown renames this top entry, and with a folder all that
    // lies below it moves along.
    QByteArray suffix;  // after the raw name: what the command makes
    QByteArray made;    // the file it writes, below that
    friend void PrintTo(const RawOutputCase& c, std::ostream* os) { *os << c.command; }
};

// ToolRawNames is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ToolRawOutputNames : public ToolRawNames,
                           public ::testing::WithParamInterface<RawOutputCase> {
protected:
    void SetUp() override {
        ToolRawNames::SetUp();
        // The --out value is a stem: the secret key that the sign case uses is written as key.key.
        const ProcessRun key = RunTool({u"keygen"_qs, u"--out"_qs, dir.filePath(u"key"_qs)});
        ASSERT_EQ(key.exitCode, 0) << key.err.toStdString();
        testing::WriteFile(dir.filePath(u"manifest"_qs), "a.zip\treadme.txt\td\n");
    }
    // The rename works for the signature file and for the site folder alike. The base's TearDown
    // then removes the page and the folder made in its SetUp.
    void TearDown() override {
        // Moved to a name QDir can remove with the folder.
        ::rename((rawName() + GetParam().suffix).constData(),
                 QFile::encodeName(dir.filePath(u"output"_qs)).constData());
        ToolRawNames::TearDown();
    }
    QByteArray rawName() const { return QFile::encodeName(dir.path()) + "/page\xFF"; }
};

TEST_P(ToolRawOutputNames, WriteUnderTheNameAsGiven) {
    const ProcessRun run =
        RunToolWithRawName(dir.path(), QString::fromUtf8(GetParam().commandLine));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray made = GetParam().suffix + GetParam().made;
    EXPECT_EQ(::access((rawName() + made).constData(), F_OK), 0);
    // The name as text would read back with U+FFFD in place of the byte.
    const QByteArray asText = QFile::encodeName(QFile::decodeName(rawName()));
    // Decoding and encoding again changes the byte, so this is a different name. A file there
    // would mean the tool had passed its output name through text.
    EXPECT_NE(::access((asText + made).constData(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolRawOutputNames,
    ::testing::Values(RawOutputCase{"sign", "sign \"$N\" --key \"$D/key.key\"", ".minisig", ""},
                      RawOutputCase{"make",
                                    "make --program \"$D/folder\" --documents \"$D/folder\" "
                                    "--manifest \"$D/manifest\" --out \"${N}site\"",
                                    "site", "/downloads/version6/corvana_versions.htm"}));

}  // namespace
}  // namespace corvana
