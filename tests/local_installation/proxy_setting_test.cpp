/*
 * Checks how a proxy text is split into server and port, for a single address and for a list with
 * one entry per protocol, and that ReadProxySetting applies the same split to the text the system
 * services supply.
 */
#include "local_installation/proxiesU.h"
#include "support/fake_system_services.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

struct ProxyCase {
    QString text;
    QString server;
    QString port;
};

void PrintTo(const ProxyCase& c, std::ostream* os) {
    *os << '"' << c.text.toStdString() << '"';
}

class SplitsProxyText : public ::testing::TestWithParam<ProxyCase> {};

// A text that does not fit gives two empty strings, not an error.
TEST_P(SplitsProxyText, IntoServerAndPort) {
    EXPECT_EQ(SplitProxyText(GetParam().text), (ProxySetting{GetParam().server, GetParam().port}));
}

// The last colon divides the text, so "::1:3128" gives "::1" and "3128". Either side may be empty,
// but a space or letter in the port voids both. Digits outside ASCII are accepted and passed on
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Plain, SplitsProxyText,
    ::testing::Values(ProxyCase{"proxy:8080", "proxy", "8080"},
                      ProxyCase{" proxy :8080 ", "proxy", "8080"},
                      ProxyCase{"\tproxy:8080\r\n", "proxy", "8080"},
                      ProxyCase{"proxy: 8080", "", ""}, ProxyCase{"proxy", "", ""},
                      ProxyCase{"8080", "", ""}, ProxyCase{"", "", ""}, ProxyCase{"   ", "", ""},
                      ProxyCase{"proxy:", "proxy", ""}, ProxyCase{":8080", "", "8080"},
                      ProxyCase{"::1:3128", "::1", "3128"}, ProxyCase{"proxy:80a", "", ""},
                      ProxyCase{QString::fromUtf8("proxy:\u0668\u0660"), "proxy",
                                QString::fromUtf8("\u0668\u0660")}));

// Only the entry that starts with lower-case "http=" counts, wherever it stands in the list.
// Without one the result is empty, even if other protocols have a proxy or the entries carry no
// protocol at all.
INSTANTIATE_TEST_SUITE_P(
    PerProtocol, SplitsProxyText,
    ::testing::Values(ProxyCase{"http=h1:80", "h1", "80"},
                      ProxyCase{"https=h2:443;http=h1:80", "h1", "80"},
                      ProxyCase{"https=h2:443;http=h1:80;ftp=h3:21", "h1", "80"},
                      ProxyCase{"http=h1:80; ftp=h3:21", "h1", "80"},
                      ProxyCase{"ftp=h3:21;http=", "", ""}, ProxyCase{"HTTP=h1:80", "", ""},
                      ProxyCase{"https=h2:443;ftp=h3:21", "", ""},
                      ProxyCase{"https=h2:443", "", ""}, ProxyCase{"h1:80;h2:81", "", ""}));

TEST(ReadProxySetting, SplitsTheSessionsProxyText) {
    testing::FakeSystemServices system;
    EXPECT_EQ(ReadProxySetting(system), ProxySetting{});
    system.proxy = "cache.example:3128";
    EXPECT_EQ(ReadProxySetting(system), (ProxySetting{"cache.example", "3128"}));
}

}  // namespace
}  // namespace corvana
