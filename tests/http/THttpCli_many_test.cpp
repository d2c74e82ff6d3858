// Thousands of transfers from one process within its open-file limit.
#include "http/THttpCli.h"

#include "http/http_recorder.h"
#include "http/http_transport.h"
#include "support/http_test_server.h"
#include "support/soft_open_file_limit.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace corvana {
namespace {

using testing::GetToTheEnd;
using testing::HttpTestServer;
using testing::Recorder;
using testing::SoftOpenFileLimit;
using testing::WaitUntil;
using namespace std::chrono_literals;

// The descriptor number the next open would get.
rlim_t LowestFreeDescriptor() {
    // dup takes the lowest unused number, and closing it at once frees that number again.
    // Descriptor 0 has to be open for this to work.
    const int probe = ::dup(0);
    ::close(probe);
    return static_cast<rlim_t>(probe);
}

// Length and content both depend on the number, so a body that reached the wrong client shows:
// archive 3 is "3" 1,003 times, archive 12 is "12" 1,012 times, or 2,024 bytes.
QByteArray BodyOf(int archive) {
    return QByteArray::number(archive).repeated(1000 + archive);
}

TEST(THttpCliManyTest, TwoThousandTransfersUnderALowOpenFileLimitAllComplete) {
    // Lowered before the first request, because the number of transfers allowed at once is derived
    // from this limit.
    const SoftOpenFileLimit limit(1024);
    ASSERT_TRUE(limit.set());
    ASSERT_EQ(OpenFileSoftLimit(), 1024);
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    constexpr int kArchives = 20;
    for (int i = 0; i < kArchives; ++i) {
        server.setResponse(QStringLiteral("/a%1.zip").arg(i), HttpTestServer::ok(BodyOf(i)));
    }
    constexpr int kTransfers = 2000;
    // Declared before the clients and so destroyed after them: each client holds a bare pointer to
    // its stream. The unique_ptrs keep those addresses fixed while the vectors grow.
    std::vector<std::unique_ptr<QBuffer>> streams;
    std::vector<std::unique_ptr<THttpCli>> clients;
    int done = 0;
    QList<quint16> failures;
    for (int i = 0; i < kTransfers; ++i) {
        streams.push_back(std::make_unique<QBuffer>());
        streams.back()->open(QIODevice::WriteOnly);
        clients.push_back(std::make_unique<THttpCli>());
        THttpCli& client = *clients.back();
        client.URL = server.url(QStringLiteral("/a%1.zip").arg(i % kArchives));
        client.RcvdStream = streams.back().get();
        client.OnRequestDone = [&](THttpCli*, THttpRequest, quint16 errCode) {
            ++done;
            if (errCode != 0) {
                failures.append(errCode);
            }
        };
        client.GetASync();
    }
    // The event loop has not run since the first GetASync, so nothing can have finished and the
    // counts are exact: with a limit of 1024, 64 transfers run and 2,000 - 64 = 1,936 wait.
    const std::shared_ptr<HttpTransport> transport = HttpTransport::ForThisThread();
    EXPECT_EQ(transport->inFlightLimit(), HttpTransport::InFlightLimitFor(1024));
    EXPECT_EQ(transport->running(), transport->inFlightLimit());
    EXPECT_EQ(transport->waiting(), kTransfers - transport->inFlightLimit());
    ASSERT_TRUE(WaitUntil([&] { return done == kTransfers; }, 120s)) << done;
    EXPECT_TRUE(failures.isEmpty())
        << failures.size() << " failed, the first with " << failures.value(0);
    for (int i = 0; i < kTransfers; ++i) {
        // ASSERT, not EXPECT: the first wrong body ends the test instead of printing up to 2,000
        // of them.
        ASSERT_EQ(streams[i]->data(), BodyOf(i % kArchives)) << i;
    }
    // 2,000 requests over at most 64 connections: a finished transfer's connection has to serve
    // later ones.
    EXPECT_LE(server.connectionCount(), transport->inFlightLimit());
}

TEST(THttpCliManyTest, NoDescriptorLeftFailsThatTransferOnly) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    HttpTestServer::Response page = HttpTestServer::ok("page");
    page.headers.append(HttpTestServer::Header{"Connection", "close"});  // a socket each time
    server.setResponse("/page", page);
    // The transfer set is made while descriptors remain, and every client goes through the
    // same steps before and after: what needs a descriptor of its own (a sanitizer's first look
    // at a type, say) has had one by then.
    const std::shared_ptr<HttpTransport> transport = HttpTransport::ForThisThread();
    // The last round repeats the first to show that a starved transfer leaves the shared transfer
    // set usable.
    for (const bool starved : {false, true, false}) {
        SCOPED_TRACE(starved ? "no descriptor left" : "descriptors left");
        THttpCli client;
        Recorder recorder;
        client.URL = server.url("/page");
        recorder.attach(client);
        // Optional, so that the limit can be lifted in the middle of a round.
        std::optional<SoftOpenFileLimit> limit;
        if (starved) {
            // The limit is one above the highest number a process may open. If 7 is the lowest
            // free descriptor, a limit of 7 allows 0 to 6, and the next socket fails with EMFILE.
            limit.emplace(LowestFreeDescriptor());
            ASSERT_TRUE(limit->set());
        }
        client.GetASync();
        ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
        // Lifted before the checks, so that they and the next round have descriptors again.
        limit.reset();
        EXPECT_EQ(recorder.errCode, starved ? httpErrNoResources : 0)
            << client.ErrorString().toStdString();
        EXPECT_EQ(recorder.data, starved ? "" : "page");
    }
}

