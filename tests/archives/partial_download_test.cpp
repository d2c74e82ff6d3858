#include "archives/partial_download.h"

#include "archives/part_files.h"
#include "archives/partial_download_device.h"
#include "archives/partial_download_record.h"
#include "core/errors.h"
#include "support/fake_clock.h"
#include "support/non_regular_files.h"
#include "support/temporary_folder.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeClock;
using testing::TemporaryFolder;
using testing::WaitUntil;

const QString kArchive = QStringLiteral("tools.zip");
const QString kUrl = QStringLiteral("http://127.0.0.1/downloads/version6/tools.zip");
const QByteArray kBody = "0123456789";
const QByteArray kETag = "\"v1\"";
const QByteArray kEarlier = "an earlier archive";
constexpr std::int64_t kCap = 1000;

std::span<const unsigned char> Bytes(const QByteArray& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

DownloadResponseHead Whole(const QByteArray& etag = kETag) {
    return {.status = 200, .contentLength = kBody.size(), .etag = etag};
}

DownloadResponseHead Rest(const QByteArray& range, const QByteArray& etag = kETag) {
    return {.status = 206, .contentRange = range, .etag = etag};
}

class PartialDownloadTest : public ::testing::Test {
protected:
    void SetUp() override { folder.write(kArchive, kEarlier); }

    std::unique_ptr<PartialDownload> open(const QString& url = kUrl, std::int64_t cap = kCap) {
        return PartialDownload::Open(folder.path(), kArchive, url, cap, clock);
    }
    // A partial holding the first `count` bytes of the body under kETag, kept as a failed
    // transfer keeps it.
    void keepFirst(qsizetype count, const DownloadResponseHead& head = Whole()) {
        auto partial = open();
        ASSERT_EQ(partial->Begin(head), PartialVerdict::Restart);
        ASSERT_TRUE(partial->Append(Bytes(kBody.first(count))));
        partial->Keep();
    }
    std::int64_t offsetNow() { return open()->offset(); }
    QStringList entries() const {
        return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QString dataPath() const { return folder.filePath(PartialDownloadFileName(kArchive)); }
    QString recordPath() const { return folder.filePath(PartialRecordFileName(kArchive)); }

    TemporaryFolder folder;
    FakeClock clock;
};

TEST(ResumeValidator, TakesAStrongETagElseLastModifiedAndNothingUnsafe) {
    struct Case {
        QByteArray etag;
        QByteArray lastModified;
        QByteArray expected;
    };
    const QByteArray date = "Wed, 01 May 2024 10:00:00 GMT";
    const Case cases[] = {
        {"\"abc\"", date, "\"abc\""},
        {" \"abc\" ", "", "\"abc\""},
        {"", date, date},
        {"W/\"abc\"", date, ""},  // a weak tag promises no bytes: no resume at all
        {"W/\"abc\"", "", ""},
        {"abc", date, ""},  // unquoted
        {"\"a\"b\"", "", ""},
        {"\"a\r\nX-Injected: 1\"", "", ""},
        {"", "Wed\r\nX-Injected: 1", ""},
        {"\"" + QByteArray(300, 'a') + "\"", "", ""},
        {"", QByteArray(100, 'a'), ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResumeValidator(c.etag, c.lastModified), c.expected) << c.etag.toStdString();
    }
}

TEST(PartialDownloadNames, AreTiedToTheArchiveAndNeverTakenForPartFilesOrArchives) {
    EXPECT_EQ(PartialDownloadFileName(QStringLiteral("a.zip")),
              QStringLiteral(".corvana-partial-a.zip.part"));
    EXPECT_EQ(PartialRecordFileName(QStringLiteral("a.zip")),
              QStringLiteral(".corvana-partial-a.zip.rec"));
    const QString longName = QString(250, u'ä') + QStringLiteral(".zip");
    const QString hashed = PartialDownloadFileName(longName);
    EXPECT_LE(QFile::encodeName(hashed).size(), 255);
    EXPECT_NE(hashed, PartialDownloadFileName(QString(250, u'ä') + QStringLiteral("x.zip")));
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("a.zip"), longName}) {
        for (const QString& file : {PartialDownloadFileName(name), PartialRecordFileName(name)}) {
            EXPECT_TRUE(IsPartialDownloadFileName(file));
            EXPECT_FALSE(IsPartFileName(file));
            EXPECT_FALSE(file.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive));
        }
    }
    EXPECT_FALSE(IsPartialDownloadFileName(QStringLiteral(".corvana-abc123.part")));
    EXPECT_FALSE(IsPartialDownloadFileName(QStringLiteral("tools.zip")));
}

