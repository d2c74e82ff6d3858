// --update end to end on archives that other ZIP writers made at test time: streamed ones put
// each member's CRC and sizes in a data descriptor after its data.
#include "unattended_fixture.h"

#include "program/command_line_options.h"
#include "support/nginx_runner.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>
#include <numeric>

namespace corvana::testing {
namespace {

// One writer: how it makes archive from the files "tools.bin" and "readme.txt" in the
// current folder, and whether its members carry data descriptors.
struct Writer {
    // Goes to SCOPED_TRACE, so a failure inside the loop over writers names the one that made the
    // archive.
    const char* label;
    QString program;
    QStringList arguments;  // "%1" stands for the archive's path
    bool descriptors;
};

// Prefers 7zz when it is on the PATH and otherwise names 7z without looking for it; if that is
// absent too, the run in publish() is what reports it.
QString SevenZip() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    return found.isEmpty() ? QStringLiteral("7z") : found;
}

// A shell line whose output, written to a pipe, is copied to the archive.
QStringList Streamed(const QString& command) {
    // With sh -c, the first argument after the command line becomes $0. The archive's path travels
    // that way, in quotes, so it needs no escaping inside the command. The pipe cannot be seeked,
    // so a writer can't go back to fill in a header it has already sent.
    return {QStringLiteral("-c"), command + QStringLiteral(" | cat > \"$0\""),
            QStringLiteral("%1")};
}

// Given straight to python3 -c, with the archive's path as sys.argv[1]. The file can be seeked, so
// zipfile returns to the local header to fill in CRC and sizes and needs no descriptor.
const char* const kPythonFile =
    "import sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for name in ('tools.bin', 'readme.txt'): z.write(name)\n";
// The two pipe scripts are placed between double quotes in a shell line, so they must stay free of
// double quotes, dollar signs, backquotes and backslashes. Python's single-quoted strings keep to
// that.
const char* const kPythonPipe =
    "import sys, zipfile\n"
    "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    for name in ('tools.bin', 'readme.txt'): z.write(name)\n";
// Stored members written through ZipFile.open on a pipe, with 64-bit descriptors.
const char* const kPythonPipeZip64 =
    "import sys, zipfile\n"
    "with zipfile.ZipFile(sys.stdout.buffer, 'w') as z:\n"
    "    for name in ('tools.bin', 'readme.txt'):\n"
    "        with z.open(zipfile.ZipInfo(name), 'w', force_zip64=True) as w:\n"
    "            w.write(open(name, 'rb').read())\n";

// The first entry must stay a writer without descriptors: the test of disagreeing headers takes
// front() and patches the sizes in its local header. A streamed archive could hold zeros there.
// Note that bsdtar is expected to use descriptors even when it writes to a named file.
std::vector<Writer> Writers() {
    const QString sh = QStringLiteral("sh");
    return {
        {"zip_to_a_file",
         QStringLiteral("zip"),
         {"-q", "-X", "%1", "tools.bin", "readme.txt"},
         false},
        {"zip_streamed", sh, Streamed(QStringLiteral("zip -q - tools.bin readme.txt")), true},
        {"bsdtar",
         QStringLiteral("bsdtar"),
         {"--format", "zip", "-cf", "%1", "tools.bin", "readme.txt"},
         true},
        {"bsdtar_streamed", sh,
         Streamed(QStringLiteral("bsdtar --format zip -cf - tools.bin readme.txt")), true},
        {"7z",
         SevenZip(),
         {"a", "-tzip", "-bso0", "-bsp0", "%1", "tools.bin", "readme.txt"},
         false},
        {"python_zipfile_to_a_file", QStringLiteral("python3"), {"-c", kPythonFile, "%1"}, false},
        {"python_zipfile_to_a_pipe", sh,
         Streamed(QStringLiteral("python3 -c \"%1\"").arg(QString::fromLatin1(kPythonPipe))), true},
        {"python_zipfile_zip64_to_a_pipe", sh,
         Streamed(QStringLiteral("python3 -c \"%1\"").arg(QString::fromLatin1(kPythonPipeZip64))),
         true},
    };
}

// The checksum the page states for a file: the sum of its bytes. Each char goes through unsigned
// char because char may be signed; byte FF has to add 255, not take away 1.
quint64 ByteSum(const QByteArray& bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), quint64{0}, [](quint64 total, char byte) {
        return total + static_cast<unsigned char>(byte);
    });
}

