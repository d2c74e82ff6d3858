// The Download run's progress: the bar's position from the bytes received, the rate, the time
// left and the throttle, on the clock double.
#include "program/download/download_progress.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeClock;

constexpr std::int64_t kMiB = 1024 * 1024;

// Declaration order matters here: members are constructed from top to bottom, so clock exists
// before progress is built from it.
class DownloadProgressTest : public ::testing::Test {
public:
    void later(std::int64_t ms) { clock.current = clock.current.addMSecs(ms); }

    FakeClock clock;
    DownloadProgress progress{clock};
    // All three hold 0, but distinct objects have distinct addresses, so each gives a key of its
    // own.
    const int a = 0, b = 0, c = 0;  // their addresses are the archives' keys
};

TEST_F(DownloadProgressTest, BarFollowsTheBytesAndEachEndStandsWhereTheCompletionRulePutsIt) {
    progress.begin(6000, 0);
    progress.started(&a, 1000);
    progress.started(&b, 3000);
    progress.started(&c, 2000);
    // The steps act on one progress in turn, so each expected position builds on the steps before
    // it. With a held at its size of 1000 and b at 2500 the bar stands at 3500; c adds 1500 for
    // 5000; the failure of b takes its 2500 away again; and c, finished, counts its full 2000,
    // which leaves 1000 + 2000 = 3000. The lambdas capture nothing, as they must to convert to
    // plain function pointers, and so take the fixture as an argument.
    const struct {
        const char* step;
        void (*apply)(DownloadProgressTest&);
        std::int64_t position;
    } steps[] = {
        {"nothing yet", [](DownloadProgressTest&) {}, 0},
        {"a 400", [](DownloadProgressTest& t) { t.progress.received(&t.a, 400); }, 400},
        {"b 2500", [](DownloadProgressTest& t) { t.progress.received(&t.b, 2500); }, 2900},
        {"a beyond its size", [](DownloadProgressTest& t) { t.progress.received(&t.a, 5000); },
         3500},
        {"a done: its size", [](DownloadProgressTest& t) { t.progress.finished(&t.a, true, 1000); },
         3500},
        {"c 1500", [](DownloadProgressTest& t) { t.progress.received(&t.c, 1500); }, 5000},
        {"b fails: its bytes go",
         [](DownloadProgressTest& t) { t.progress.finished(&t.b, false, 3000); }, 2500},
        {"c done short of its size: its size",
         [](DownloadProgressTest& t) { t.progress.finished(&t.c, true, 2000); }, 3000},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.apply(*this);
        EXPECT_EQ(progress.position(), s.position);
        // What a failed archive would have brought stays in the remainder: after the last step
        // 6000 - 3000 = 3000, just the size of b, although nothing runs any more.
        EXPECT_EQ(progress.remaining(), 6000 - s.position);
    }
    EXPECT_FALSE(progress.running());
    EXPECT_FALSE(progress.tracks(&c));
    EXPECT_EQ(progress.rateText(QLocale::c()), QString()) << "the status text alone at the end";
}

TEST_F(DownloadProgressTest, TheCompletionRuleHoldsForArchivesItNeverSawStartAndStopsAtTheMaximum) {
    // The second argument is where the bar starts, here 200 of 1500.
    progress.begin(1500, 200);
    EXPECT_EQ(progress.position(), 200);
    progress.received(&a, 500);
    EXPECT_EQ(progress.position(), 200) << "bytes of an archive not of this run";
    EXPECT_FALSE(progress.tracks(&a));
    // The result is false for an archive that was never started, yet its size still moves the bar:
    // 200 + 1000 = 1200.
    EXPECT_FALSE(progress.finished(&a, true, 1000));  // e.g. a client of another list
    EXPECT_EQ(progress.position(), 1200);
    progress.finished(&b, true, 1000);
    // 1200 + 1000 would be 2200, so the maximum of 1500 holds it.
    EXPECT_EQ(progress.position(), 1500);
    // A failure adds nothing, and since no bytes were counted for this key there is nothing to
    // take back either.
    progress.finished(&c, false, 1000);
    EXPECT_EQ(progress.position(), 1500);
    progress.begin(0, 0);  // a new run forgets the old
    EXPECT_EQ(progress.position(), 0);
    progress.started(&a, 0);
    progress.received(&a, 100);
    EXPECT_EQ(progress.position(), 0) << "an archive without a size adds nothing";
}

TEST_F(DownloadProgressTest, AtMostFourUpdatesASecond) {
    progress.begin(100, 0);
    EXPECT_TRUE(progress.updateDue());
    later(100);
    EXPECT_FALSE(progress.updateDue());
    // 100 + 149 = 249 ms since the update that was due, one short of the 250 ms interval. The
    // refusals in between don't restart it, or the next millisecond would not be enough.
    later(149);
    EXPECT_FALSE(progress.updateDue());
    later(1);
    EXPECT_TRUE(progress.updateDue());
    later(200);
    // Showing an update restarts the interval without asking whether one was due. The next check
    // comes 400 ms after the last due update but only 200 ms after this one, and is refused.
    progress.updateShown();  // a completion's update
    later(200);
    EXPECT_FALSE(progress.updateDue());
    later(50);
    EXPECT_TRUE(progress.updateDue());
    // The time since the last update is now negative. If that counted as too soon, the bar would
    // stand still until the clock had caught up.
    clock.advance(-3600);  // the wall clock set back
    EXPECT_TRUE(progress.updateDue());
}

