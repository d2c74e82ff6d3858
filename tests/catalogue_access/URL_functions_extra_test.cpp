/*
 * Checks how the program decides whether it is online, with the system's answers and the dialogs
 * replaced by fakes. The signs are tried in a fixed order, proxy, dial-up, then a route to the
 * server's host, and the first that holds settles it. Only when none holds does the user see one
 * error message.
 */
#include "catalogue_access/URL_functions_extra.h"
#include "catalogue_access/version_check_utils.h"

#include "support/fake_system_services.h"
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeSystemServices;
using testing::ScriptedDialogs;

const QString kServer = QStringLiteral("http://www.corvana.example");

// The kind is 1 for a proxy, 2 for dial-up and 0 otherwise. A route alone also gives 0, so
// reachable has to be stated separately.
struct SignsCase {
    const char* name;
    QString proxy;
    int dialUps;
    bool route;
    quint8 kind;
    bool reachable;
    bool routeAsked;
};

class ReachabilityTest : public ::testing::TestWithParam<SignsCase> {};

TEST_P(ReachabilityTest, SignsInTheirOrder) {
    const SignsCase& c = GetParam();
    FakeSystemServices system;
    system.proxy = c.proxy;
    system.dialUps = c.dialUps;
    system.route = c.route;
    ScriptedDialogs dialogs;

    EXPECT_EQ(DetectConnectionKind(system), c.kind);
    // Drops whatever DetectConnectionKind may have asked, so that the list below holds only the
    // queries of InternetReachable.
    system.routeQueries.clear();
    EXPECT_EQ(InternetReachable(system, dialogs, kServer), c.reachable);
    EXPECT_EQ(system.routeQueries,
              c.routeAsked ? QList<QString>{"www.corvana.example"} : QList<QString>{});
    if (c.reachable) {
        EXPECT_TRUE(dialogs.shown().isEmpty());
    } else {
        // ASSERT, as the lines below index the first dialog.
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].text, "Couldn't connect to internet");
        EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
        EXPECT_EQ(dialogs.shown()[0].buttons, DialogButtons(DialogButton::Ok));
        EXPECT_FALSE(dialogs.shown()[0].plain);
    }
}

// The second row has all three signs at once and still expects kind 1 without a route query, which
// proves the order. The third has six links, so the kind cannot be the count.
INSTANTIATE_TEST_SUITE_P(
    Signs, ReachabilityTest,
    ::testing::Values(SignsCase{"proxy settles it", "proxy.lan:3128", 0, false, 1, true, false},
                      SignsCase{"proxy before dial-up", "proxy.lan:3128", 2, true, 1, true, false},
                      SignsCase{"dial-up when no proxy", "", 6, false, 2, true, false},
                      SignsCase{"route when no proxy and no dial-up", "", 0, true, 0, true, true},
                      SignsCase{"nothing holds", "", 0, false, 0, false, true},
                      SignsCase{"negative dial-up count is none", "", -1, false, 0, false, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            // GoogleTest allows only letters, digits and underscores in these names; "nothing
            // holds" becomes nothing_holds. The cast matters because isalnum is undefined for
            // negative values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(AttemptInternetConnectionTest, AsksForTheServersHost) {
    FakeSystemServices system;
    system.route = true;
    EXPECT_TRUE(
        AttemptInternetConnection(system, QStringLiteral("https://files.maker.example:8443")));
    // The scheme and the port are stripped before the system is asked.
    EXPECT_EQ(system.routeQueries, QList<QString>{"files.maker.example"});
    // The fake still reports a route, so false here comes from the missing host alone.
    EXPECT_FALSE(AttemptInternetConnection(system, QStringLiteral("not a url")));
    EXPECT_FALSE(AttemptInternetConnection(system, QString()));
    EXPECT_EQ(system.routeQueries.size(), 1) << "no host, no question";
}

TEST(DialUpConnectionCountTest, CountsTheLinksThatAreUp) {
    FakeSystemServices system;
    EXPECT_EQ(DialUpConnectionCount(system), 0);
    system.dialUps = 3;
    EXPECT_EQ(DialUpConnectionCount(system), 3);
}

}  // namespace
}  // namespace corvana
