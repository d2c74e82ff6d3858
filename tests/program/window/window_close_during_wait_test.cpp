// Closing or hiding the window while Connect waits for the catalogue: the wait ends at once as a
// failed fetch, so no work outlives the window and the shutdown action follows. A minimise is
// no close.
#include "connect_fixture.h"

#include <QTimer>

#include <string>

namespace corvana::testing {
namespace {

enum class CloseWay { CloseButton, CloseBox, Hide };

class CloseDuringWaitTest : public ConnectTest, public ::testing::WithParamInterface<CloseWay> {
protected:
    void closeWindow(TFormCVVersionChecker& window) {
        switch (GetParam()) {
            case CloseWay::CloseButton:
                dialogs.answerNext(DialogButton::Yes);
                click(window, "ButtonClose");
                break;
            case CloseWay::CloseBox:
                window.close();
                break;
            case CloseWay::Hide:
                window.hide();
                break;
        }
    }
};

TEST_P(CloseDuringWaitTest, EndsTheCatalogueWaitAtOnce) {
    serveCatalogue(CataloguePage({{"tools.zip", "10K"}}, {}));
    auto window = activatedWindow();
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    server.setResponse(QString::fromLatin1(CataloguePath), silent);

    // Closes the window once the second request is waiting at the server.
    const auto closer = onceServerHas(2, [&] { closeWindow(*window); });
    // Should the wait not end, the clock ends it, so the test fails instead of hanging.
    bool waitOutlivedTheWindow = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setInterval(10000);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        waitOutlivedTheWindow = true;
        waitClock.advance(41);
    });
    watchdog.start();

    click(*window, "ButtonConnect");  // returns when Connect's wait has ended

    EXPECT_FALSE(waitOutlivedTheWindow);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Online") << "a failed fetch";
    EXPECT_EQ(status(*window), u"contacting Corvana site");
    EXPECT_EQ(window->updateTable().gridRowCount(), 20);
    window.reset();
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("You may need to install from https://downloads.example/corvana"));
}

// The desktop's minimise hides the window spontaneously: the wait goes on and Connect finishes.
TEST_F(ConnectTest, AMinimiseLeavesTheCatalogueWaitRunning) {
    serveCatalogue(CataloguePage({{"tools.zip", "10K"}}, {}));
    auto window = activatedWindow();
    serveCatalogue(CataloguePage({{"tools.zip", "10K"}}, {}), std::chrono::milliseconds(200));
    const auto minimiser = onceServerHas(2, [&] { minimise(*window); });

    click(*window, "ButtonConnect");

    EXPECT_FALSE(minimiser->isActive()) << "the minimise came during the wait";
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    EXPECT_EQ(status(*window), u"0 to download, = 0K");
}

std::string CloseWayName(const ::testing::TestParamInfo<CloseWay>& info) {
    constexpr const char* Names[] = {"CloseButton", "CloseBox", "Hide"};
    return Names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseDuringWaitTest,
                         ::testing::Values(CloseWay::CloseButton, CloseWay::CloseBox,
                                           CloseWay::Hide),
                         CloseWayName);

}  // namespace
}  // namespace corvana::testing