// The general-purpose flags of each local header, walked from the archive's start.
QList<int> LocalFlags(const QByteArray& archive, int members) {
    // Headers are found by their signature and not by adding up sizes, since a streamed member's
    // header may not state its size. Fewer members than asked for give a shorter list, which the
    // caller has to check.
    QList<int> flags;
    qsizetype at = 0;
    for (int i = 0; i < members; ++i) {
        at = archive.indexOf(QByteArray("PK\x03\x04", 4), at);
        if (at < 0) {
            break;
        }
        // The flags are two bytes, low byte first, at offset 6 of the header: bytes 08 00 give 8,
        // the bit for a data descriptor.
        flags << (static_cast<unsigned char>(archive[at + 6]) |
                  static_cast<unsigned char>(archive[at + 7]) << 8);
        // Steps past this signature, or the next search would find the same header again.
        at += 4;
    }
    return flags;
}

class ForeignArchivesTest : public DemoInstallationTest {
protected:
    void SetUp() override {
        // The base comes first: it sets programFolder, documents and site, which the rest of the
        // fixture builds on.
        DemoInstallationTest::SetUp();
        sources = root.filePath(QStringLiteral("sources"));
        ASSERT_TRUE(QDir().mkpath(sources));
        // Repeatable text of 3000 numbers from 0 to 1012, starting "0", newline, "828 643 ": 1 *
        // 7919 % 1013 is 828 and 2 * 7919 % 1013 is 643. The largest product, 2999 * 7919, still
        // fits an int.
        for (int i = 0; i < 3000; ++i) {
            tools += QByteArray::number(i * 7919 % 1013) + (i % 17 == 0 ? "\n" : " ");
        }
        WriteFile(sources + QStringLiteral("/tools.bin"), tools);
        WriteFile(sources + QStringLiteral("/readme.txt"), readme);
    }
    // Makes the site's archive with writer and a page that lists its two files.
    QByteArray publish(const Writer& writer) {
        const QString archive = siteFolder() + QStringLiteral("/foreign.zip");
        // zip and 7z add to an archive that already exists, and every writer uses this same path,
        // so the previous one has to go first.
        QFile::remove(archive);
        QStringList arguments;
        for (const QString& argument : writer.arguments) {
            // An argument is replaced when the whole of it is "%1"; the text of scripts and shell
            // lines passes through untouched.
            arguments << (argument == u"%1" ? archive : argument);
        }
        // Run inside sources so that the members get bare names, the same ones the page lists.
        const ProcessRun made = RunProcess(writer.program, arguments, sources);
        EXPECT_EQ(made.exitCode, 0) << made.errText().toStdString();
        const QByteArray bytes = ReadFile(archive);
        QByteArray files;
        for (const auto& [name, data] : {std::pair{"tools.bin", tools}, {"readme.txt", readme}}) {
            // For readme.txt the size is 15 and the bytes add up to 1261, so its row ends in 15
            // and 4ed, the sum in hexadecimal.
            files += QStringLiteral(
                         "<tr><td>%1</td><td>foreign.zip</td><td>x</td><td></td><td></td>"
                         "<td>%2</td><td>%3</td></tr>\n")
                         .arg(QLatin1String(name))
                         .arg(data.size())
                         .arg(ByteSum(data), 0, 16)
                         .toUtf8();
        }
        // The archive's size is whole kilobytes plus one, so a small archive never shows as 0K:
        // 5000 bytes give 4 + 1 = 5K.
        WriteFile(page(),
                  "<html><body>\n<h2>Version 6 zipped files</h2>\n<table>\n"
                  "<tr><th>archive</th><th></th><th>size</th></tr>\n"
                  "<tr><td>foreign.zip</td><td></td><td>" +
                      QByteArray::number(bytes.size() / 1024 + 1) +
                      "K</td></tr>\n</table>\n"
                      "<p>All files (descending date order)...</p>\n<table>\n"
                      "<tr><th>file</th><th>in</th><th>description</th><th>version</th>"
                      "<th></th><th>size</th><th>checksum</th></tr>\n" +
                      files + "</table>\n</body></html>\n");
        // Handed back so that a test can examine the headers, or patch a copy and write it over
        // the published archive.
        return bytes;
    }
    ProcessRun update() {
        // Started at the first update and kept for the test's later ones; publish() changes the
        // files under site between runs. The start is checked with EXPECT because ASSERT can't be
        // used in a function that returns a value.
        if (!nginx) {
            nginx = std::make_unique<NginxRunner>(site);
            QString why;
            EXPECT_TRUE(nginx->start(&why)) << why.toStdString();
        }
        return runChecker({QStringLiteral("--update")}, nginx->url(QString()));
    }

