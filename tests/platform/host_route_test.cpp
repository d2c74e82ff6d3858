#include "platform/host_route.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using namespace std::chrono_literals;
using Answer = std::function<void(const QList<QHostAddress>&)>;

// A resolver that takes the question and never answers; keeps what it was given.
struct SilentResolver {
    QPointer<QObject> context;
    Answer answer;
    int asked = 0;

    HostLookup lookup() {
        return [this](const QString&, QObject* c, Answer a) {
            ++asked;
            context = c;
            answer = std::move(a);
        };
    }
};

// Answers through the event loop, as the real resolver does.
HostLookup AnswersLater(QList<QHostAddress> addresses) {
    return [addresses](const QString&, QObject* context, Answer answer) {
        QTimer::singleShot(10ms, context, [answer, addresses] { answer(addresses); });
    };
}

TEST(RouteExistsVia, NoAnswerWithinTheBoundIsNoRouteAndTheEventsGoOn) {
    SilentResolver resolver;
    bool otherEventHandled = false;
    QTimer::singleShot(0, [&] { otherEventHandled = true; });
    EXPECT_FALSE(RouteExistsVia("maker.example", resolver.lookup(), 200ms));
    EXPECT_EQ(resolver.asked, 1);
    EXPECT_TRUE(otherEventHandled) << "the window's events are processed while it waits";
    EXPECT_TRUE(resolver.context.isNull()) << "a late answer reaches nobody";
}

TEST(RouteExistsVia, FollowsTheAnswer) {
    const struct {
        const char* name;
        QList<QHostAddress> addresses;
        bool route;
    } cases[] = {
        {"loopback", {QHostAddress::LocalHost}, true},
        {"IPv6 loopback after an unusable address",
         {QHostAddress(), QHostAddress::LocalHostIPv6},
         true},
        {"name does not resolve", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RouteExistsVia("maker.example", AnswersLater(c.addresses), 10s), c.route);
    }
}

TEST(RouteExistsVia, EmptyHostAsksNobody) {
    SilentResolver resolver;
    EXPECT_FALSE(RouteExistsVia("", resolver.lookup(), 10s));
    EXPECT_EQ(resolver.asked, 0);
}

TEST(RouteExistsVia, TheSystemResolverAnswersAsynchronously) {
    const struct {
        const char* host;
        bool route;
    } cases[] = {{"127.0.0.1", true}, {"localhost", true}, {"corvana-test.invalid", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(RouteExistsVia(c.host, &LookUpHost, kRouteLookupBound), c.route) << c.host;
    }
}

}  // namespace
}  // namespace corvana
