// The machine's update policy: each key and its values, and the files that are refused whole.
#include "program/policy/update_policy.h"

#include "support/temporary_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvana::testing {
namespace {

// Tests that need an accepted or refused file on disk share this fixture, which skips them unless
// they run as root.
class UpdatePolicyTest : public ::testing::Test {
protected:
    // Files written by the test belong to the user running it, so only root can produce one that
    // passes the owner check. A skip in SetUp keeps the test body from running.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a policy is read only from a file owned by root";
        }
    }
    // Writes the text under the same name each time, replacing the previous case, then reads it
    // back as a policy. The permissions are set explicitly so that the result does not depend on
    // the umask: root may write, group and others may only read.
    UpdatePolicy read(const QByteArray& text) {
        const QString path = folder.write("update-policy.ini", text);
        QFile::setPermissions(
            path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return ReadUpdatePolicy(path);
    }
    TemporaryFolder folder;
};

TEST_F(UpdatePolicyTest, EachKeyAndItsValues) {
    // Each row states the whole expected policy, so a key that disturbed another setting would
    // show up. Section, key and value are matched in any case and quotes are dropped, as
    // "Check-Only" shows. A server loses its trailing slash; one with a user name and password, or
    // a file URL with a host, is turned down.
    const struct {
        const char* text;
        PolicyMode mode;
        const char* server;
        std::optional<std::int64_t> pin;
        RolloutRing ring;
        bool metered;
        const char* warning;  // a part of the one warning; nullptr: none
    } cases[] = {
        {"", PolicyMode::On, "", std::nullopt, RolloutRing::Normal, false, nullptr},
        {"[updates]\nmode = off\n", PolicyMode::Off, "", std::nullopt, RolloutRing::Normal, false,
         nullptr},
        {"[Updates]\nMODE = \"Check-Only\"\n", PolicyMode::CheckOnly, "", std::nullopt,
         RolloutRing::Normal, false, nullptr},
        {"[updates]\nmode = on\n", PolicyMode::On, "", std::nullopt, RolloutRing::Normal, false,
         nullptr},
        {"[updates]\nmode = never\n", PolicyMode::On, "", std::nullopt, RolloutRing::Normal, false,
         "mode = never is not on, check-only or off; ignored"},
        {"[updates]\nserver = https://mirror.example/corvana/\n", PolicyMode::On,
         "https://mirror.example/corvana", std::nullopt, RolloutRing::Normal, false, nullptr},
        {"[updates]\nserver = ftp://mirror.example/\n", PolicyMode::On, "", std::nullopt,
         RolloutRing::Normal, false, "is not an http:// or https:// URL"},
        {"[updates]\nserver = https://alice:pw@mirror.example/\n", PolicyMode::On, "", std::nullopt,
         RolloutRing::Normal, false, "is not an http:// or https:// URL"},
        {"[updates]\nserver = file:///srv/corvana-mirror/\n", PolicyMode::On,
         "file:///srv/corvana-mirror", std::nullopt, RolloutRing::Normal, false, nullptr},
        {"[updates]\nserver = file://fileserver/srv/mirror\n", PolicyMode::On, "", std::nullopt,
         RolloutRing::Normal, false, "is not an http:// or https:// URL or a file:/// folder"},
        {"[updates]\npin-serial = 1766654000\n", PolicyMode::On, "", 1766654000,
         RolloutRing::Normal, false, nullptr},
        {"[updates]\npin-serial = -3\n", PolicyMode::On, "", std::nullopt, RolloutRing::Normal,
         false, "pin-serial = -3 is not a serial (0 or more); ignored"},
        {"[updates]\npin-serial = 12x\n", PolicyMode::On, "", std::nullopt, RolloutRing::Normal,
         false, "pin-serial = 12x"},
        {"[updates]\nring = early\n", PolicyMode::On, "", std::nullopt, RolloutRing::Early, false,
         nullptr},
        {"[updates]\nring = late\n", PolicyMode::On, "", std::nullopt, RolloutRing::Late, false,
         nullptr},
        {"[updates]\nring = first\n", PolicyMode::On, "", std::nullopt, RolloutRing::Normal, false,
         "ring = first is not early, normal or late; ignored"},
        {"[updates]\nmetered = allow\n", PolicyMode::On, "", std::nullopt, RolloutRing::Normal,
         true, nullptr},
        {"[updates]\nmetered = yes\n", PolicyMode::On, "", std::nullopt, RolloutRing::Normal, false,
         "metered = yes is not allow or wait; ignored"},
        {"[other]\nmode = off\n", PolicyMode::On, "", std::nullopt, RolloutRing::Normal, false,
         nullptr},
    };
    for (const auto& c : cases) {
        const UpdatePolicy policy = read(c.text);
        // A bad value costs only its own key: that key keeps its default and adds one warning,
        // while the policy stays in force. An empty text or an unknown section is in force as
        // well, without a warning.
        EXPECT_TRUE(policy.inForce) << c.text;
        EXPECT_EQ(policy.mode, c.mode) << c.text;
        EXPECT_EQ(policy.server, QLatin1StringView(c.server)) << c.text;
        EXPECT_EQ(policy.pinSerial, c.pin) << c.text;
        EXPECT_EQ(policy.ring, c.ring) << c.text;
        EXPECT_EQ(policy.meteredAllowed, c.metered) << c.text;
        if (c.warning == nullptr) {
            EXPECT_TRUE(policy.warnings.isEmpty()) << c.text;
        } else {
            // Asserted rather than expected, because the next line reads the first warning and
            // would run past an empty list.
            ASSERT_EQ(policy.warnings.size(), 1) << c.text;
            EXPECT_TRUE(policy.warnings[0].contains(QLatin1StringView(c.warning)))
                << policy.warnings[0].toStdString();
        }
    }
}