    QString sources;
    QByteArray tools;
    const QByteArray readme = "read me first\r\n";
    // Declared in the derived class, so it is destroyed before the base's root, the folder that
    // holds the site.
    std::unique_ptr<NginxRunner> nginx;
};

TEST_F(ForeignArchivesTest, EveryCommonWritersArchiveInstalls) {
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.label);
        const QByteArray archive = publish(writer);
        const QList<int> flags = LocalFlags(archive, 2);
        ASSERT_EQ(flags.size(), 2);
        for (const int flag : flags) {
            // Proves that the writer really made the kind of archive its entry claims. Without
            // this, a tool that stopped writing descriptors would leave that case untested
            // unnoticed.
            EXPECT_EQ((flag & 8) != 0, writer.descriptors) << "flags " << flag;
        }
        // Every writer packs the same contents, so files left by the previous round would already
        // match the page and this archive would not be needed.
        QFile::remove(programFolder + QStringLiteral("tools.bin"));
        QFile::remove(documents + QStringLiteral("/readme.txt"));

        const ProcessRun run = update();
        EXPECT_EQ(run.exitCode, kExitUpToDate) << run.errText().toStdString();
        // The leading newline ties the match to the start of a line. cleanPath drops the "/" that
        // programFolder ends with, as the message shows the folder without it.
        EXPECT_TRUE(run.errText().contains(QStringLiteral("\ninstalled tools.bin in ") +
                                           QDir::cleanPath(programFolder) + u'\n'))
            << run.errText().toStdString();
        EXPECT_EQ(ReadFile(programFolder + QStringLiteral("tools.bin")), tools);
        EXPECT_EQ(ReadFile(documents + QStringLiteral("/readme.txt")), readme);
    }
}

TEST_F(ForeignArchivesTest, AnArchiveWhoseLocalHeaderDisagreesInstallsNothing) {
    // One byte of the first member's local header is changed while the central directory at the
    // archive's end keeps the true value. The length stays the same, so the page still fits the
    // file.
    struct Fault {
        const char* label;
        qsizetype at;  // in the first local header
        char byte;
    };
    // Offset 30 is the first letter of the name, so "tools.bin" becomes "Tools.bin". Offset 18 is
    // the low byte of the compressed size. Offset 23 is the second byte of the uncompressed size,
    // so 7F there claims at least 32512 bytes.
    for (const Fault& fault : {Fault{"name", 30, 'T'}, Fault{"compressed size", 18, '\x01'},
                               Fault{"uncompressed size", 23, '\x7f'}}) {
        SCOPED_TRACE(fault.label);
        // Published afresh for each fault, so that an archive carries one fault at a time.
        QByteArray archive = publish(Writers().front());
        // If the byte already had this value the patch would change nothing and the test would
        // prove nothing.
        ASSERT_NE(archive[fault.at], fault.byte);
        archive[fault.at] = fault.byte;
        WriteFile(siteFolder() + QStringLiteral("/foreign.zip"), archive);
        QFile::remove(programFolder + QStringLiteral("tools.bin"));

        const ProcessRun run = update();
        EXPECT_EQ(run.exitCode, kExitFailed) << run.errText().toStdString();
        EXPECT_TRUE(run.errText().contains(QStringLiteral("Cannot open the archive")))
            << run.errText().toStdString();
        EXPECT_TRUE(run.errText().contains(QStringLiteral("disagrees with the directory")))
            << run.errText().toStdString();
        // The refusal has to come before anything is written: neither the file nor a line claiming
        // its installation may appear.
        EXPECT_FALSE(QFileInfo::exists(programFolder + QStringLiteral("tools.bin")));
        EXPECT_FALSE(run.errText().contains(QStringLiteral("installed tools.bin")));
    }
}

}  // namespace
}  // namespace corvana::testing
