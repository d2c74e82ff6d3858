// The resume and member-range units against a server that serves ranges: Debian's nginx on
// 127.0.0.1, its ETag and If-Range as they are, requests as the download run sends them.
#include "archives/TZipForge.h"
#include "archives/member_range_assembler.h"
#include "archives/member_ranges.h"
#include "archives/partial_download.h"
#include "archives/zip_central_directory.h"
#include "archives/zip_records.h"
#include "support/fake_clock.h"
#include "support/nginx_runner.h"
#include "support/temporary_folder.h"
#include "support/zip_fixtures.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeClock;
using testing::NginxRunner;
using testing::TemporaryFolder;
using testing::ZipMember;
using testing::ZipMethod;

// Holds what a test needs from a finished reply, copied out before the reply is given up for
// deletion, so a head can still be compared after later requests have run.
struct Fetched {
    DownloadResponseHead head;
    QByteArray body;
};

// One GET with the given Range and If-Range (none when empty), waited for.
Fetched Get(QNetworkAccessManager& manager, const QString& url, const QByteArray& range = {},
            const QByteArray& ifRange = {}) {
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty()) {
        request.setRawHeader("Range", range);
    }
    if (!ifRange.isEmpty()) {
        request.setRawHeader("If-Range", ifRange);
    }
    // The manager works asynchronously, so a local event loop turns the request into a blocking
    // call. The signal is connected before exec() so that the loop is there to be ended when the
    // reply finishes.
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched fetched;
    // Without an HTTP answer the attribute is an invalid QVariant and toInt() gives 0, so a failed
    // connection shows up as status 0 in the assertions rather than as an error here.
    fetched.head.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.head.contentRange = reply->rawHeader("Content-Range");
    // A missing length becomes -1, which keeps it apart from a body that is really 0 bytes long.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    fetched.head.contentLength = length.isValid() ? length.toLongLong() : -1;
    fetched.head.etag = reply->rawHeader("ETag");
    fetched.head.lastModified = reply->rawHeader("Last-Modified");
    fetched.body = reply->readAll();
    reply->deleteLater();
    return fetched;
}

// Gives the same bytes for the same seed, from a linear congruential generator whose quint32
// arithmetic wraps on purpose; seed 0 starts at state 3. Only the top 8 bits of each state are
// used, because the low bits of such a generator repeat after short periods. Deflate gains next to
// nothing on the result, so a member takes about 100,000 bytes in the archive with either method,
// and the byte counts in the tests stay meaningful.
QByteArray Incompressible(int seed, qsizetype size) {
    QByteArray data(size, '\0');
    quint32 state = static_cast<quint32>(seed) * 2654435761u + 3;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// Serves one archive of 20 members, even ones deflated and odd ones stored, about 2,000,000 bytes
// in all. The archive must be on disk before the requests start, and it is read back so that the
// tests can compare sizes with what the server really holds.
class RangesAgainstNginx : public ::testing::Test {
protected:
    void SetUp() override {
        // Requests go straight to the loopback server, whatever proxy the machine is set up with.
        manager.setProxy(QNetworkProxy::NoProxy);
        for (int i = 0; i < 20; ++i) {
            members.push_back({.name = QStringLiteral("m%1.dat").arg(i),
                               .data = Incompressible(i, 100000),
                               .method = i % 2 ? ZipMethod::Stored : ZipMethod::Deflated});
        }
        testing::WriteZip(served.filePath(QStringLiteral("tools.zip")), members);
        archive = served.read(QStringLiteral("tools.zip"));
        QString why;
        ASSERT_TRUE(nginx.start(&why)) << why.toStdString();
        url = nginx.url(QStringLiteral("/tools.zip"));
        downloads.write(QStringLiteral("tools.zip"), "an earlier archive");
    }

    TemporaryFolder served;
    TemporaryFolder downloads;
    // Declared after served because its initializer takes that folder's path; for the same reason
    // it is destroyed before the folder.
    NginxRunner nginx{served.path()};
    QNetworkAccessManager manager;
    std::vector<ZipMember> members;
    QByteArray archive;
    QString url;
    FakeClock clock;
};

TEST_F(RangesAgainstNginx, FetchesOnlyTheMarkedMembersAndWritesAnArchiveOfThem) {
    std::uint64_t received = 0;
    // The end of the archive comes first because the directory lies there; the answer's head also
    // supplies the total size and the validator for the later requests.
    const Fetched first = Get(manager, url, SuffixRangeValue(kZipTailRequest));
    received += static_cast<std::uint64_t>(first.body.size());
    const std::optional<ArchiveTail> tail = TailOfResponse(first.head);
    ASSERT_TRUE(tail) << first.head.status;
    ASSERT_EQ(tail->archiveSize, static_cast<std::uint64_t>(archive.size()));
    QByteArray tailBytes = first.body;
    std::uint64_t tailStart = tail->first;
    CentralDirectoryRead read;
    // Each round fetches the bytes from needFrom up to where the held tail begins and puts them in
    // front, so tailBytes stays one unbroken run to the archive's end. With a tail held from
    // 1,900,000 and a need from 1,850,000, the 50,000 bytes between are asked for. If four rounds
    // are not enough, the outcome check after the loop fails.
    for (int round = 0; round < 4; ++round) {
        read = ReadCentralDirectory(zip::Bytes(tailBytes), tail->archiveSize);
        if (read.outcome != CentralDirectoryRead::Outcome::NeedMore) {
            break;
        }
        const ByteRange more{read.needFrom, tailStart};
        const Fetched earlier = Get(manager, url, RangeValue(more), tail->validator);
        ASSERT_TRUE(IsRangeOfSameArchive(earlier.head, more, *tail));
        tailBytes.prepend(earlier.body);
        tailStart = read.needFrom;
        received += static_cast<std::uint64_t>(earlier.body.size());
    }
    ASSERT_EQ(read.outcome, CentralDirectoryRead::Outcome::Read) << read.error.toStdString();

    const QStringList rows = {"m3.dat", "m4.dat", "m11.dat"};
    // The third argument is 64 << 10 = 65,536 bytes. m3 and m4 are neighbours, while six members
    // of about 100,000 bytes lie between m4 and m11, hence two ranges.
    const std::optional<MemberRangePlan> plan =
        PlanMemberRanges(read.directory, rows, std::uint64_t{64} << 10);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->ranges.size(), 2u);  // m3 and m4 joined
    MemberRangeAssembler assembler(downloads.filePath(QStringLiteral("tools.zip")), read.directory,
                                   *plan);
    for (std::size_t r = 0; r < plan->ranges.size(); ++r) {
        const Fetched piece = Get(manager, url, RangeValue(plan->ranges[r]), tail->validator);
        ASSERT_TRUE(IsRangeOfSameArchive(piece.head, plan->ranges[r], *tail));
        assembler.Feed(r, zip::Bytes(piece.body));
        received += static_cast<std::uint64_t>(piece.body.size());
    }
    // Every range has been fed by now, yet the old file must still be in place: only Finish()
    // replaces it.
    EXPECT_EQ(downloads.read(QStringLiteral("tools.zip")), "an earlier archive");
    assembler.Finish();
    // Of about 2,000,000 bytes the limit is about 400,000. The three members take some 300,000,
    // which leaves the rest for the tail and directory requests.
    EXPECT_LT(received, static_cast<std::uint64_t>(archive.size()) * 2 / 10);

    TemporaryFolder out;
    TZipForge zip;
    zip.FileName = downloads.filePath(QStringLiteral("tools.zip"));
    zip.BaseDir = out.path();
    zip.FileMasks = rows;
    zip.OpenArchive();
    zip.ExtractFiles();
    for (const int i : {3, 4, 11}) {
        EXPECT_EQ(out.read(QStringLiteral("m%1.dat").arg(i)),
                  members[static_cast<std::size_t>(i)].data);
    }
}

