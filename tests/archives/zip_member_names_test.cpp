/*
 * Checks the two decisions made about a member's name: whether a list of masks selects it, and
 * which relative path it may be extracted to. Both are tables in which each row runs as a test of
 * its own, with plain tests for the mask list and the length limits. The names are UTF-8 literals
 * decoded in the test bodies, which the rows with umlauts depend on.
 */
#include "archives/zip_member_names.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

struct MaskCase {
    const char* mask;
    const char* member;
    bool matches;
};

class MaskMatching : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskMatching, FollowsTheMaskRules) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(MemberMatchesMasks({QString::fromUtf8(c.mask)}, QString::fromUtf8(c.member)),
              c.matches)
        << c.mask << " against " << c.member;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskMatching,
    ::testing::Values(
        MaskCase{"x.dat", "x.dat", true}, MaskCase{"x.dat", "sub/x.dat", true},
        MaskCase{"x.dat", "sub\\deeper\\x.dat", true}, MaskCase{"X.DAT", "sub/x.dat", true},
        MaskCase{"x.dat", "xx.dat", false}, MaskCase{"x.dat", "x.dat.bak", false},
        MaskCase{"x.dat", "x.dat/", false}, MaskCase{"*.dat", "sub/a.dat", true},
        MaskCase{"*.dat", "a.txt", false}, MaskCase{"?.dat", "a.dat", true},
        MaskCase{"?.dat", "ab.dat", false}, MaskCase{"*", "a", true},
        MaskCase{"a*b*c", "aXbYbZc", true}, MaskCase{"a*b*c", "aXbYbZ", false},
        MaskCase{"sub/x.dat", "sub/x.dat", true}, MaskCase{"sub\\x.dat", "sub/x.dat", true},
        MaskCase{"SUB/x.dat", "sub\\X.dat", true}, MaskCase{"sub/x.dat", "x.dat", false},
        MaskCase{"sub/x.dat", "other/sub/x.dat", false}, MaskCase{"*/x.dat", "a/b/x.dat", true},
        MaskCase{"sub/*.dat", "sub/a.dat", true}, MaskCase{"", "x.dat", false},
        MaskCase{"Ä.dat", "ä.DAT", true}));

TEST(MaskMatching, NoMaskMatchesNothingAndAnyOfSeveralMatches) {
    EXPECT_FALSE(MemberMatchesMasks({}, QStringLiteral("x.dat")));
    EXPECT_TRUE(MemberMatchesMasks({QStringLiteral("a.dat"), QStringLiteral("x.dat")},
                                   QStringLiteral("sub/x.dat")));
}

// Stars alone would match either name, so the two refusals can only come from the length. The last
// check shows that both limits are inclusive.
TEST(MaskMatching, OverlongMasksAndNamesMatchNothing) {
    EXPECT_FALSE(MatchesWildcard(QString(kMaxMaskLength + 1, QLatin1Char('*')), u"a"));
    EXPECT_FALSE(MatchesWildcard(u"*", QString(kMaxMemberNameLength + 1, QLatin1Char('a'))));
    EXPECT_TRUE(MatchesWildcard(QString(kMaxMaskLength, QLatin1Char('*')),
                                QString(kMaxMemberNameLength, QLatin1Char('a'))));
}

// An empty expected path means that the member must not be written at all.
struct PathCase {
    const char* member;
    const char* flat;         // CreateDirs false
    const char* withFolders;  // CreateDirs true
};

class MemberPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(MemberPaths, StayBelowTheBaseFolder) {
    const PathCase& c = GetParam();
    const QString member = QString::fromUtf8(c.member);
    EXPECT_EQ(SafeMemberPath(member, false), QString::fromUtf8(c.flat)) << c.member;
    EXPECT_EQ(SafeMemberPath(member, true), QString::fromUtf8(c.withFolders)) << c.member;
}

// Without folders only the last part counts, so ../x.dat becomes x.dat; with folders a parent step
// that leads out refuses the name. Leading separators and drive prefixes are dropped, and a name
// that ends in a separator or in dots has no file part and gives nothing. The two names starting
// with .corvana- are refused in both modes.
INSTANTIATE_TEST_SUITE_P(
    Table, MemberPaths,
    ::testing::Values(
        PathCase{"x.dat", "x.dat", "x.dat"}, PathCase{"sub/x.dat", "x.dat", "sub/x.dat"},
        PathCase{"sub\\deep\\x.dat", "x.dat", "sub/deep/x.dat"},
        PathCase{"./sub//x.dat", "x.dat", "sub/x.dat"}, PathCase{"../x.dat", "x.dat", ""},
        PathCase{"..\\..\\x.dat", "x.dat", ""}, PathCase{"sub/../../x.dat", "x.dat", ""},
        PathCase{"/etc/x.dat", "x.dat", "etc/x.dat"}, PathCase{"\\x.dat", "x.dat", "x.dat"},
        PathCase{"C:\\Windows\\x.dat", "x.dat", "Windows/x.dat"},
        PathCase{"C:x.dat", "x.dat", "x.dat"}, PathCase{"sub/", "", ""}, PathCase{"sub/..", "", ""},
        PathCase{"..", "", ""}, PathCase{".", "", ""}, PathCase{"", "", ""},
        PathCase{"sub/.corvana-abc123.part", "", ""},
        PathCase{".corvana-abc123.tag123.staged", "", ""},
        PathCase{"a:b/x.dat", "x.dat", "b/x.dat"}));

}  // namespace
}  // namespace corvana