TEST_F(PartialDownloadTest, AFreshDownloadReplacesTheArchiveOnlyWhenFinished) {
    auto partial = open();
    EXPECT_EQ(partial->offset(), 0);
    EXPECT_TRUE(partial->rangeHeader().isEmpty());
    EXPECT_TRUE(partial->ifRangeHeader().isEmpty());
    EXPECT_FALSE(partial->Append(Bytes(kBody)));  // no head accepted yet
    ASSERT_EQ(partial->Begin(Whole()), PartialVerdict::Restart);
    ASSERT_TRUE(partial->Append(Bytes(kBody)));
    EXPECT_EQ(folder.read(kArchive), kEarlier);
    partial->Finish();
    EXPECT_EQ(folder.read(kArchive), kBody);
    EXPECT_EQ(entries(), QStringList{kArchive});
}

TEST_F(PartialDownloadTest, KeptBytesResumeAcrossARestartWithRangeAndIfRange) {
    keepFirst(4);
    EXPECT_EQ(folder.read(kArchive), kEarlier);
    EXPECT_EQ(folder.read(PartialDownloadFileName(kArchive)), kBody.first(4));
    auto partial = open();
    EXPECT_EQ(partial->offset(), 4);
    EXPECT_EQ(partial->rangeHeader(), "bytes=4-");
    EXPECT_EQ(partial->ifRangeHeader(), kETag);
    ASSERT_EQ(partial->Begin(Rest("bytes 4-9/10")), PartialVerdict::Append);
    ASSERT_TRUE(partial->Append(Bytes(kBody.sliced(4))));
    partial->Finish();
    EXPECT_EQ(folder.read(kArchive), kBody);
    EXPECT_EQ(entries(), QStringList{kArchive});
}