// A waiting request is asked for its last settings only when its slot comes: a file it would
// write opens then, not before; one given up ends without reaching the server.
TEST(THttpCliManyTest, AWaitingRequestStartsOnlyWhenItsSlotComes) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    HttpTestServer::Response slow = HttpTestServer::ok("first");
    slow.delay = 300ms;
    server.setResponse("/first", slow);
    server.setResponse("/second", HttpTestServer::ok("second"));
    const SoftOpenFileLimit limit(LowestFreeDescriptor() + 8);  // room for one transfer
    ASSERT_TRUE(limit.set());
    const std::shared_ptr<HttpTransport> transport = HttpTransport::ForThisThread();
    ASSERT_EQ(transport->inFlightLimit(), 1);
    QStringList told;
    THttpCli first, second, givenUp;
    Recorder firstDone, secondDone, givenUpDone;
    for (auto [client, recorder, path] :
         {std::tuple{&first, &firstDone, "/first"}, std::tuple{&second, &secondDone, "/second"},
          std::tuple{&givenUp, &givenUpDone, "/given-up"}}) {
        client->URL = server.url(path);
        recorder->attach(*client);
        // path is captured by value, as the handler outlives this round of the loop. Returning
        // false gives the request up.
        client->OnStarting = [&told, path](THttpCli* sender) {
            told.append(QString::fromLatin1(path));
            // Set only here, so finding this header at the server proves that the request is put
            // together after the handler returns.
            sender->RequestHeaders = {{"X-Slot", QByteArray(path)}};
            return QByteArrayView(path) != "/given-up";
        };
        client->GetASync();
    }
    // The first request found the slot free and was asked inside GetASync itself, before any turn
    // of the event loop.
    EXPECT_EQ(told, QStringList{"/first"}) << "the others wait unasked";
    // A request counts as busy from GetASync on, even while it waits for a slot.
    EXPECT_TRUE(second.Busy());
    ASSERT_TRUE(WaitUntil([&] { return firstDone.done && secondDone.done && givenUpDone.done; }));
    EXPECT_EQ(told, (QStringList{"/first", "/second", "/given-up"}));
    EXPECT_EQ(secondDone.errCode, 0);
    EXPECT_EQ(secondDone.data, "second");
    // Giving up still ends in a done event, with the number of an abort, so whoever waits for the
    // request is not left hanging.
    EXPECT_EQ(givenUpDone.errCode, httpErrAborted);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("X-Slot"), "/second");
}

// The result never falls below one, even for a limit as small as 20, since with no slot at all a
// request could never start.
TEST(HttpTransportTest, LeavesRoomForFilesBesideTheTransfers) {
    EXPECT_EQ(HttpTransport::InFlightLimitFor(256), 48);
    EXPECT_EQ(HttpTransport::InFlightLimitFor(20), 1);
    // More connections to one server gain nothing, and each holds its buffers.
    EXPECT_EQ(HttpTransport::InFlightLimitFor(1024), 64);
    EXPECT_EQ(HttpTransport::InFlightLimitFor(1'000'000), 64);
}

}  // namespace
}  // namespace corvana
