#include "platform/build_settings.h"

#include "support/scoped_env.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::ScopedEnv;

TEST(ServerOverride, EnvironmentReplacesTheBuiltInServerAndLosesTrailingSlashes) {
    const ScopedEnv server("CORVANA_SERVER", "http://127.0.0.1:8123//");
    EXPECT_EQ(CurrentBuildSettings().serverBaseUrl, "http://127.0.0.1:8123");
}

TEST(ServerOverride, TheServerBaseSaysWhereItCameFrom) {
    {
        const ScopedEnv server("CORVANA_SERVER", "http://127.0.0.1:8123");
        EXPECT_EQ(CurrentBuildSettings().serverBaseOrigin, u"CORVANA_SERVER");
    }
    const ScopedEnv server("CORVANA_SERVER", "");
    EXPECT_EQ(CurrentBuildSettings().serverBaseOrigin, QString());
}

TEST(ServerOverride, EmptyEnvironmentKeepsTheBuiltInServer) {
    const ScopedEnv server("CORVANA_SERVER", "");
    const BuildSettings settings = CurrentBuildSettings();
    EXPECT_FALSE(settings.serverBaseUrl.isEmpty());
    EXPECT_FALSE(settings.serverBaseUrl.endsWith(u'/'));
    EXPECT_FALSE(settings.downloadSite.isEmpty());
    EXPECT_FALSE(settings.communityGroup.isEmpty());
}

}  // namespace
}  // namespace corvana