TEST_F(DownloadProgressTest, RateOverTheLastSecondsAndTheTimeLeft) {
    progress.begin(40 * kMiB, 0);
    progress.started(&a, 40 * kMiB);
    progress.received(&a, kMiB);
    later(500);
    EXPECT_EQ(progress.rate(), std::nullopt) << "not a second known yet";
    EXPECT_EQ(progress.rateText(QLocale::c()), QString());
    // 1.2 MiB a second for ten seconds, in pieces of a tenth.
    for (int tenth = 0; tenth < 100; ++tenth) {
        // The clock moves before the bytes come, so each piece is dated at the end of its tenth.
        // The integer division gives 125829 bytes a piece, a few short of 12 MiB in all, which the
        // tolerance below absorbs.
        later(100);
        progress.received(&a, 12 * kMiB / 100);
    }
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(progress.rate());
    EXPECT_NEAR(*progress.rate(), 1.2 * kMiB, 0.01 * kMiB);
    // 40 - 1 - 12 = 27 MiB left at 1.2 MiB/s: 22.5 s, said as 23.
    EXPECT_EQ(progress.rateText(QLocale::c()).toStdString(), "   1.2 MB/s, 23 s left");
    // Only the last five seconds count: a faster line shows within them.
    for (int tenth = 0; tenth < 50; ++tenth) {
        // Fifty tenths fill the whole five-second window, so no piece of the slower rate is left
        // in it.
        later(100);
        progress.received(&a, 20 * kMiB / 100);
    }
    EXPECT_NEAR(*progress.rate(), 2.0 * kMiB, 0.01 * kMiB);
    // 17 MiB left at 2 MiB/s.
    EXPECT_EQ(progress.rateText(QLocale::c()).toStdString(), "   2.0 MB/s, 9 s left");
}

TEST_F(DownloadProgressTest, ASilentLineSaysForHowLong) {
    progress.begin(10 * kMiB, 0);
    progress.started(&a, 10 * kMiB);
    later(300);
    progress.received(&a, kMiB);
    later(2000);
    EXPECT_TRUE(progress.rateText(QLocale::c()).startsWith(u"   ")) << "data still in the window";
    // 2000 + 8000 ms have passed since the last bytes, so the window is empty. The rate is then a
    // known 0.0, unlike the nullopt of a run that is too young to have one.
    later(8000);
    EXPECT_EQ(progress.rate(), std::optional<double>(0.0));
    EXPECT_EQ(progress.rateText(QLocale::c()), "   no data for 10 s");
    progress.finished(&a, false, 10 * kMiB);
    EXPECT_EQ(progress.rateText(QLocale::c()), QString()) << "nothing runs";
}

TEST_F(DownloadProgressTest, MoreThanTheCatalogueSaysLeavesNoTimeLeft) {
    progress.begin(kMiB, 0);
    progress.started(&a, kMiB);
    for (int tenth = 0; tenth < 20; ++tenth) {
        later(100);
        // Twenty pieces of 1 MiB for an archive listed with one: the position stops at the listed
        // size, while the rate goes on counting what really arrives, 1 MiB a tenth or 10 MiB a
        // second.
        progress.received(&a, kMiB);
    }
    EXPECT_EQ(progress.remaining(), 0);
    EXPECT_EQ(progress.rateText(QLocale::c()), "   10 MB/s");
}

TEST(TransferRateWords, StepsOf1024WithADecimalOnlyBelowTen) {
    // The decimal depends on the rounded figure: 9.94 gives 9.9, but 9.96 would round to 10.0 and
    // so is written as 10.
    const struct {
        double rate;
        const char* words;
    } cases[] = {
        {0, "0 B/s"},
        {850, "850 B/s"},
        {1023.4, "1023 B/s"},
        {1024, "1.0 KB/s"},
        {9.94 * 1024, "9.9 KB/s"},
        {9.96 * 1024, "10 KB/s"},
        {850 * 1024, "850 KB/s"},
        {1.2 * kMiB, "1.2 MB/s"},
        {12.4 * kMiB, "12 MB/s"},
        {3.5 * 1024 * kMiB, "3.5 GB/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(TransferRateWords(c.rate, QLocale::c()).toStdString(), c.words);
    }
    EXPECT_EQ(TransferRateWords(1.2 * kMiB, QLocale(QLocale::German)), "1,2 MB/s");
}

TEST(TimeLeftWords, SecondsMinutesHoursRoundedUp) {
    // Rounding up comes before the split into units, so 59.5 becomes 60 and reads as 1 min 0 s,
    // not as 60 s. From an hour on the seconds are dropped: 99.99 h is 359964 s, or 99 h 59 min
    // and 24 s unsaid. 1e300 fits no integer type, so the upper limit has to be tested before any
    // conversion.
    const struct {
        double seconds;
        const char* words;
    } cases[] = {
        {0, "0 s left"},
        {0.2, "1 s left"},
        {12, "12 s left"},
        {59, "59 s left"},
        {59.5, "1 min 0 s left"},
        {60, "1 min 0 s left"},
        {200, "3 min 20 s left"},
        {3599, "59 min 59 s left"},
        {3600, "1 h 0 min left"},
        {3900, "1 h 5 min left"},
        {99.99 * 3600, "99 h 59 min left"},
        {100 * 3600, "more than 99 h left"},
        {1e300, "more than 99 h left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(TimeLeftWords(c.seconds).toStdString(), c.words);
    }
}

}  // namespace
}  // namespace corvana
