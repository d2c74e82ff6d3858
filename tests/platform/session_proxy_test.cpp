// The session's proxy variables as curl reads them: per scheme, all_proxy, no_proxy, letter case.
#include "platform/session_proxy.h"
#include "platform/linux_system_services.h"
#include "support/scoped_env.h"

#include <QHash>

#include <gtest/gtest.h>

namespace corvana::testing {
namespace {

TEST(SessionProxy, TheVariableCurlWouldTake) {
    using Env = QHash<QByteArray, QString>;
    const struct {
        const char* what;
        const char* url;
        Env env;
        const char* name;  // "" when none applies
    } cases[] = {
        {"https takes https_proxy",
         "https://site.example/",
         {{"https_proxy", "a:1"}, {"http_proxy", "b:2"}},
         "https_proxy"},
        {"https takes HTTPS_PROXY too",
         "https://site.example/",
         {{"HTTPS_PROXY", "a:1"}},
         "HTTPS_PROXY"},
        {"the lower case first",
         "https://site.example/",
         {{"HTTPS_PROXY", "a:1"}, {"https_proxy", "b:2"}},
         "https_proxy"},
        {"http takes http_proxy",
         "http://site.example/",
         {{"http_proxy", "b:2"}, {"https_proxy", "a:1"}},
         "http_proxy"},
        {"never HTTP_PROXY", "http://site.example/", {{"HTTP_PROXY", "b:2"}}, ""},
        {"http never takes https_proxy", "http://site.example/", {{"https_proxy", "a:1"}}, ""},
        {"all_proxy otherwise",
         "https://site.example/",
         {{"all_proxy", "c:3"}, {"http_proxy", "b:2"}},
         "all_proxy"},
        {"ALL_PROXY otherwise", "http://site.example/", {{"ALL_PROXY", "c:3"}}, "ALL_PROXY"},
        {"a blank one is none",
         "https://site.example/",
         {{"https_proxy", "  "}, {"all_proxy", "c:3"}},
         "all_proxy"},
        {"no_proxy names the host",
         "https://site.example/",
         {{"https_proxy", "a:1"}, {"no_proxy", "other.example, site.example"}},
         ""},
        {"NO_PROXY names its domain",
         "https://www.site.example/",
         {{"https_proxy", "a:1"}, {"NO_PROXY", "site.example"}},
         ""},
        {"a leading dot",
         "https://www.site.example/",
         {{"https_proxy", "a:1"}, {"no_proxy", ".site.example"}},
         ""},
        {"not a mere suffix",
         "https://mysite.example/",
         {{"https_proxy", "a:1"}, {"no_proxy", "site.example"}},
         "https_proxy"},
        {"every host", "https://site.example/", {{"all_proxy", "c:3"}, {"no_proxy", "*"}}, ""},
        {"an address",
         "http://10.1.2.3:8080/",
         {{"http_proxy", "b:2"}, {"no_proxy", "localhost 10.1.2.3"}},
         ""},
        {"an address range",
         "http://10.1.2.3/",
         {{"http_proxy", "b:2"}, {"no_proxy", "10.0.0.0/8"}},
         ""},
        {"outside the range",
         "http://11.1.2.3/",
         {{"http_proxy", "b:2"}, {"no_proxy", "10.0.0.0/8"}},
         "http_proxy"},
        {"IPv6 in brackets",
         "http://[::1]:81/",
         {{"http_proxy", "b:2"}, {"no_proxy", "[::1]"}},
         ""},
        {"IPv6 bare", "http://[::1]:81/", {{"http_proxy", "b:2"}, {"no_proxy", "::1"}}, ""},
        {"letter case of names",
         "https://WWW.Site.Example/",
         {{"https_proxy", "a:1"}, {"no_proxy", "site.EXAMPLE"}},
         ""},
        {"nothing set", "https://site.example/", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProxyVariable variable = SessionProxyVariableFor(
            QString::fromLatin1(c.url), [&](const char* name) { return c.env.value(name); });
        EXPECT_EQ(variable.name.toStdString(), c.name);
        if (*c.name != '\0') {
            EXPECT_EQ(variable.value, c.env.value(c.name));
        }
    }
}

// The system seam picks the variable for the server it is told, and names it in the warning.
TEST(SessionProxy, TheSystemSeamPicksItForItsServer) {
    const ScopedEnv https("https_proxy", "http://tls-proxy.example:3128");
    const ScopedEnv all("all_proxy", "socks5://socks.example:1080");
    const ScopedEnv http("http_proxy", QByteArray());
    const ScopedEnv none("no_proxy", "inside.example");
    LinuxSystemServices system;
    system.setServerUrl(QStringLiteral("https://www.corvana.example"));
    EXPECT_EQ(system.proxyText(), u"tls-proxy.example:3128");
    system.setServerUrl(QStringLiteral("http://www.corvana.example"));
    EXPECT_EQ(system.proxyText(), u"");
    EXPECT_EQ(system.proxyWarning().toStdString(),
              "The proxy all_proxy=socks5://socks.example:1080 cannot be used: only http:// "
              "proxies are supported. The checker connects directly.");
    system.setServerUrl(QStringLiteral("https://mirror.inside.example"));
    EXPECT_EQ(system.proxyText(), u"");
    EXPECT_EQ(system.proxyWarning(), u"");
}

}  // namespace
}  // namespace corvana::testing
