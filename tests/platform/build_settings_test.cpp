#include "platform/build_settings.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

class ServerOverride : public ::testing::Test {
protected:
    void TearDown() override { qunsetenv("CORVANA_SERVER"); }
};

TEST_F(ServerOverride, EnvironmentReplacesTheBuiltInServerAndLosesTrailingSlashes) {
    qputenv("CORVANA_SERVER", "http://127.0.0.1:8123//");
    EXPECT_EQ(CurrentBuildSettings().serverBaseUrl, "http://127.0.0.1:8123");
}

TEST_F(ServerOverride, EmptyEnvironmentKeepsTheBuiltInServer) {
    qputenv("CORVANA_SERVER", "");
    const BuildSettings settings = CurrentBuildSettings();
    EXPECT_FALSE(settings.serverBaseUrl.isEmpty());
    EXPECT_FALSE(settings.serverBaseUrl.endsWith(u'/'));
    EXPECT_FALSE(settings.downloadSite.isEmpty());
    EXPECT_FALSE(settings.communityGroup.isEmpty());
}

}  // namespace
}  // namespace corvana
