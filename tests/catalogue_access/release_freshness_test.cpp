/*
 * Tests the decision whether a release may be used, given its serial, its expiry, the last serial
 * used and the current time. A serial below the last one or a time past the expiry makes it stale,
 * and the reason is compared word for word. All times are passed in, so no clock is involved.
 */
#include "catalogue_access/release_freshness.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

QDateTime Utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

TEST(ReleaseFreshness, Cases) {
    const QDateTime expires = Utc("2027-01-31T12:00:00Z");
    struct Case {
        const char* what;
        std::int64_t serial;
        std::optional<std::int64_t> last;
        const char* now;
        const char* reason;  // empty: fresh
    };
    // Both limits include their own value: serial 100 after 100 is fresh and 99 is not, and
    // 12:00:00 is fresh while 12:00:01 is not. When both rules fail, the serial is reported.
    const Case cases[] = {
        {"first release ever", 100, std::nullopt, "2026-12-25T00:00:00Z", ""},
        {"newer than the last", 101, 100, "2026-12-25T00:00:00Z", ""},
        {"the same release again", 100, 100, "2026-12-25T00:00:00Z", ""},
        {"a clock before the make", 100, std::nullopt, "1999-01-01T00:00:00Z", ""},
        {"at its expiry", 100, std::nullopt, "2027-01-31T12:00:00Z", ""},
        {"older than the last", 99, 100, "2026-12-25T00:00:00Z",
         "The catalogue is older than the one already used (serial 99, last 100)."},
        {"past its expiry", 100, std::nullopt, "2027-01-31T12:00:01Z",
         "The catalogue expired on 2027-01-31 (UTC)."},
        {"older and expired: the rollback is named", 99, 100, "2028-01-01T00:00:00Z",
         "The catalogue is older than the one already used (serial 99, last 100)."},
    };
    for (const Case& c : cases) {
        const ReleaseFreshness verdict =
            CheckReleaseFreshness(c.serial, expires, c.last, Utc(c.now));
        // The expected verdict is derived from the reason, so a fresh result must come with an
        // empty text.
        EXPECT_EQ(verdict.fresh, *c.reason == '\0') << c.what;
        EXPECT_EQ(verdict.reason, QString::fromUtf8(c.reason)) << c.what;
    }
}

TEST(ReleaseFreshness, ExpiryInAnotherZoneIsComparedInUtc) {
    // 23:30 at two hours ahead is 21:30 UTC. The checks at 21:29:59 and 21:30:01 lie one second to
    // either side, and comparing the local digits would call both fresh.
    const QDateTime expires =
        QDateTime::fromString(QStringLiteral("2027-01-31T23:30:00+02:00"), Qt::ISODate);
    EXPECT_TRUE(CheckReleaseFreshness(1, expires, std::nullopt, Utc("2027-01-31T21:29:59Z")).fresh);
    const ReleaseFreshness late =
        CheckReleaseFreshness(1, expires, std::nullopt, Utc("2027-01-31T21:30:01Z"));
    EXPECT_EQ(late.reason, QStringLiteral("The catalogue expired on 2027-01-31 (UTC)."));
}

}  // namespace
}  // namespace corvana
