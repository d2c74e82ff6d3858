// OnHeaders: the final 2xx head, once, before the stream takes any body byte.
#include "http/THttpCli.h"

#include "http/http_recorder.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <QBuffer>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::HttpTestServer;
using testing::Recorder;
using testing::WaitUntil;

// The server starts afresh for every test, so the connections and answers of one test cannot reach
// another.
class HeadersEventTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    HttpTestServer server;
};

// One answer and what the client should make of it.
struct HeadCase {
    const char* label;
    HttpTestServer::Response response;
    int heads;  // OnHeaders events expected
    quint16 errCode;
};

// The body of 300 KiB leaves room for many separate writes, so an event raised for each piece
// would show as a count above 1. The empty body shows that the event does not depend on body data.
// The 404 must raise none, and its error code is the status itself.
QList<HeadCase> HeadCases() {
    HttpTestServer::Response tagged = HttpTestServer::ok(QByteArray(300 * 1024, 'b'));
    tagged.headers.append(HttpTestServer::Header{"ETag", "\"v1\""});
    HttpTestServer::Response empty = HttpTestServer::ok({});
    empty.headers.append(HttpTestServer::Header{"ETag", "\"v1\""});
    HttpTestServer::Response missing;
    missing.status = 404;
    missing.body = "no";
    return {
        {"a body", tagged, 1, httpErrNone},
        {"an empty body", empty, 1, httpErrNone},
        {"a status failure", missing, 0, 404},
    };
}

TEST_F(HeadersEventTest, ComesOnceBeforeAnyBodyByteWithTheHeadReadable) {
    for (const HeadCase& head : HeadCases()) {
        SCOPED_TRACE(head.label);
        server.setResponse("/a", head.response);
        THttpCli client;
        QBuffer stream;
        stream.open(QIODevice::WriteOnly);
        client.RcvdStream = &stream;
        Recorder recorder;
        int heads = 0;
        recorder.attach(client);
        // The checks run inside the handler, because only at that moment can the stream and the
        // event list be seen to be still empty. They may expect 200 throughout, since the 404 case
        // must not get here.
        client.OnHeaders = [&](THttpCli* sender) {
            ++heads;
            EXPECT_EQ(sender, &client);
            EXPECT_TRUE(stream.data().isEmpty());
            EXPECT_TRUE(recorder.events.isEmpty());
            EXPECT_EQ(client.StatusCode(), 200);
            EXPECT_EQ(client.ResponseHeader("etag"), "\"v1\"");
        };
        client.URL = server.url("/a");
        client.GetASync();
        ASSERT_TRUE(WaitUntil([&] { return recorder.done; }));
        EXPECT_EQ(heads, head.heads);
        EXPECT_EQ(recorder.errCode, head.errCode);
        // The text "no" sent with the 404 must not end up in the stream.
        EXPECT_EQ(stream.data(), head.errCode == httpErrNone ? head.response.body : QByteArray());
    }
}

// A handler that aborts on the head lets no body byte reach the stream, and may ask again.
TEST_F(HeadersEventTest, AnAbortOnTheHeadStoresNothingAndTheRequestCanBeSentAgain) {
    server.setResponse("/a", HttpTestServer::ok(QByteArray(200 * 1024, 'x')));
    THttpCli client;
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    client.RcvdStream = &stream;
    client.URL = server.url("/a");
    int heads = 0;
    QList<quint16> ends;
    client.OnHeaders = [&](THttpCli*) {
        // Aborts the first request only; the second passes through, which is why the final count
        // is 2.
        if (++heads == 1) {
            client.Abort();
        }
    };
    // Sends the second request from within the end event of the first, so the client must be ready
    // for a new request by the time it raises that event. The size check keeps the second end from
    // starting a third.
    client.OnRequestDone = [&](THttpCli*, THttpRequest, quint16 errCode) {
        ends.append(errCode);
        if (ends.size() == 1) {
            EXPECT_TRUE(stream.data().isEmpty());
            client.GetASync();
        }
    };
    client.GetASync();
    ASSERT_TRUE(WaitUntil([&] { return ends.size() == 2; }));
    EXPECT_EQ(ends, (QList<quint16>{httpErrAborted, httpErrNone}));
    EXPECT_EQ(heads, 2);
    // Both requests share one stream, so a single byte kept from the aborted one would make the
    // content longer than one body.
    EXPECT_EQ(stream.data(), QByteArray(200 * 1024, 'x'));
}

}  // namespace
}  // namespace corvana