TEST_F(UpdatePolicyTest, AFileOthersCouldChangeIsRefusedWhole) {
    const QString path = folder.write("update-policy.ini", "[updates]\nmode = off\n");
    // Each case breaks one rule only. The group stays 0 throughout, so the second case shows that
    // a file writable by its group is refused even when that group is root's. In the third only
    // the owner can write, which leaves the ownership as the sole reason.
    const struct {
        const char* what;
        QFile::Permissions permissions;
        bool toNobody;
        const char* refusal;
    } cases[] = {
        {"others can write it", QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther, false,
         "others than root can write it"},
        {"its group can write it", QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup, false,
         "others than root can write it"},
        {"owned by another user", QFile::ReadOwner | QFile::WriteOwner, true,
         "it is not owned by root"},
    };
    for (const auto& c : cases) {
        // The owner is set in every round, so no case inherits it from the one before.
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), c.toNobody ? 65534 : 0, 0), 0);
        QFile::setPermissions(path, c.permissions);
        const UpdatePolicy policy = ReadUpdatePolicy(path);
        EXPECT_FALSE(policy.inForce) << c.what;
        // The file says off, but a refused file contributes nothing: the mode is the default, on.
        EXPECT_EQ(policy.mode, PolicyMode::On) << c.what;
        ASSERT_EQ(policy.warnings.size(), 1) << c.what;
        EXPECT_EQ(policy.warnings[0], QStringLiteral("the update policy %1 is refused: %2")
                                          .arg(path, QLatin1StringView(c.refusal)));
    }
    // A link is no regular file, even to an accepted one.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
    // The last case left the file with another owner. Root's ownership and private permissions
    // make the target acceptable again, so that the refusal can only come from the link.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString link = folder.filePath("link.ini");
    ASSERT_TRUE(QFile::link(path, link));
    // Taking the warning with value(0) yields an empty text when there is none, so the check fails
    // instead of reading past the list.
    EXPECT_TRUE(ReadUpdatePolicy(link).warnings.value(0).endsWith(u"it is not a regular file"));
}

// Needs no root, since no policy file is ever read. Unlike a refused file, an absent one gives no
// warning; both leave the policy out of force with the mode on.
TEST(UpdatePolicy, AMissingFileOrNoPathIsNoPolicyAndSaysNothing) {
    const TemporaryFolder folder;
    for (const QString& path : {folder.filePath("none.ini"), QString()}) {
        const UpdatePolicy policy = ReadUpdatePolicy(path);
        EXPECT_FALSE(policy.inForce);
        EXPECT_EQ(policy.mode, PolicyMode::On);
        EXPECT_TRUE(policy.warnings.isEmpty());
    }
}

}  // namespace
}  // namespace corvana::testing
