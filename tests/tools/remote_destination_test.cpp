// Where publish puts a site: DEST as the maker writes it, as rclone reads it.
#include "remote_destination.h"

#include <gtest/gtest.h>

namespace {

// Builds RemoteDestination from destination texts and checks what comes back: the path of the
// release folder or of a file in it, an id, and, from the static Problem, the reason a text is
// refused, where an empty answer means it is accepted.
TEST(RemoteDestination, TheReleaseFolderBelowEachKindOfDestination) {
    // A remote that ends in its colon takes the folder directly; the other places take one slash
    // first, so "/srv/www" and "/srv/www/" give the same path. A url value comes back in single
    // quotes, or in double quotes when it holds a single quote itself.
    const struct {
        const char* dest;
        const char* folder;
    } cases[] = {
        {"/srv/www", "/srv/www/downloads/version6"},
        {"/srv/www/", "/srv/www/downloads/version6"},
        {"corvana-www:", "corvana-www:downloads/version6"},
        {"corvana-www:site", "corvana-www:site/downloads/version6"},
        {":webdav,url=http://127.0.0.1:8080/dav:",
         ":webdav,url='http://127.0.0.1:8080/dav':downloads/version6"},
        {":webdav,url='http://127.0.0.1:8080/dav':",
         ":webdav,url='http://127.0.0.1:8080/dav':downloads/version6"},
        {":sftp,host=www.corvana.example,user=maker:/srv/www",
         ":sftp,host=www.corvana.example,user=maker:/srv/www/downloads/version6"},
        {":s3,provider=AWS,env_auth=true:corvana-site",
         ":s3,provider=AWS,env_auth=true:corvana-site/downloads/version6"},
        {":webdav,url=http://h/it's:", ":webdav,url=\"http://h/it's\":downloads/version6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoteDestination(QString::fromUtf8(c.dest)).path(), QString::fromUtf8(c.folder))
            << c.dest;
    }
    EXPECT_EQ(RemoteDestination("/srv/www").path("tools.zip"),
              "/srv/www/downloads/version6/tools.zip");
}

TEST(RemoteDestination, ItsIdKeepsNoCredentialAndTellsDestinationsApart) {
    // The two texts differ in the password alone, so unequal ids show that it counts towards the
    // id.
    const RemoteDestination a(":webdav,url=https://dav.example,user=maker,pass=secret:");
    const RemoteDestination b(":webdav,url=https://dav.example,user=maker,pass=other:");
    EXPECT_EQ(a.id().size(), 16);
    EXPECT_FALSE(a.id().contains(u"secret"));
    EXPECT_NE(a.id(), b.id());
}

TEST(RemoteDestination, ADestinationThatRcloneWouldReadAsAnOptionIsRefused) {
    EXPECT_FALSE(RemoteDestination::Problem("--config=/tmp/x").isEmpty());
    EXPECT_FALSE(RemoteDestination::Problem("").isEmpty());
    EXPECT_FALSE(RemoteDestination::Problem("a:\nb").isEmpty());
    // The leading "./" keeps the dash from being the first character.
    EXPECT_TRUE(RemoteDestination::Problem("./-odd").isEmpty());
}

}  // namespace