TEST_F(PartialDownloadTest, TheResponseToAResumeDecidesWhatBecomesOfTheHeldBytes) {
    struct Case {
        const char* what;
        DownloadResponseHead head;
        PartialVerdict verdict;
        std::int64_t heldAfter;      // right after Begin
        std::int64_t offsetNextRun;  // after Keep, at the next Open
    };
    const Case cases[] = {
        {"continues", Rest("bytes 4-9/10"), PartialVerdict::Append, 4, 4},
        {"another start", Rest("bytes 0-9/10"), PartialVerdict::RequestAgain, 0, 0},
        {"not to the end", Rest("bytes 4-8/10"), PartialVerdict::RequestAgain, 0, 0},
        {"unknown total", Rest("bytes 4-9/*"), PartialVerdict::RequestAgain, 0, 0},
        {"malformed", Rest("bytes=4-9/10"), PartialVerdict::RequestAgain, 0, 0},
        {"changed tag", Rest("bytes 4-9/10", "\"v2\""), PartialVerdict::RequestAgain, 0, 0},
        {"weak tag", Rest("bytes 4-9/10", "W/\"v1\""), PartialVerdict::RequestAgain, 0, 0},
        {"no validator", Rest("bytes 4-9/10", ""), PartialVerdict::RequestAgain, 0, 0},
        {"whole again", Whole("\"v2\""), PartialVerdict::Restart, 0, 0},
        {"not satisfiable", {.status = 416}, PartialVerdict::RequestAgain, 0, 0},
        {"not found", {.status = 404}, PartialVerdict::Fail, 4, 4},
        {"server error", {.status = 503}, PartialVerdict::Fail, 4, 4},
        {"no content", {.status = 204}, PartialVerdict::Fail, 4, 4},
        {"past the cap", Rest("bytes 4-1000/1001"), PartialVerdict::Fail, 4, 0},
        {"longer than the cap",
         {.status = 200, .contentLength = 1001, .etag = kETag},
         PartialVerdict::Fail,
         4,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keepFirst(4);
        {
            auto partial = open();
            ASSERT_EQ(partial->offset(), 4);
            EXPECT_EQ(partial->Begin(c.head), c.verdict);
            EXPECT_EQ(partial->held(), c.heldAfter);
            if (c.verdict == PartialVerdict::RequestAgain) {
                EXPECT_TRUE(partial->rangeHeader().isEmpty());  // the request goes again whole
            }
        }
        EXPECT_EQ(offsetNow(), c.offsetNextRun);
        EXPECT_EQ(folder.read(kArchive), kEarlier);
        open()->Drop();
    }
}

TEST_F(PartialDownloadTest, HeldBytesAreOnlyTakenWhenTheirRecordVouchesForThem) {
    struct Case {
        const char* what;
        std::function<void()> change;
        QString url;
        std::int64_t cap;
        std::int64_t offset;
    };
    const auto rewriteRecord = [this](const std::function<void(PartialDownloadRecord&)>& edit) {
        auto record = ReadPartialRecord(recordPath());
        ASSERT_TRUE(record);
        edit(*record);
        WritePartialRecord(recordPath(), *record);
    };
    const Case cases[] = {
        {"as kept", [] {}, kUrl, kCap, 4},
        {"another URL", [] {}, kUrl + QStringLiteral("?x"), kCap, 0},
        {"the cap reached", [] {}, kUrl, 4, 0},
        {"no record", [this] { QFile::remove(recordPath()); }, kUrl, kCap, 0},
        {"a damaged record", [this] { folder.write(PartialRecordFileName(kArchive), "x"); }, kUrl,
         kCap, 0},
        {"another archive's record",
         [&] { rewriteRecord([](auto& r) { r.archiveName = QStringLiteral("other.zip"); }); }, kUrl,
         kCap, 0},
        {"fewer bytes than recorded", [&] { rewriteRecord([](auto& r) { r.bytes = 5; }); }, kUrl,
         kCap, 0},
        {"more bytes than recorded (killed)", [&] { rewriteRecord([](auto& r) { r.bytes = 1; }); },
         kUrl, kCap, 4},
        {"29 days old", [this] { clock.advance(29 * 24 * 3600); }, kUrl, kCap, 4},
        {"31 days old", [this] { clock.advance(31 * 24 * 3600); }, kUrl, kCap, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime start = clock.current;
        keepFirst(4);
        c.change();
        {
            auto partial = PartialDownload::Open(folder.path(), kArchive, c.url, c.cap, clock);
            EXPECT_EQ(partial->offset(), c.offset);
            EXPECT_EQ(QFileInfo(dataPath()).size(), c.offset);
            partial->Drop();
        }
        clock.current = start;
    }
}

// Held bytes whose record is no regular file start again, and the run goes on.
TEST_F(PartialDownloadTest, ARecordThatIsNoRegularFileVouchesForNothingAndNeverBlocks) {
    for (const testing::NonRegularFile& kind : testing::NonRegularFiles()) {
        SCOPED_TRACE(kind.label);
        keepFirst(10);
        QFile::remove(recordPath());
        if (!kind.place(recordPath())) {
            continue;  // a device node needs root
        }
        EXPECT_EQ(ReadPartialRecord(recordPath()), std::nullopt);
        EXPECT_EQ(offsetNow(), 0);
        QFile::remove(recordPath());
        QDir().rmdir(recordPath());
    }
}

TEST_F(PartialDownloadTest, WhatCannotBeResumedIsNotKept) {
    struct Case {
        const char* what;
        DownloadResponseHead head;
        qsizetype received;
        bool kept;
    };
    const Case cases[] = {
        {"strong tag", Whole(), 4, true},
        {"last modified",
         {.status = 200, .lastModified = "Wed, 01 May 2024 10:00:00 GMT"},
         4,
         true},
        {"weak tag only", Whole("W/\"v1\""), 4, false},
        {"no validator", Whole(""), 4, false},
        {"nothing received", Whole(), 0, false},
        {"the whole body, not finished", Whole(), 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto partial = open();
            ASSERT_EQ(partial->Begin(c.head), PartialVerdict::Restart);
            ASSERT_TRUE(partial->Append(Bytes(kBody.first(c.received))));
        }  // going out of scope keeps, as an abort does
        EXPECT_EQ(offsetNow(), c.kept ? c.received : 0);
        if (c.kept) {
            EXPECT_EQ(open()->ifRangeHeader(), c.head.etag.isEmpty() ? c.head.lastModified : kETag);
        }
        open()->Drop();
        EXPECT_EQ(entries(), QStringList{kArchive});
        EXPECT_EQ(folder.read(kArchive), kEarlier);
    }
}

TEST_F(PartialDownloadTest, TheCapEndsThePartialAndAShortBodyIsNeverPutInPlace) {
    {
        auto partial = open(kUrl, 8);
        ASSERT_EQ(partial->Begin({.status = 200, .etag = kETag}), PartialVerdict::Restart);
        EXPECT_TRUE(partial->Append(Bytes(kBody.first(8))));
        EXPECT_FALSE(partial->Append(Bytes(kBody.sliced(8))));
        EXPECT_THROW(partial->Finish(), EInOutError);
    }
    EXPECT_EQ(entries(), QStringList{kArchive});
    {
        auto partial = open();
        ASSERT_EQ(partial->Begin(Whole()), PartialVerdict::Restart);
        ASSERT_TRUE(partial->Append(Bytes(kBody.first(9))));
        EXPECT_THROW(partial->Finish(), EInOutError);  // one byte short of Content-Length
    }
    EXPECT_EQ(entries(), QStringList{kArchive});
    EXPECT_EQ(folder.read(kArchive), kEarlier);
}

TEST_F(PartialDownloadTest, ABodyWithoutALengthIsWholeWhenTheTransferSaysSo) {
    auto partial = open();
    ASSERT_EQ(partial->Begin({.status = 200, .etag = kETag}), PartialVerdict::Restart);
    ASSERT_TRUE(partial->Append(Bytes(kBody)));
    partial->Finish();
    EXPECT_EQ(folder.read(kArchive), kBody);
}

TEST_F(PartialDownloadTest, AnUnaskedRangeIsOnlyTakenWhenItIsTheWholeBody) {
    {
        auto partial = open();
        EXPECT_EQ(partial->Begin(Rest("bytes 2-9/10")), PartialVerdict::Fail);
    }
    auto partial = open();
    ASSERT_EQ(partial->Begin(Rest("bytes 0-9/10")), PartialVerdict::Append);
    ASSERT_TRUE(partial->Append(Bytes(kBody)));
    partial->Finish();
    EXPECT_EQ(folder.read(kArchive), kBody);
}

TEST_F(PartialDownloadTest, TheDeviceTakesTheBodyOnlyAfterAnAcceptedHead) {
    keepFirst(4);
    {
        PartialDownloadDevice device(open());
        EXPECT_EQ(device.write(kBody.sliced(4)), -1);  // no head yet
        EXPECT_FALSE(device.errorString().isEmpty());
        EXPECT_EQ(device.partial().Begin({.status = 404}), PartialVerdict::Fail);
        EXPECT_EQ(device.write("<html>not found</html>"), -1);
    }  // kept as it was
    PartialDownloadDevice device(open());
    ASSERT_EQ(device.partial().offset(), 4);
    ASSERT_EQ(device.partial().Begin(Rest("bytes 4-9/10")), PartialVerdict::Append);
    EXPECT_EQ(device.write(kBody.sliced(4, 3)), 3);
    EXPECT_EQ(device.write(kBody.sliced(7)), 3);
    device.partial().Finish();
    EXPECT_EQ(folder.read(kArchive), kBody);
}

TEST_F(PartialDownloadTest, TheRecordHoldsNoCredentials) {
    const QString withUser = QStringLiteral("http://user:secret@127.0.0.1/downloads/tools.zip");
    {
        auto partial = open(withUser);
        ASSERT_EQ(partial->Begin(Whole()), PartialVerdict::Restart);
        ASSERT_TRUE(partial->Append(Bytes(kBody.first(4))));
    }
    EXPECT_FALSE(folder.read(PartialRecordFileName(kArchive)).contains("secret"));
    EXPECT_EQ(open(withUser)->offset(), 4);
}

TEST_F(PartialDownloadTest, AFinishThatCannotReplaceTheArchiveLeavesNoPartial) {
    ASSERT_TRUE(QFile::remove(folder.filePath(kArchive)));
    ASSERT_TRUE(QDir(folder.path()).mkdir(kArchive));
    {
        auto partial = open();
        ASSERT_EQ(partial->Begin(Whole()), PartialVerdict::Restart);
        ASSERT_TRUE(partial->Append(Bytes(kBody)));
        EXPECT_THROW(partial->Finish(), EFCreateError);
    }
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(QFileInfo(folder.filePath(kArchive)).isDir());
}

TEST_F(PartialDownloadTest, ALiveOneIsNotOpenedTwice) {
    auto first = open();
    EXPECT_EQ(open(), nullptr);
    first.reset();
    EXPECT_NE(open(), nullptr);
}

TEST_F(PartialDownloadTest, WhatAKillLeavesOnDiskResumesFromTheBytesWritten) {
    QByteArray data;
    QByteArray record;
    {
        auto partial = open();
        ASSERT_EQ(partial->Begin(Whole()), PartialVerdict::Restart);
        ASSERT_TRUE(partial->Append(Bytes(kBody.first(6))));
        // What a kill leaves once the writer stored them: the bytes and the record of the head.
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo(dataPath()).size() == 6; }));
        data = folder.read(PartialDownloadFileName(kArchive));
        record = folder.read(PartialRecordFileName(kArchive));
        partial->Drop();
    }
    folder.write(PartialDownloadFileName(kArchive), data);
    folder.write(PartialRecordFileName(kArchive), record);
    auto partial = open();
    EXPECT_EQ(partial->offset(), 6);
    EXPECT_EQ(partial->ifRangeHeader(), kETag);
}