TEST_F(RangesAgainstNginx, AChangedArchiveBetweenTheTailAndTheMembersIsNoRangeOfIt) {
    const Fetched first = Get(manager, url, SuffixRangeValue(kZipTailRequest));
    const std::optional<ArchiveTail> tail = TailOfResponse(first.head);
    ASSERT_TRUE(tail);
    // Republished: nginx's ETag follows the file's time and size.
    members[0].data = Incompressible(99, 150000);
    testing::WriteZip(served.filePath(QStringLiteral("tools.zip")), members);
    const ByteRange asked{0, 1000};
    const Fetched piece = Get(manager, url, RangeValue(asked), tail->validator);
    EXPECT_EQ(piece.head.status, 200);  // If-Range failed: the whole new archive
    EXPECT_FALSE(IsRangeOfSameArchive(piece.head, asked, *tail));
}

TEST_F(RangesAgainstNginx, ACutDownloadResumesWithTheRestOnlyAndAChangedOneStartsOver) {
    const qsizetype cut = archive.size() * 9 / 10;
    {
        auto partial = PartialDownload::Open(downloads.path(), QStringLiteral("tools.zip"), url,
                                             2 * archive.size(), clock);
        const Fetched whole = Get(manager, url, partial->rangeHeader(), partial->ifRangeHeader());
        // Restart is also the verdict for a first download, where nothing is held yet.
        ASSERT_EQ(partial->Begin(whole.head), PartialVerdict::Restart);
        ASSERT_TRUE(partial->Append(zip::Bytes(whole.body.first(cut))));
        // The partial object goes away with this block, so the next Open() has to find the bytes
        // and the validator in the folder.
        partial->Keep();  // the line dropped at 90%
    }
    {
        auto partial = PartialDownload::Open(downloads.path(), QStringLiteral("tools.zip"), url,
                                             2 * archive.size(), clock);
        ASSERT_EQ(partial->offset(), cut);
        const Fetched rest = Get(manager, url, partial->rangeHeader(), partial->ifRangeHeader());
        EXPECT_EQ(rest.body.size(), archive.size() - cut);
        ASSERT_EQ(partial->Begin(rest.head), PartialVerdict::Append);
        ASSERT_TRUE(partial->Append(zip::Bytes(rest.body.first(100))));
        partial->Keep();  // cut again
    }
    EXPECT_EQ(downloads.read(QStringLiteral("tools.zip")), "an earlier archive");

    members[0].data = Incompressible(98, 150000);
    testing::WriteZip(served.filePath(QStringLiteral("tools.zip")), members);
    const QByteArray republished = served.read(QStringLiteral("tools.zip"));
    // The kept offset, about 1,800,000, still lies inside the larger new archive, so the range
    // alone could be served. It is If-Range that makes the server send the whole file, and Restart
    // must drop the cut + 100 old bytes, or the final comparison would fail.
    auto partial = PartialDownload::Open(downloads.path(), QStringLiteral("tools.zip"), url,
                                         2 * archive.size(), clock);
    ASSERT_EQ(partial->offset(), cut + 100);
    const Fetched again = Get(manager, url, partial->rangeHeader(), partial->ifRangeHeader());
    ASSERT_EQ(partial->Begin(again.head), PartialVerdict::Restart);
    ASSERT_TRUE(partial->Append(zip::Bytes(again.body)));
    partial->Finish();
    EXPECT_EQ(downloads.read(QStringLiteral("tools.zip")), republished);
}

}  // namespace
}  // namespace corvana
