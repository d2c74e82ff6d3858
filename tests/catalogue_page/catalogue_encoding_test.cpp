/*
 * Checks how the bytes of a page body become text, given a content type that may or may not name a
 * charset. A table of cases drives DecodeCatalogueBody through declared charsets, byte order marks
 * and the fallback for bodies without a usable charset: UTF-8 if the whole body is valid,
 * otherwise Windows-1252. DeclaredCharset, which takes the charset name out of the content type,
 * is tested on its own.
 */
#include "catalogue_page/catalogue_encoding.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

struct DecodeCase {
    const char* what;
    // A literal converted without a length stops at its first zero byte, so the UTF-16 cases pass
    // one: two mark bytes plus two 2-byte units make 6.
    QByteArray body;
    QByteArray contentType;
    QString expected;
};

class DecodeCatalogueBodyTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCatalogueBodyTest, Decodes) {
    const DecodeCase& c = GetParam();
    // A null and an empty QString compare equal, so the empty body may decode to either.
    EXPECT_EQ(DecodeCatalogueBody(c.body, c.contentType), c.expected) << c.what;
}

// "é" is C3 A9 in UTF-8 and E9 in Windows-1252; "€" is E2 82 AC and 80.
INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeCatalogueBodyTest,
    ::testing::Values(
        DecodeCase{"declared utf-8", "caf\xC3\xA9", "text/html; charset=utf-8", u"café"_qs},
        DecodeCase{"declared quoted, upper case", "caf\xC3\xA9", "text/html; Charset=\"UTF-8\"",
                   u"café"_qs},
        DecodeCase{"declared utf-8, invalid bytes replaced", "a\xE9z", "text/html;charset=utf-8",
                   u"a\uFFFDz"_qs},
        DecodeCase{"declared windows-1252", "\x80 caf\xC3\xA9", "text/html; charset=windows-1252",
                   u"€ cafÃ©"_qs},
        DecodeCase{"declared latin1 reads as windows-1252", "\x80\xE9",
                   "text/html; charset=ISO-8859-1", u"€é"_qs},
        DecodeCase{"declared utf-16 with little-endian mark",
                   QByteArray("\xFF\xFE"
                              "a\0\xE9\0",
                              6),
                   "text/html; charset=utf-16", u"aé"_qs},
        DecodeCase{"declared utf-16 with big-endian mark", QByteArray("\xFE\xFF\0a\0\xE9", 6),
                   "text/html; charset=utf-16", u"aé"_qs},
        DecodeCase{"declared utf-16be without mark", QByteArray("\0a\0b", 4),
                   "text/html; charset=utf-16be", u"ab"_qs},
        DecodeCase{"no charset, valid utf-8", "caf\xC3\xA9 \xE2\x82\xAC", "text/html",
                   u"café €"_qs},
        DecodeCase{"no charset, not utf-8", "caf\xE9 \x80", "", u"café €"_qs},
        DecodeCase{"unknown charset falls back", "caf\xE9", "text/html; charset=x-unknown",
                   u"café"_qs},
        DecodeCase{"truncated utf-8 at the end is not utf-8", "ab\xC3", "", u"abÃ"_qs},
        DecodeCase{"utf-8 mark dropped", "\xEF\xBB\xBFzipped files", "", u"zipped files"_qs},
        DecodeCase{"utf-16 mark without charset", QByteArray("\xFF\xFEz\0i\0p\0", 8), "",
                   u"zip"_qs},
        DecodeCase{"empty body", "", "text/html", QString()}));

// The name comes back in lower case, without its quotes or the blanks around the equals sign.
TEST(DeclaredCharset, ReadsTheParameter) {
    EXPECT_EQ(DeclaredCharset("text/html; charset=UTF-8"), "utf-8");
    EXPECT_EQ(DeclaredCharset("text/html; q=1; CHARSET = \"Windows-1252\" ; x=y"), "windows-1252");
    EXPECT_EQ(DeclaredCharset("text/html"), "");
    // What stands before the first semicolon is the media type, so a charset there is not a
    // parameter.
    EXPECT_EQ(DeclaredCharset("charset=utf-8"), "");
    EXPECT_EQ(DeclaredCharset(""), "");
}

}  // namespace
}  // namespace corvana
