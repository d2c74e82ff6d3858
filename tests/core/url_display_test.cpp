// URLs as messages show them: never a user's name or password.
#include "core/url_display.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

// The cut comes at the last "@" ahead of the path, not at the first: "a%40b:p@ss@host" leaves
// "host", while an "@" in a path or query stays. The same must hold for text that is no valid URL,
// such as an unclosed "[" or two ports.
TEST(UrlForDisplay, LeavesOutUserInformation) {
    const struct {
        const char* url;
        const char* shown;
        const char* hostAndPath;
    } cases[] = {
        {"http://alice:pw@host/a", "http://host/a", "host/a"},
        {"https://alice@host:8443/d/p.htm", "https://host:8443/d/p.htm", "host:8443/d/p.htm"},
        {"http://a%40b:p@ss@host/x?q=1@2", "http://host/x?q=1@2", "host/x?q=1@2"},
        {"http://host/path@with-at", "http://host/path@with-at", "host/path@with-at"},
        {"http://alice:pw@[::1", "http://[::1", "[::1"},
        {"http://alice:pw@host:80:81/", "http://host:80:81/", "host:80:81/"},
        {" http://alice:pw@host", " http://host", "host"},
        {"alice:pw@host:3128", "host:3128", "host:3128"},
        {"host:3128", "host:3128", "host:3128"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UrlForDisplay(QString::fromLatin1(c.url)).toStdString(), c.shown);
        EXPECT_EQ(HostAndPathForDisplay(QString::fromLatin1(c.url)).toStdString(), c.hostAndPath);
    }
}

TEST(ServerUrlProblem, NamesWhatIsWrong) {
    const struct {
        const char* url;
        const char* problem;  // empty: a usable server base
    } cases[] = {
        {"http://127.0.0.1:8080", ""},
        {"https://www.corvana.example", ""},
        {"http://alice:pw@host", ""},
        {"http://[::1]:8080", ""},
        {"http://host/sub", ""},
        {"file:///srv/corvana%20mirror", ""},
        {"file://localhost/srv/mirror", ""},
        {"file://fileserver/srv/mirror", "it names a folder of another machine"},
        {"file:", "it names no folder"},
        {"file:///srv/mirror?x=1", "it is malformed"},
        {"http://[::1", "its host's \"[\" is never closed"},
        {"http://host:80:81", "it has more than one port"},
        {"http://host:8o", "its port is not a number"},
        {"http://[::1]x", "its port is not a number"},
        {" http://host", "it starts or ends with a space"},
        {"http://host ", "it starts or ends with a space"},
        {"ftp://host", "it does not start with http:// or https://"},
        {"host:8080", "it does not start with http:// or https://"},
        {"http://", "it has no host"},
        {"", "it is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ServerUrlProblem(QString::fromLatin1(c.url)).toStdString(), c.problem);
    }
}

}  // namespace
}  // namespace corvana