TEST_F(PartialDownloadTest, ALinkOfThePartialsNameIsRemovedAndItsTargetLeftAlone) {
    const QString target = folder.write(QStringLiteral("elsewhere"), "not ours");
    ASSERT_TRUE(QFile::link(target, dataPath()));
    auto partial = open();
    EXPECT_EQ(partial->offset(), 0);
    ASSERT_EQ(partial->Begin(Whole()), PartialVerdict::Restart);
    ASSERT_TRUE(partial->Append(Bytes(kBody)));
    partial->Finish();
    EXPECT_EQ(folder.read(QStringLiteral("elsewhere")), "not ours");
    EXPECT_EQ(folder.read(kArchive), kBody);
}

TEST_F(PartialDownloadTest, NamesThatLeaveTheFolderAreRefused) {
    for (const QString& name : {QString(), QStringLiteral(".."), QStringLiteral("a/b.zip"),
                                QStringLiteral("a\\b.zip"), QStringLiteral("a\nb.zip")}) {
        EXPECT_THROW(PartialDownload::Open(folder.path(), name, kUrl, kCap, clock), EFCreateError);
    }
}

TEST_F(PartialDownloadTest, PartFileCleanUpLeavesPartialsAlone) {
    keepFirst(4);
    RemoveLeftoverPartFiles(folder.path());
    EXPECT_EQ(offsetNow(), 4);
}

