// Each way a request fails, in the words a person reads, and the speed floor that ends a server
// that drips.
#include "http/THttpCli.h"

#include "http/http_error_words.h"
#include "http/http_recorder.h"
#include "support/http_test_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace corvana {
namespace {

using testing::GetToTheEnd;
using testing::HttpTestServer;
using testing::Recorder;
using Behaviour = HttpTestServer::Behaviour;
using namespace std::chrono_literals;

// What cutAfter counts depends on the behaviour: the bytes sent before the break for CloseMidBody
// and ResetMidBody, but the bytes in each piece for Paced, with pace as the time between pieces.
HttpTestServer::Response Served(qsizetype size, Behaviour behaviour, qsizetype cutAfter = 0,
                                std::chrono::milliseconds pace = 0ms) {
    HttpTestServer::Response response = HttpTestServer::ok(QByteArray(size, 'b'));
    response.behaviour = behaviour;
    response.cutAfter = cutAfter;
    response.pace = pace;
    return response;
}

// Takes the location as it stands, so a test can put a user name and password into it.
HttpTestServer::Response RedirectTo(const QByteArray& location) {
    HttpTestServer::Response response;
    response.status = 302;
    response.headers = {{"Location", location}};
    return response;
}

// Each test gets its own server. Objects Qt was told to delete later are released after the test
// body, so they do not linger into the next test.
class THttpCliWordsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    HttpTestServer server;
};

