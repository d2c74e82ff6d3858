// The catalogue wait ends as soon as its stop flag turns true, as a failed fetch.
#include "catalogue_access/version_check_utils.h"

#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/scripted_dialogs.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeClock;
using testing::HttpTestServer;
using testing::ScriptedDialogs;

const QString kCataloguePath = QStringLiteral("/downloads/version6/corvana_versions.htm");

TEST(CatalogueWaitStop, EndsTheWaitAtOnceAsAFailedFetch) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    server.setResponse(kCataloguePath, silent);
    ScriptedDialogs dialogs;
    FakeClock clock;  // never moves: only the flag can end the wait
    QString catalogueText = QStringLiteral("old page");
    bool stop = false;
    int pumps = 0;
    const auto pump = [&] {
        WaitingMessagePump();
        // Set once the request is waiting at the server, as a window's hide would set it.
        stop = ++pumps > 100 || !server.requests().isEmpty();
    };
    const CatalogueResult result = FetchCatalogue({.clock = clock,
                                                   .serverBaseUrl = server.url(""),
                                                   .messagePump = pump,
                                                   .stopRequested = [&] { return stop; }},
                                                  dialogs);
    catalogueText = result.text;
    EXPECT_FALSE(result);
    EXPECT_LE(pumps, 100);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(catalogueText.isEmpty());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST(CatalogueWaitStop, AFlagSetBeforeTheAnswerArrivesFailsEvenAGoodFetch) {
    HttpTestServer server;
    ASSERT_TRUE(server.listen());
    server.setResponse(kCataloguePath, HttpTestServer::ok("page"));
    ScriptedDialogs dialogs;
    FakeClock clock;
    bool stop = true;
    EXPECT_FALSE(FetchCatalogue({.clock = clock,
                                 .serverBaseUrl = server.url(""),
                                 .messagePump = [] { QCoreApplication::processEvents(); },
                                 .stopRequested = [&] { return stop; }},
                                dialogs)
                     .fetch);
}

}  // namespace
}  // namespace corvana