TEST_F(PartialDownloadTest, TheSweepRemovesWhatIsOfNoMoreUse) {
    const auto keepFor = [this](const QString& archive) {
        auto partial = PartialDownload::Open(folder.path(), archive, kUrl, kCap, clock);
        ASSERT_EQ(partial->Begin(Whole()), PartialVerdict::Restart);
        ASSERT_TRUE(partial->Append(Bytes(kBody.first(4))));
    };
    const QString old = QStringLiteral("old.zip");
    const QString listed = QStringLiteral("listed.zip");
    const QString unlisted = QStringLiteral("unlisted.zip");
    const QString renamed = QStringLiteral("renamed.zip");
    const QString noRecord = QStringLiteral("norecord.zip");
    const QString orphan = QStringLiteral("orphan.zip");
    keepFor(old);
    clock.advance(31 * 24 * 3600);
    keepFor(listed);
    keepFor(unlisted);
    keepFor(renamed);
    keepFor(noRecord);
    keepFor(orphan);
    QFile::remove(folder.filePath(PartialRecordFileName(noRecord)));
    QFile::remove(folder.filePath(PartialDownloadFileName(orphan)));
    // A record that names another archive than its file does.
    QFile::rename(folder.filePath(PartialDownloadFileName(renamed)),
                  folder.filePath(PartialDownloadFileName(QStringLiteral("Renamed.zip"))));
    QFile::rename(folder.filePath(PartialRecordFileName(renamed)),
                  folder.filePath(PartialRecordFileName(QStringLiteral("Renamed.zip"))));
    const QString live = QStringLiteral("live.zip");
    auto held = PartialDownload::Open(folder.path(), live, kUrl, kCap, clock);
    ASSERT_EQ(held->Begin(Whole()), PartialVerdict::Restart);
    ASSERT_TRUE(held->Append(Bytes(kBody.first(4))));

    SweepPartialDownloads(folder.path(),
                          {old, listed, renamed, noRecord, orphan, QStringLiteral("Renamed.zip")},
                          clock);

    QStringList expected = {kArchive, PartialDownloadFileName(listed),
                            PartialRecordFileName(listed), PartialDownloadFileName(live),
                            PartialRecordFileName(live)};
    expected.sort();
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(folder.read(kArchive), kEarlier);
}

}  // namespace
}  // namespace corvana
