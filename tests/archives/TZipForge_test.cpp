/*
 * Drives TZipForge against archives written to a temporary folder, then compares the files on
 * disk, the recorded events and the returned report with what is expected. The fixture owns the
 * folder, the component and the event log; its handlers answer the overwrite question and let a
 * run go on after a failure, and single tests put their own handlers in their place. Parameterised
 * suites cover kinds of members, damaged members, the outcome of the last member and names that
 * point out of the base folder. Many tests end by listing the files under the root, which also
 * catches temporary files left behind.
 */
#include "archives/TZipForge.h"

#include "archives/part_files.h"
#include "core/errors.h"
#include "support/test_files.h"
#include "support/zip_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvana {
namespace {

using testing::ReadFile;
using testing::WithFlippedDataByte;
using testing::WithZipField;
using testing::WriteFile;
using testing::WriteZip;
using testing::ZipBytes;
using testing::ZipField;
using testing::ZipMember;
using testing::ZipMethod;

// A text of n bytes that deflates well but not to nothing.
QByteArray Content(int n, char seed = 'a') {
    QByteArray bytes;
    bytes.reserve(n);
    for (int i = 0; i < n; ++i) {
        // The offset runs from 0 to 22, so with seed 'a' the bytes lie between 'a' and 'w'. The i
        // / 13 term breaks the 23-byte cycle that i * 7 alone would give: i = 12 gives 84 % 23 =
        // 15, 'p', and i = 13 gives 92 % 23 = 0, 'a'.
        bytes.append(static_cast<char>(seed + (i * 7 + i / 13) % 23));
    }
    return bytes;
}

// Runs the component over a test folder and records its events in order.
class ZipForgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The base folder lies one level below the root, so a file written beside it still shows
        // up in filesUnderRoot().
        ASSERT_TRUE(QDir(root_.path()).mkdir(QStringLiteral("base")));
        base_ = root_.filePath(QStringLiteral("base"));
        zip_.BaseDir = base_;
        // Tests start with folders dropped, so a member lands directly in the base folder under
        // the last part of its name; tests about folders turn this on.
        zip_.Options.CreateDirs = false;
        zip_.OnFileProgress = [this](TZipForge* sender, const QString& name, double progress,
                                     TZFProcessOperation op, TZFProgressPhase phase, bool&) {
            EXPECT_EQ(sender, &zip_);
            // TestFiles reports through this handler too, so a test run is also expected to
            // announce itself as poExtract.
            EXPECT_EQ(op, poExtract);
            // Exactly 0 at the start and 100 in any other phase: a report of progress in between
            // would fail here.
            EXPECT_EQ(progress, phase == ppStart ? 0.0 : 100.0);
            events_ << QStringLiteral("%1 %2").arg(phase == ppStart ? "start" : "end", name);
        };
        zip_.OnConfirmOverwrite = [this](TZipForge*, const QString& source, QString& dest,
                                         bool& confirm) {
            // The answer must arrive preset to true. It is then replaced by confirmAnswer_, which
            // a test sets before it extracts.
            EXPECT_TRUE(confirm);
            events_ << QStringLiteral("confirm %1 %2").arg(source, dest);
            confirm = confirmAnswer_;
        };
        zip_.OnProcessFileFailure = [this](TZipForge*, const QString& name, TZFProcessOperation op,
                                           int native, int, const QString& message,
                                           TZFAction& action) {
            EXPECT_EQ(op, poExtract);
            // The action must arrive as fxaAbort. Answering fxaIgnore lets the run go on to the
            // next member, on which the tests with several members rely, and keeps ExtractFiles
            // from throwing.
            EXPECT_EQ(action, fxaAbort);
            EXPECT_FALSE(message.isEmpty());
            events_ << QStringLiteral("fail %1 %2").arg(name).arg(native);
            messages_ << message;
            action = fxaIgnore;
        };
    }

    // Uses one fixed path, as archiveOf does, so a second call replaces the first archive.
    // filesUnderRoot() leaves out exactly this name; change them together.
    QString archive(const std::vector<ZipMember>& members) {
        const QString path = root_.filePath(QStringLiteral("a.zip"));
        WriteZip(path, members);
        return path;
    }
    QString archiveOf(const QByteArray& bytes) {
        const QString path = root_.filePath(QStringLiteral("a.zip"));
        WriteFile(path, bytes);
        return path;
    }
    // Opens path, extracts the members that mask matches, closes.
    void extract(const QString& path, const QString& mask) {
        zip_.FileName = path;
        zip_.FileMasks = {mask};
        zip_.OpenArchive();
        zip_.ExtractFiles();
        // Not reached when opening or extracting throws, so tests that expect an exception drive
        // the component step by step instead of calling this.
        zip_.CloseArchive();
    }
    // Opens path, extracts the members that mask matches, closes; what the extraction said.
    ExtractionReport reported(const QString& path, const QString& mask) {
        zip_.FileName = path;
        zip_.FileMasks = {mask};
        zip_.OpenArchive();
        ExtractionReport report = zip_.ExtractFiles();
        zip_.CloseArchive();
        return report;
    }
    QString target(const QString& name) const { return base_ + QLatin1Char('/') + name; }
    // Every file below the test's root but the archive, relative to it.
    QStringList filesUnderRoot() const {
        QStringList files;
        // Without QDir::Hidden a leftover such as ".corvana-k1ll9d.part" would go unseen on
        // account of its leading dot. Folders are not listed, so an expected list says nothing
        // about empty ones.
        QDirIterator it(root_.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(root_.path()).relativeFilePath(it.next());
            if (path != QStringLiteral("a.zip")) {
                files << path;
            }
        }
        // A directory is iterated in no fixed order, so expected lists are written sorted by
        // character code: "base/A.DAT" comes before "base/b.dat".
        files.sort();
        return files;
    }

    // Declared before zip_ and so destroyed after it: the component is gone by the time the folder
    // is deleted, even in tests that leave the archive open.
    QTemporaryDir root_;
    QString base_;
    TZipForge zip_;
    QStringList events_;
    QStringList messages_;
    bool confirmAnswer_ = true;
};