// Error number, words and BodyCut have to agree for each way a transfer ends. A reset gives the
// same number and words before and during the body; BodyCut alone tells the two apart.
TEST_F(THttpCliWordsTest, EachFailureInWords) {
    const struct {
        const char* name;
        HttpTestServer::Response response;
        quint16 errCode;
        const char* words;  // a pattern of the whole words
        // True when the connection broke after part of the body had come. A timeout does not set
        // it.
        bool bodyCut;
    } cases[] = {
        {"complete", Served(3000, Behaviour::Answer), httpErrNone, "", false},
        {"shorter than its length", Served(3000, Behaviour::CloseMidBody, 1000), httpErrReset,
         "the connection was reset", true},
        {"reset in mid-body", Served(3000, Behaviour::ResetMidBody, 1000), httpErrReset,
         "the connection was reset", true},
        {"reset before the headers", Served(3000, Behaviour::ResetAtByte, 5), httpErrReset,
         "the connection was reset", false},
        {"silent after the headers", Served(3000, Behaviour::HeadersThenStall, 10), httpErrTimedOut,
         "no answer for 60 s", false},
        {"one byte a tick", Served(3000, Behaviour::Paced, 1, 50ms), httpErrTimedOut,
         R"(too slow: \d+ bytes in 0\.5 s)", false},
        {"fast enough in pieces", Served(64 * 1024, Behaviour::Paced, 4096, 20ms), httpErrNone, "",
         false},
        {"a redirect elsewhere", RedirectTo("http://alice:pw@elsewhere.invalid/x"), httpErrRedirect,
         "the server redirected to another site, or more than 5 times", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setResponse("/file", c.response);
        THttpCli client;
        client.setInactivityTimeout(300ms);
        // One byte every 50 ms is never silent for 300 ms, yet brings only about 10 bytes in a
        // window of 500 ms, so the floor has to end it. Pieces of 4,096 bytes every 20 ms stay far
        // above 2,048.
        client.setSpeedFloor({.bytes = 2048, .window = 500ms});
        QBuffer stream;
        stream.open(QIODevice::WriteOnly);
        client.RcvdStream = &stream;
        Recorder recorder;
        ASSERT_TRUE(GetToTheEnd(client, server.url("/file"), recorder));
        EXPECT_EQ(recorder.errCode, c.errCode) << client.ErrorString().toStdString();
        // Anchored at both ends, so extra words around the expected ones fail. The empty pattern
        // of the successful rows therefore matches only empty words.
        const QRegularExpression words(
            QRegularExpression::anchoredPattern(QString::fromLatin1(c.words)));
        EXPECT_TRUE(words.match(client.ErrorWords()).hasMatch())
            << client.ErrorWords().toStdString();
        EXPECT_EQ(client.BodyCut(), c.bodyCut);
        // The redirect's target is named without its user's password.
        EXPECT_FALSE(client.ErrorString().contains(u"alice")) << client.ErrorString().toStdString();
    }
}

// Transfers side by side share the line: each is held to its share of the floor, so a slow line
// that carries many goes on, while a drip among them still ends.
TEST_F(THttpCliWordsTest, TransfersSideBySideShareTheFloor) {
    constexpr int kSteady = 8;
    // 128 bytes every 50 ms: about 1,280 bytes a window, under the floor of 4,096, above its
    // eighth.
    server.setResponse("/steady", Served(4096, Behaviour::Paced, 128, 50ms));
    server.setResponse("/drip", Served(4096, Behaviour::Paced, 1, 50ms));
    std::vector<std::unique_ptr<THttpCli>> clients;
    // Made at full size before the loop: the clients' handlers report into these elements, which
    // would move if the vector grew.
    std::vector<Recorder> recorders(kSteady + 1);
    // One round more than kSteady: the last client, at index kSteady, gets the drip.
    for (int i = 0; i <= kSteady; ++i) {
        auto& client = clients.emplace_back(std::make_unique<THttpCli>());
        // Far longer than the 50 ms between pieces, so a pause cannot end any of these transfers;
        // if one ends early, it is for its speed.
        client->setInactivityTimeout(2s);
        client->setSpeedFloor({.bytes = 4096, .window = 500ms});
        client->URL = server.url(i < kSteady ? "/steady" : "/drip");
        recorders[i].attach(*client);
        client->GetASync();
    }
    // The drip would need 4,096 * 50 ms, over three minutes, to finish by itself. Even a ninth of
    // the floor, about 455 bytes a window, is far above its 10 or so.
    ASSERT_TRUE(testing::WaitUntil([&] {
        return std::all_of(recorders.begin(), recorders.end(),
                           [](const Recorder& r) { return r.done; });
    }));
    // A steady transfer takes 32 pieces of 128 bytes, about 1.6 s, and so lasts through several
    // windows before it completes.
    for (int i = 0; i < kSteady; ++i) {
        EXPECT_EQ(recorders[i].errCode, httpErrNone) << clients[i]->ErrorWords().toStdString();
        EXPECT_EQ(recorders[i].data.size(), 4096);
    }
    EXPECT_EQ(recorders[kSteady].errCode, httpErrTimedOut);
    EXPECT_TRUE(clients[kSteady]->ErrorWords().startsWith(u"too slow: "))
        << clients[kSteady]->ErrorWords().toStdString();
}

// 120 * 1024 bytes in 120 s is 1,024 bytes a second. The long window lets a transfer pause or slow
// down for a while, as long as the sum over the window is enough.
TEST_F(THttpCliWordsTest, TheDefaultFloorIsOneKilobyteASecondOverTwoMinutes) {
    const SpeedFloor floor;
    EXPECT_EQ(floor.bytes, 120 * 1024);
    EXPECT_EQ(floor.window, 120s);
    // A client that was given no floor starts with this one, not with the check switched off.
    EXPECT_EQ(THttpCli().settings().speedFloor.window, 120s);
}

// Zero bytes switches the speed check off. At 40 bytes, one every 20 ms, the transfer takes about
// 0.8 s and spans some eight windows, so a floor still in force would have several chances to end
// it.
TEST_F(THttpCliWordsTest, AFloorOfNothingChecksNothing) {
    server.setResponse("/file", Served(40, Behaviour::Paced, 1, 20ms));
    THttpCli client;
    client.setSpeedFloor({.bytes = 0, .window = 100ms});
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    client.RcvdStream = &stream;
    Recorder recorder;
    ASSERT_TRUE(GetToTheEnd(client, server.url("/file"), recorder));
    EXPECT_EQ(recorder.errCode, httpErrNone);
    EXPECT_EQ(stream.data().size(), 40);
}

// What applySettings takes, a client's settings give back: requests made alike go alike.
TEST_F(THttpCliWordsTest, SettingsCarryProxyAndBounds) {
    // The floor differs from the default of a new client in both of its values, so a copy that
    // missed it would show.
    THttpCli model;
    model.Proxy = QStringLiteral("proxy.example");
    model.ProxyPort = QStringLiteral("3128");
    model.setInactivityTimeout(7s);
    model.setSpeedFloor({.bytes = 10, .window = 3s});
    THttpCli copy;
    // The settings are handed over as a value, without a URL, stream or handlers among what is
    // checked here; these are set on each client by itself.
    copy.applySettings(model.settings());
    EXPECT_EQ(copy.Proxy, u"proxy.example");
    EXPECT_EQ(copy.ProxyPort, u"3128");
    EXPECT_EQ(copy.settings().inactivityTimeout, 7s);
    EXPECT_EQ(copy.settings().speedFloor.bytes, 10);
    EXPECT_EQ(copy.settings().speedFloor.window, 3s);
}

}  // namespace
}  // namespace corvana
