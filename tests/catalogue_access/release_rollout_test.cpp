// A phased rollout: each installation's place is stable, and the share that takes the release
// follows the line from none at the start to all at its end.
#include "catalogue_access/release_rollout.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

namespace corvana {
namespace {

const QDateTime kStart(QDate(2027, 1, 4), QTime(8, 0, 0), Qt::UTC);
const ReleaseRollout kRollout{kStart, 10};

QList<QByteArray> RandomIds(int count) {
    QRandomGenerator random(20270104);  // the same ids every run
    QList<QByteArray> ids;
    for (int i = 0; i < count; ++i) {
        QByteArray bytes(16, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random.bounded(256));
        }
        ids.append(bytes.toHex());
    }
    return ids;
}

TEST(ReleaseRollout, ThePlaceIsTheStatedHashOfIdAndSerial) {
    // SHA-256 of "00112233445566778899aabbccddeeff:1766654000", first 8 bytes big-endian,
    // modulo 10000 (worked out apart with Python's hashlib).
    EXPECT_EQ(RolloutPlace("00112233445566778899aabbccddeeff", 1766654000), 4984);
    EXPECT_EQ(RolloutPlace("00112233445566778899aabbccddeeff", 1766654000), 4984);
}

TEST(ReleaseRollout, TheShareFollowsTheLineForAThousandInstallations) {
    const QList<QByteArray> ids = RandomIds(1000);
    const std::int64_t duration = std::int64_t{kRollout.days} * 86400;
    for (const double share : {0.0, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
        const QDateTime now = kStart.addSecs(std::llround(share * static_cast<double>(duration)));
        int taken = 0;
        for (const QByteArray& id : ids) {
            taken += RolloutIsDue(kRollout, id, 1766654000, RolloutRing::Normal, now) ? 1 : 0;
        }
        EXPECT_NEAR(taken / 1000.0, share, 0.04) << "at share " << share;
    }
    // Before the start none, from its end all.
    for (const QByteArray& id : ids) {
        EXPECT_FALSE(RolloutIsDue(kRollout, id, 7, RolloutRing::Normal, kStart.addSecs(-3600)));
        EXPECT_TRUE(RolloutIsDue(kRollout, id, 7, RolloutRing::Normal, kStart.addDays(10)));
    }
}

TEST(ReleaseRollout, AnInstallationStaysInItsGroupAndOnlyMovesForward) {
    const QList<QByteArray> ids = RandomIds(200);
    for (const QByteArray& id : ids) {
        const QDateTime due = *RolloutDueTime(kRollout, id, 42, RolloutRing::Normal);
        EXPECT_EQ(due, *RolloutDueTime(kRollout, id, 42, RolloutRing::Normal));
        EXPECT_FALSE(RolloutIsDue(kRollout, id, 42, RolloutRing::Normal, due.addSecs(-1)));
        EXPECT_TRUE(RolloutIsDue(kRollout, id, 42, RolloutRing::Normal, due));
        EXPECT_TRUE(RolloutIsDue(kRollout, id, 42, RolloutRing::Normal, due.addDays(3)));
        EXPECT_GT(due, kStart);
        EXPECT_LE(due, kStart.addDays(10));
    }
}

TEST(ReleaseRollout, RingsAndAReleaseWithoutARollout) {
    const QByteArray id = "00112233445566778899aabbccddeeff";
    const struct {
        const char* what;
        std::optional<ReleaseRollout> rollout;
        RolloutRing ring;
        std::optional<QDateTime> due;
    } cases[] = {
        {"no rollout", std::nullopt, RolloutRing::Normal, std::nullopt},
        {"no rollout, late ring", std::nullopt, RolloutRing::Late, std::nullopt},
        {"early ring", kRollout, RolloutRing::Early, std::nullopt},
        {"late ring", kRollout, RolloutRing::Late, kStart.addDays(10)},
        // place 4984 of 10000 over 10 days: 430,617 s after the start, and one more.
        {"normal ring", kRollout, RolloutRing::Normal, kStart.addSecs(430618)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RolloutDueTime(c.rollout, id, 1766654000, c.ring), c.due) << c.what;
    }
}

}  // namespace
}  // namespace corvana