// One way of storing a member, with the size of its contents. The label becomes part of the test's
// name, so it must be unique and hold only letters, digits and underscores.
struct MemberKind {
    const char* label;
    ZipMethod method;
    bool zip64;
    int size;
};

class MemberKinds : public ZipForgeTest, public ::testing::WithParamInterface<MemberKind> {};

TEST_P(MemberKinds, AreExtractedWhole) {
    const MemberKind& kind = GetParam();
    const QByteArray data = Content(kind.size);
    extract(archive({{QStringLiteral("x.dat"), data, kind.method, kind.zip64}}),
            QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.dat"))), data);
    EXPECT_EQ(events_, QStringList({"start x.dat", "end x.dat"}));
    // Exactly one file may remain, so a temporary file left beside the result fails the test as
    // well.
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/x.dat"}));
}

// The empty row still has to report 0 and then 100 percent, although there are no bytes to divide
// by. The zip64 rows hold 70000 and 100 bytes, sizes that would not call for 64-bit fields by
// themselves.
INSTANTIATE_TEST_SUITE_P(
    Table, MemberKinds,
    ::testing::Values(MemberKind{"stored", ZipMethod::Stored, false, 1000},
                      MemberKind{"deflated", ZipMethod::Deflated, false, 3'000'000},
                      MemberKind{"empty", ZipMethod::Deflated, false, 0},
                      MemberKind{"zip64", ZipMethod::Deflated, true, 70000},
                      MemberKind{"zip64_stored", ZipMethod::Stored, true, 100}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ZipForgeTest, DropsTheFolderPartWithoutCreateDirsAndKeepsItWith) {
    const QString path = archive({{QStringLiteral("sub/x.dat"), "in sub"}});
    extract(path, QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.dat"))), "in sub");

    zip_.Options.CreateDirs = true;
    // The mask's backslash has to match the forward slash of the member's name. Here the mask
    // gives the whole path, where the first run found the same member by its last part alone.
    extract(path, QStringLiteral("sub\\x.dat"));
    EXPECT_EQ(ReadFile(target(QStringLiteral("sub/x.dat"))), "in sub");
    // The second run adds a file and leaves the first one in place, as the two destinations
    // differ.
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/sub/x.dat", "base/x.dat"}));
}

TEST_F(ZipForgeTest, ExtractsEveryMatchingMemberInArchiveOrder) {
    const QString path = archive({{QStringLiteral("b.dat"), "b"},
                                  {QStringLiteral("skip.txt"), "t"},
                                  {QStringLiteral("sub/"), ""},
                                  {QStringLiteral("sub/A.DAT"), "a"}});
    extract(path, QStringLiteral("*.dat"));
    // Events carry the member's full name from the archive even though its folder is dropped on
    // disk. The mask ignores case, and neither the folder entry "sub/" nor skip.txt raises an
    // event.
    EXPECT_EQ(events_,
              QStringList({"start b.dat", "end b.dat", "start sub/A.DAT", "end sub/A.DAT"}));
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/A.DAT", "base/b.dat"}));
}

TEST_F(ZipForgeTest, PlainAndWildcardMasksFindTheSameMembersInArchiveOrder) {
    zip_.Options.CreateDirs = true;
    const QString path = archive({{QStringLiteral("A.dat"), "1"},
                                  {QStringLiteral("b.dat"), "2"},
                                  {QStringLiteral("sub/"), ""},
                                  {QStringLiteral("sub/a.DAT"), "3"},
                                  {QStringLiteral("sub\\c.dat"), "4"}});
    // A mask without a folder matches the last part of a name in any folder, ignoring case. Masks
    // do not set the order, nor does a member matched twice run twice: "b.dat", "a.dat", "A.DAT"
    // start A.dat, b.dat and sub/a.DAT, once each. The last row shows that a folder entry is not
    // found by its name.
    const struct {
        QStringList masks;
        QStringList started;
    } cases[] = {
        {{"a.dat"}, {"A.dat", "sub/a.DAT"}},
        {{"b.dat", "a.dat", "A.DAT"}, {"A.dat", "b.dat", "sub/a.DAT"}},
        {{"c.dat"}, {"sub\\c.dat"}},
        {{"a.da?"}, {"A.dat", "sub/a.DAT"}},
        {{"sub/a.dat"}, {"sub/a.DAT"}},
        {{"d.dat"}, {}},
        {{"sub"}, {}},
    };
    // The archive is opened once for all the cases, so each ExtractFiles call must go by the masks
    // set just before it and not by those present at opening.
    zip_.FileName = path;
    zip_.OpenArchive();
    for (const auto& c : cases) {
        QStringList started;
        // Takes the place of the fixture's handler and refers to this pass's started list, so it
        // has to be set again in every pass.
        zip_.OnFileProgress = [&](TZipForge*, const QString& name, double, TZFProcessOperation,
                                  TZFProgressPhase phase, bool&) {
            if (phase == ppStart) {
                started << name;
            }
        };
        // Later cases extract members that earlier ones already wrote; this mode replaces them
        // without a question.
        zip_.Options.OverwriteMode = omAlways;
        zip_.FileMasks = c.masks;
        zip_.ExtractFiles();
        EXPECT_EQ(started, c.started) << c.masks.join(u' ').toStdString();
    }
    zip_.CloseArchive();
}

TEST_F(ZipForgeTest, NoMatchingMemberRaisesNoEvent) {
    extract(archive({{QStringLiteral("x.dat"), "x"}}), QStringLiteral("y.dat"));
    zip_.FileName = root_.filePath(QStringLiteral("a.zip"));
    // An empty list of masks selects nothing, not everything. The archive is opened again because
    // extract() has closed it.
    zip_.FileMasks.clear();
    zip_.OpenArchive();
    zip_.ExtractFiles();
    EXPECT_TRUE(events_.isEmpty());
    EXPECT_TRUE(filesUnderRoot().isEmpty());
}

TEST_F(ZipForgeTest, AsksBeforeReplacingAndKeepsTheFileWhenDeclined) {
    WriteFile(target(QStringLiteral("x.dat")), "old");
    const QString path = archive({{QStringLiteral("sub/x.dat"), "new"}});
    confirmAnswer_ = false;
    extract(path, QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.dat"))), "old");
    // The question names the member without its dropped folder, "x.dat", and then the full
    // destination, while start and end keep "sub/x.dat". The end event comes although the old file
    // was kept.
    const QStringList declined = {
        "start sub/x.dat", "confirm x.dat " + target(QStringLiteral("x.dat")), "end sub/x.dat"};
    EXPECT_EQ(events_, declined);

    events_.clear();
    confirmAnswer_ = true;
    extract(path, QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.dat"))), "new");
    // The same list is expected after a yes: the answer decides what becomes of the file, not
    // which events are raised.
    EXPECT_EQ(events_, declined);
}

TEST_F(ZipForgeTest, OverwriteModesAlwaysAndNeverAskNothing) {
    WriteFile(target(QStringLiteral("x.dat")), "old");
    const QString path = archive({{QStringLiteral("x.dat"), "new"}});
    zip_.Options.OverwriteMode = omNever;
    extract(path, QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.dat"))), "old");
    zip_.Options.OverwriteMode = omAlways;
    extract(path, QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.dat"))), "new");
    // The log is not cleared between the two runs, so this covers both modes.
    EXPECT_EQ(events_.filter(QStringLiteral("confirm")).size(), 0);
}

TEST_F(ZipForgeTest, ReplacesReadOnlyFilesUnlessTold) {
    const QString file = target(QStringLiteral("x.dat"));
    WriteFile(file, "old");
    // The mode has no owner write, which makes the file read-only, and has group read, which the
    // last check looks for again after the replacement.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
    const QString path = archive({{QStringLiteral("x.dat"), "new"}});

    zip_.Options.ReplaceReadOnly = false;
    extract(path, QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_EQ(events_.last(), "fail x.dat 19");

    zip_.Options.ReplaceReadOnly = true;
    extract(path, QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(file), "new");
    // The new file takes over the old one's mode, so it ends up read-only again although it has
    // just been written.
    EXPECT_FALSE(QFileInfo(file).permissions() & QFile::WriteOwner);
    EXPECT_TRUE(QFileInfo(file).permissions() & QFile::ReadGroup);
}

TEST_F(ZipForgeTest, AFolderAtTheDestinationIsError19AndTheNextMemberGoesOn) {
    // Only a folder stands in the way here, so no overwrite question is expected before the
    // failure, unlike with an existing file.
    ASSERT_TRUE(QDir(base_).mkdir(QStringLiteral("x.dat")));
    extract(archive({{QStringLiteral("x.dat"), "x"}, {QStringLiteral("sub/y.dat"), "y"}}),
            QStringLiteral("*.dat"));
    // A failed member gets a fail event in place of its end event. The next member still runs
    // because the fixture's handler answers fxaIgnore.
    EXPECT_EQ(events_,
              QStringList({"start x.dat", "fail x.dat 19", "start sub/y.dat", "end sub/y.dat"}));
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/y.dat"}));
}

TEST_F(ZipForgeTest, AMissingBaseFolderIsError19) {
    // This folder is never made, and with CreateDirs off the extraction must not make it either;
    // the member fails after its start event.
    zip_.BaseDir = root_.filePath(QStringLiteral("missing"));
    extract(archive({{QStringLiteral("x.dat"), "x"}}), QStringLiteral("x.dat"));
    EXPECT_EQ(events_, QStringList({"start x.dat", "fail x.dat 19"}));
}

TEST_F(ZipForgeTest, KeepsTheReplacedFilesPermissionsAndTakesTheArchivesExecuteBit) {
    const QString old = target(QStringLiteral("old.sh"));
    WriteFile(old, "old");
    ASSERT_TRUE(QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // new.sh replaces nothing, so its execute bit can only come from the archive. old.sh must keep
    // the mode set above, without group read, which a newly made file would get under the usual
    // umask.
    extract(archive({{QStringLiteral("old.sh"), "1"},
                     {QStringLiteral("new.sh"), "2", ZipMethod::Deflated, false, {}, true}}),
            QStringLiteral("*.sh"));
    EXPECT_TRUE(QFileInfo(old).permissions() & QFile::ExeOwner);
    EXPECT_FALSE(QFileInfo(old).permissions() & QFile::ReadGroup);
    EXPECT_TRUE(QFileInfo(target(QStringLiteral("new.sh"))).permissions() & QFile::ExeOwner);
}

// A damaged or hostile member, made from a good archive of one member "x.dat".
struct Damage {
    const char* label;
    // A function rather than the bytes, so each archive is built inside its own test and not when
    // the table is registered.
    std::function<QByteArray()> archive;
    int nativeError;
    const char* says;  // part of the failure's message
};

// The damage table depends on this size: it states sizes below and above 200'000, and 199'999 is
// the index of the last stored byte.
const QByteArray kGood = Content(200'000);

QByteArray Good(ZipMethod method = ZipMethod::Deflated) {
    return ZipBytes({{QStringLiteral("x.dat"), kGood, method}});
}

class DamagedMembers : public ZipForgeTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedMembers, FailLeavingTheOldFileAndNoTemporaryFile) {
    const QString file = target(QStringLiteral("x.dat"));
    // An older file is put there so that the test can tell whether the component replaces it
    // before the member has been checked to its end.
    WriteFile(file, "the old file");
    extract(archiveOf(GetParam().archive()), QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(file), "the old file");
    // Only the first and last events are fixed, and an end event is ruled out. Whether the
    // overwrite question comes before the failure is left open.
    EXPECT_EQ(events_.first(), "start x.dat");
    EXPECT_EQ(events_.last(), QStringLiteral("fail x.dat %1").arg(GetParam().nativeError));
    EXPECT_TRUE(events_.filter(QStringLiteral("end ")).isEmpty());
    // Has to stop the test when it fails, as messages_[0] is read next.
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains(QString::fromUtf8(GetParam().says)))
        << messages_[0].toStdString();
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/x.dat"}));
}

// Every row leads to a failure of the member and not of the whole archive, which must still open.
// The true size is 200'000 bytes, so a stated 1000 is passed while inflating and a stated 300'000
// is never reached; both end in the same error. The flipped bytes leave the recorded CRC as it
// was, so the data no longer agrees with it.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedMembers,
    ::testing::Values(
        Damage{"crc_deflated", [] { return WithZipField(Good(), 0, ZipField::Crc, 0x12345678); },
               zfeDamaged, "damaged (CRC error)"},
        Damage{"crc_stored",
               [] { return WithZipField(Good(ZipMethod::Stored), 0, ZipField::Crc, 1); },
               zfeDamaged, "damaged (CRC error)"},
        Damage{"flipped_deflate_data", [] { return WithFlippedDataByte(Good(), 0, 100); },
               zfeDamaged, "damaged (CRC error)"},
        Damage{"flipped_stored_data",
               [] { return WithFlippedDataByte(Good(ZipMethod::Stored), 0, 199'999); }, zfeDamaged,
               "damaged (CRC error)"},
        Damage{"inflates_past_stated_size",
               [] { return WithZipField(Good(), 0, ZipField::UncompressedSize, 1000); },
               zfeWrongSize, "stated"},
        Damage{"shorter_than_stated",
               [] { return WithZipField(Good(), 0, ZipField::UncompressedSize, 300'000); },
               zfeWrongSize, "stated"},
        Damage{
            "stored_longer_than_stated",
            [] { return WithZipField(Good(ZipMethod::Stored), 0, ZipField::UncompressedSize, 10); },
            zfeWrongSize, "stated"},
        Damage{"encrypted",
               [] {
                   // This member is encrypted when the archive is made, while the next row only
                   // sets bit 0 of the flags over plain data. Both must end in the same error, so
                   // the flag alone is enough to refuse a member.
                   return ZipBytes({{QStringLiteral("x.dat"), kGood, ZipMethod::Deflated, false,
                                     QStringLiteral("secret")}});
               },
               zfeEncrypted, "encrypted"},
        Damage{"encrypted_flag", [] { return WithZipField(Good(), 0, ZipField::Flags, 1); },
               zfeEncrypted, "encrypted"},
        Damage{"bzip2",
               [] {
                   // Nothing is patched here, unlike in the row below: the member is refused for
                   // its method alone, which the zip format numbers 12.
                   return ZipBytes({{QStringLiteral("x.dat"), kGood, ZipMethod::Bzip2}});
               },
               zfeUnsupported, "method 12 is not supported"},
        Damage{"unknown_method", [] { return WithZipField(Good(), 0, ZipField::Method, 77); },
               zfeUnsupported, "method 77 is not supported"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ZipForgeTest, AFailureWithoutHandlerRaisesAndLeavesTheOldFile) {
    zip_.OnProcessFileFailure = nullptr;
    WriteFile(target(QStringLiteral("x.dat")), "old");
    zip_.FileName = archiveOf(WithZipField(Good(), 0, ZipField::Crc, 7));
    zip_.FileMasks = {QStringLiteral("x.dat")};
    zip_.OpenArchive();
    // With no handler to answer fxaIgnore, the failure leaves ExtractFiles as an exception. The
    // checks below hold it to the same promise as a handled failure: old file kept, no temporary
    // file left.
    EXPECT_THROW(zip_.ExtractFiles(), EZipError);
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.dat"))), "old");
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/x.dat"}));
}

TEST_F(ZipForgeTest, ArchivesThatCannotBeOpenedRaise) {
    const QByteArray good = ZipBytes({{QStringLiteral("x.dat"), kGood}});
    const qsizetype central = testing::CentralDirectoryOffset(good);
    // In order: no bytes, no zip structure, a cut inside the central directory, an end record
    // short of its last 5 bytes, and the member data with no directory after it. The end record
    // takes at least 22 bytes, so cutting 5 leaves it incomplete.
    const std::vector<QByteArray> broken = {
        {},
        "not an archive at all",
        good.left(central + 10),  // cut inside the central directory
        good.left(good.size() - 5),
        good.left(central),
    };
    for (const QByteArray& bytes : broken) {
        zip_.FileName = archiveOf(bytes);
        EXPECT_THROW(zip_.OpenArchive(), EZipError) << bytes.size();
    }
    zip_.FileName = root_.filePath(QStringLiteral("missing.zip"));
    try {
        zip_.OpenArchive();
        ADD_FAILURE() << "no error";
    } catch (const EZipError& error) {
        // The message has to name the file, so that a user can tell which archive is meant.
        EXPECT_TRUE(error.message().contains(QStringLiteral("missing.zip")));
    }
    // After a failed opening there is no archive to work on, so extracting must throw too instead
    // of finding nothing to do.
    EXPECT_THROW(zip_.ExtractFiles(), EZipError);
}

TEST_F(ZipForgeTest, TheVerifyHookSeesEveryByteAndCanRefuse) {
    const QByteArray data = Content(1'000'000);
    const QString file = target(QStringLiteral("x.dat"));
    WriteFile(file, "old");
    quint64 sum = 0;
    quint64 seen = 0;
    zip_.OnFileProgress = [&](TZipForge*, const QString&, double, TZFProcessOperation,
                              TZFProgressPhase phase, bool&) {
        // The counters start afresh with each member, as the test extracts twice and compares the
        // totals of a single run.
        if (phase == ppStart) {
            sum = seen = 0;
        }
    };
    zip_.OnMemberData = [&](TZipForge*, std::span<const unsigned char> chunk) {
        for (unsigned char byte : chunk) {
            sum += byte;
        }
        seen += chunk.size();
    };
    quint64 expectedSum = 0;
    for (char byte : data) {
        expectedSum += static_cast<unsigned char>(byte);
    }
    std::optional<QString> refusal = QStringLiteral("the byte sum differs");
    // Called after the last chunk and before the old file is replaced: the counts are already
    // complete while the destination still reads "old". The handler returns refusal as it stands
    // at the time of the call, so resetting that variable below turns the second run into an
    // acceptance.
    zip_.OnVerifyMember = [&](TZipForge*, const QString& name, const QString& dest, quint64 size) {
        EXPECT_EQ(name, QStringLiteral("x.dat"));
        EXPECT_EQ(dest, file);
        EXPECT_EQ(size, static_cast<quint64>(data.size()));
        EXPECT_EQ(seen, size);
        EXPECT_EQ(sum, expectedSum);
        EXPECT_EQ(ReadFile(file), "old");
        return refusal;
    };
    const QString path = archive({{QStringLiteral("x.dat"), data}});
    extract(path, QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(file), "old");
    // The refusal ends like any other failure, with its own error code, and the text returned by
    // the hook becomes the failure's message unchanged.
    EXPECT_EQ(events_.last(), QStringLiteral("fail x.dat %1").arg(zfeRejected));
    EXPECT_EQ(messages_, QStringList({*refusal}));
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/x.dat"}));

    refusal.reset();
    extract(path, QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(file), data);
}

TEST_F(ZipForgeTest, AStatedSizeRefusedWritesNothingAndTheNextMemberGoesOn) {
    const QByteArray big = Content(2'000'000);
    WriteFile(target(QStringLiteral("big.dat")), "old");
    QStringList checked;
    zip_.OnCheckStatedSize = [&](TZipForge*, const QString& name, const QString& dest,
                                 quint64 size) {
        checked << QStringLiteral("%1 %2").arg(name).arg(size);
        EXPECT_EQ(dest, target(name));
        // A text refuses the member and nullopt lets it pass: 2000000 is over 1000 and is refused,
        // 5 is not.
        return size > 1000 ? std::optional<QString>(QStringLiteral("too big")) : std::nullopt;
    };
    quint64 written = 0;
    zip_.OnMemberData = [&](TZipForge*, std::span<const unsigned char> chunk) {
        written += chunk.size();
    };
    extract(archive({{QStringLiteral("big.dat"), big}, {QStringLiteral("small.dat"), "small"}}),
            QStringLiteral("*"));
    EXPECT_EQ(checked, QStringList({"big.dat 2000000", "small.dat 5"}));
    // Only the 5 bytes of "small" passed the data hook, so big.dat was refused before any of its
    // contents were delivered.
    EXPECT_EQ(written, 5u);
    // The size is checked after the overwrite question, so big.dat is confirmed first and refused
    // next. small.dat has no older file and brings no question.
    EXPECT_EQ(events_,
              QStringList({"start big.dat", "confirm big.dat " + target(QStringLiteral("big.dat")),
                           QStringLiteral("fail big.dat %1").arg(zfeRejected), "start small.dat",
                           "end small.dat"}));
    EXPECT_EQ(messages_, QStringList({"too big"}));
    EXPECT_EQ(ReadFile(target(QStringLiteral("big.dat"))), "old");
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/big.dat", "base/small.dat"}));
}

TEST_F(ZipForgeTest, LeftoverTemporaryFilesAreRemovedAndNeverBlock) {
    // Stands for what a killed run leaves behind. It has nothing to do with the archive extracted
    // here, yet that extraction must clear it away.
    const QString leftover = target(QStringLiteral(".corvana-k1ll9d.part"));
    WriteFile(leftover, "cut by a kill");
    WriteFile(target(QStringLiteral("x.dat")), "old");
    extract(archive({{QStringLiteral("x.dat"), "new"}}), QStringLiteral("x.dat"));
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.dat"))), "new");
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/x.dat"}));
}

TEST_F(ZipForgeTest, CancelEndsTheRunBeforeTheMember) {
    zip_.OnFileProgress = [this](TZipForge*, const QString& name, double, TZFProcessOperation,
                                 TZFProgressPhase phase, bool& cancel) {
        events_ << name;
        // Set at the start of b.dat only; every other call clears it.
        cancel = phase == ppStart && name == QStringLiteral("b.dat");
    };
    extract(archive({{QStringLiteral("a.dat"), "a"},
                     {QStringLiteral("b.dat"), "b"},
                     {QStringLiteral("c.dat"), "c"}}),
            QStringLiteral("*"));
    // a.dat appears twice, for its start and its end. b.dat has only its start, because a
    // cancelled member gets no end event, and c.dat is not begun.
    EXPECT_EQ(events_, QStringList({"a.dat", "a.dat", "b.dat"}));
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/a.dat"}));
}

// One line per member of a report: name, outcome, native error, why.
QStringList Lines(const ExtractionReport& report) {
    QStringList lines;
    for (const MemberResult& member : report.members) {
        const char* outcome = member.outcome == MemberOutcome::Installed ? "installed"
                              : member.outcome == MemberOutcome::Skipped ? "skipped"
                                                                         : "refused";
        // An installed member has no reason, so its line ends in a blank, as in "a.dat installed 0
        // "; expected lines must keep that blank.
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(member.name, QLatin1String(outcome))
                     .arg(member.nativeError)
                     .arg(member.why);
    }
    return lines;
}

TEST_F(ZipForgeTest, TheReportSaysHowEachMemberEndedAndWhy) {
    WriteFile(target(QStringLiteral("b.dat")), "old");
    ASSERT_TRUE(QDir(base_).mkdir(QStringLiteral("c.dat")));
    // Declining gives the second of three outcomes: a.dat is new and is installed, b.dat exists
    // and is skipped, c.dat has a folder in its way and is refused.
    confirmAnswer_ = false;
    const ExtractionReport report = reported(archive({{QStringLiteral("a.dat"), "a"},
                                                      {QStringLiteral("b.dat"), "b"},
                                                      {QStringLiteral("c.dat"), "c"}}),
                                             QStringLiteral("*.dat"));
    ASSERT_EQ(messages_.size(), 1);
    // The reason reported for the refused member has to be the very message its failure handler
    // received.
    EXPECT_EQ(Lines(report),
              QStringList({"a.dat installed 0 ", "b.dat skipped 0 the overwrite was declined",
                           "c.dat refused 19 " + messages_[0]}));
    EXPECT_FALSE(report.cancelled);
    EXPECT_TRUE(report.anyRefused());
    EXPECT_FALSE(report.lastSucceeded()) << "the last member was refused";
    EXPECT_EQ(ReadFile(target(QStringLiteral("a.dat"))), "a");
    EXPECT_EQ(ReadFile(target(QStringLiteral("b.dat"))), "old");
}

struct LastCase {
    const char* label;
    const char* mask;
    bool lastSucceeded;
    bool anyRefused;
};

class LastMembers : public ZipForgeTest, public ::testing::WithParamInterface<LastCase> {};

// x.dat is written, y.dat exists and is declined, z.dat has a folder in its way.
TEST_P(LastMembers, DecideWhetherTheExtractionSucceeded) {
    WriteFile(target(QStringLiteral("y.dat")), "old");
    ASSERT_TRUE(QDir(base_).mkdir(QStringLiteral("z.dat")));
    confirmAnswer_ = false;
    // The order of the members matters to the "*.dat" row: the refused z.dat comes first and the
    // declined y.dat last, so the run counts as a success although anyRefused() is true.
    const ExtractionReport report = reported(archive({{QStringLiteral("z.dat"), "z"},
                                                      {QStringLiteral("x.dat"), "x"},
                                                      {QStringLiteral("y.dat"), "y"}}),
                                             QString::fromUtf8(GetParam().mask));
    EXPECT_EQ(report.lastSucceeded(), GetParam().lastSucceeded);
    EXPECT_EQ(report.anyRefused(), GetParam().anyRefused);
}

// A declined overwrite counts as a success, since the file is there. When no member matched,
// lastSucceeded() is false although nothing was refused, so callers must not take false to mean a
// failed member.
INSTANTIATE_TEST_SUITE_P(Table, LastMembers,
                         ::testing::Values(LastCase{"written", "x.dat", true, false},
                                           LastCase{"declined", "y.dat", true, false},
                                           LastCase{"refused", "z.dat", false, true},
                                           LastCase{"refused_before_the_last", "*.dat", true, true},
                                           LastCase{"none_matched", "w.dat", false, false}),
                         [](const ::testing::TestParamInfo<LastCase>& info) {
                             return info.param.label;
                         });

TEST_F(ZipForgeTest, AFileNeverOverwrittenIsReportedSkipped) {
    WriteFile(target(QStringLiteral("x.dat")), "old");
    zip_.Options.OverwriteMode = omNever;
    const ExtractionReport report =
        reported(archive({{QStringLiteral("x.dat"), "new"}}), QStringLiteral("x.dat"));
    // Skipped without a question, with a reason of its own that tells this case from a declined
    // overwrite.
    EXPECT_EQ(Lines(report), QStringList{"x.dat skipped 0 existing files are never overwritten"});
    EXPECT_TRUE(report.lastSucceeded());
}

TEST_F(ZipForgeTest, ACancelledRunReportsTheMembersBeforeIt) {
    zip_.OnFileProgress = [](TZipForge*, const QString& name, double, TZFProcessOperation,
                             TZFProgressPhase phase, bool& cancel) {
        cancel = phase == ppStart && name == QStringLiteral("b.dat");
    };
    const ExtractionReport report =
        reported(archive({{QStringLiteral("a.dat"), "a"}, {QStringLiteral("b.dat"), "b"}}),
                 QStringLiteral("*"));
    EXPECT_TRUE(report.cancelled);
    // b.dat was cancelled at its start and is left out of the list; only the cancelled flag tells
    // this report from that of an archive with a single matching member.
    EXPECT_EQ(Lines(report), QStringList{"a.dat installed 0 "});
}

TEST_F(ZipForgeTest, TestingReportsEachMemberAsExtractingWould) {
    zip_.FileMasks = {QStringLiteral("x.dat")};
    zip_.FileName = archiveOf(Good());
    zip_.OpenArchive();
    // A member that passes a test run is reported as installed too, although no file is written.
    EXPECT_EQ(Lines(zip_.TestFiles()), QStringList{"x.dat installed 0 "});
    zip_.FileName = archiveOf(WithZipField(Good(), 0, ZipField::Crc, 0x12345678));
    // Opened again without CloseArchive in between, so OpenArchive has to let go of the first
    // archive and read the new bytes at the same path.
    zip_.OpenArchive();
    const ExtractionReport damaged = zip_.TestFiles();
    ASSERT_EQ(damaged.members.size(), 1u);
    EXPECT_EQ(damaged.members[0].outcome, MemberOutcome::Refused);
    EXPECT_EQ(damaged.members[0].nativeError, zfeDamaged);
    // value(0) gives an empty string when no message was recorded, so a missing failure event
    // shows up as a mismatch and not as an index out of range.
    EXPECT_EQ(damaged.members[0].why, messages_.value(0));
    EXPECT_FALSE(damaged.lastSucceeded());
}

TEST_F(ZipForgeTest, ThousandsOfMembersWithZip64CountsWork) {
    std::vector<ZipMember> members;
    // The count in the classic end record has 16 bits and ends at 65'535, so 70'000 members need
    // the zip64 one.
    for (int i = 0; i < 70'000; ++i) {
        members.push_back(
            {QStringLiteral("m%1.dat").arg(i), QByteArray::number(i), ZipMethod::Stored});
    }
    // The last member is asked for, in the other case, so the directory has to be read to its end
    // for the mask to match.
    extract(archive(members), QStringLiteral("M69999.DAT"));
    EXPECT_EQ(ReadFile(target(QStringLiteral("m69999.dat"))), "69999");
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/m69999.dat"}));
}

TEST_F(ZipForgeTest, MembersSharingDataRefuseTheArchive) {
    // Member "a.dat" holds "b.dat" whole: a bomb of such members would grow the work with
    // their count times the archive's size.
    zip_.FileName = archiveOf(testing::OverlappingMembersArchive(100'000));
    try {
        // The overlap has to be found while opening, before any member is started, which is why no
        // event and no file may exist afterwards.
        zip_.OpenArchive();
        ADD_FAILURE() << "opened";
    } catch (const EZipError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("members overlap")))
            << error.message().toStdString();
    }
    EXPECT_THROW(zip_.ExtractFiles(), EZipError);
    EXPECT_TRUE(events_.isEmpty());
    EXPECT_TRUE(filesUnderRoot().isEmpty());
}

TEST_F(ZipForgeTest, TestingReadsAndChecksTheMembersWithoutWritingAnything) {
    QByteArray seen;
    zip_.OnMemberData = [&](TZipForge*, std::span<const unsigned char> chunk) {
        seen.append(reinterpret_cast<const char*>(chunk.data()),
                    static_cast<qsizetype>(chunk.size()));
    };
    WriteFile(target(QStringLiteral("x.dat")), "the old file");
    zip_.FileName = archiveOf(Good());
    zip_.FileMasks = {QStringLiteral("x.dat")};
    zip_.OpenArchive();
    zip_.TestFiles();
    // The hook has to deliver the inflated bytes complete and in order. This is compared before
    // the second run, which would append to the same array.
    EXPECT_EQ(seen, kGood);
    // No overwrite question is raised although x.dat exists, because a test run replaces nothing.
    EXPECT_EQ(events_, QStringList({"start x.dat", "end x.dat"}));

    events_.clear();
    zip_.FileName = archiveOf(WithZipField(Good(), 0, ZipField::Crc, 0x12345678));
    zip_.OpenArchive();
    zip_.TestFiles();
    EXPECT_EQ(events_,
              QStringList({"start x.dat", QStringLiteral("fail x.dat %1").arg(zfeDamaged)}));
    EXPECT_EQ(ReadFile(target(QStringLiteral("x.dat"))), "the old file");
    EXPECT_EQ(filesUnderRoot(), QStringList({"base/x.dat"}));
}

class HostileNames : public ZipForgeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileNames, NeverWriteOutsideTheBaseFolder) {
    const QString name = QString::fromUtf8(GetParam());
    const QString path = archive({{name, "payload"}});
    // Both settings are tried because they form the destination differently: from the last part of
    // the name alone, or from its whole path.
    for (bool createDirs : {false, true}) {
        zip_.Options.CreateDirs = createDirs;
        extract(path, QStringLiteral("*"));
        // An empty list passes too: a name may be refused outright or be brought inside the base
        // folder, as long as nothing lands beside it.
        for (const QString& file : filesUnderRoot()) {
            EXPECT_TRUE(file.startsWith(QStringLiteral("base/"))) << file.toStdString();
        }
    }
    // An absolute name would lead out of the test's root, where filesUnderRoot() cannot see it.
    // The contents are compared as well, so an unrelated file of that name does not fail the test.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.dat")) &&
                 ReadFile(QStringLiteral("/tmp/evil.dat")) == "payload");
}

// The names mix both separators, absolute paths and drive letters. ".." and "sub/.." have a parent
// reference as their last part, so dropping the folders does not turn them into usable file names.
INSTANTIATE_TEST_SUITE_P(Table, HostileNames,
                         ::testing::Values("../evil.dat", "../../evil.dat", "..\\evil.dat",
                                           "sub/../../evil.dat", "sub\\..\\..\\evil.dat",
                                           "/tmp/evil.dat", "\\tmp\\evil.dat", "C:\\evil.dat",
                                           "C:..\\evil.dat", "..", "sub/..", "./../evil.dat",
                                           "base/../../evil.dat"));

}  // namespace
}  // namespace corvana
