/*
 * Checks how MemberContentCheck judges an unpacked member against its catalogue row and, where
 * there is one, the release manifest's line. A check is built from the expected values; start()
 * begins a member, add() takes its bytes in pieces, and verdict() gets the member's size and
 * returns nothing on agreement or a text naming the differences. sizeVerdict() judges a stated
 * size alone and needs no start() or add() before it.
 */
#include "program/install/member_content_check.h"

#include "signatures/sha256.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>

namespace corvana {
namespace {

// The verdict a case names; none for an empty text (the member agrees).
std::optional<QString> Verdict(const char* text) {
    return *text == 0 ? std::nullopt : std::optional<QString>(QString::fromUtf8(text));
}

// The span leaves out the closing zero and points at the text itself without copying it. strlen
// stops at the first zero byte, so a text with one inside would be cut there.
std::span<const unsigned char> Bytes(const char* text) {
    return {reinterpret_cast<const unsigned char*>(text), std::strlen(text)};
}

// The checksum cell is compared as a hexadecimal number, not as text, so 0126 agrees with 126. A
// cell that is no number, such as x12, or a size too large for 64 bits is a mismatch, and the
// verdict quotes the cell as it stands.
TEST(MemberContentCheck, SizeAndByteSumAgainstTheRow) {
    // "abc" is 3 bytes with the byte sum 294 = 0x126.
    const struct {
        const char* size;
        const char* checksum;
        const char* verdict;
    } cases[] = {
        {"3", "126", ""},
        {"3", "0126", ""},
        // An empty cell proves nothing: a mismatch.
        {"", "126", "the catalogue gives no size"},
        {"3", "", "the catalogue gives no byte sum"},
        {"", "", "the catalogue gives no size and the catalogue gives no byte sum"},
        {"4", "126", "size 3 differs from the catalogue's 4"},
        {"3", "127", "byte sum 126 differs from the catalogue's 127"},
        {"30", "1F00AB",
         "size 3 differs from the catalogue's 30 and byte sum 126 differs from the catalogue's "
         "1F00AB"},
        {"99999999999999999999999", "126",
         "size 3 differs from the catalogue's 99999999999999999999999"},
        {"3", "x12", "byte sum 126 differs from the catalogue's x12"},
    };
    for (const auto& c : cases) {
        MemberContentCheck check(c.size, c.checksum);
        check.start();
        // The bytes come in two pieces to show that the sum carries over: 97 for "a", then 98 + 99
        // for "bc", gives 294.
        check.add(Bytes("a"));
        check.add(Bytes("bc"));
        EXPECT_EQ(check.verdict(3), Verdict(c.verdict)) << c.size << " " << c.checksum;
    }
}

TEST(MemberContentCheck, TheStatedSizeAloneBeforeAnyByte) {
    EXPECT_EQ(MemberContentCheck("3", "127").sizeVerdict(3), std::nullopt);
    EXPECT_EQ(MemberContentCheck("", "127").sizeVerdict(5),
              QStringLiteral("the catalogue gives no size"));
    // This size is beyond a signed 32-bit number and must come out unchanged in the text.
    EXPECT_EQ(MemberContentCheck("3", "126").sizeVerdict(4'000'000'000),
              QStringLiteral("size 4000000000 differs from the catalogue's 3"));
}

TEST(MemberContentCheck, EachMemberSumsFromZero) {
    MemberContentCheck check("3", "126");
    check.start();
    check.add(Bytes("zzzz"));  // a member that failed half-way
    // Without this second start the four z, 4 * 122 = 488, would stay in the sum: 488 + 294 = 782
    // = 0x30E instead of 0x126.
    check.start();
    check.add(Bytes("abc"));
    EXPECT_EQ(check.verdict(3), std::nullopt);
}

TEST(MemberContentCheck, SumsBeyondThirtyTwoBits) {
    std::array<unsigned char, 4096> block{};
    block.fill(0xFF);
    // The sum is 33685504 * 255 = 8589803520 = 0x1FFFE0000. Kept in 32 bits it would lose the
    // leading 1 and become 0xFFFE0000.
    MemberContentCheck check("33685504", "1FFFE0000");  // 8224 blocks of 4096 bytes of 255
    check.start();
    for (int i = 0; i < 8224; ++i) {
        check.add(block);
    }
    EXPECT_EQ(check.verdict(8224 * 4096), std::nullopt);
}

TEST(MemberContentCheck, WithTheReleasesLineItsSizeAndSha256AreJudgedFirstAndAlone) {
    // "bac" has the size and byte sum of "abc": only the digest tells them apart.
    const ReleaseItem abc{QStringLiteral("a.dll"), 3, Sha256::Of("abc")};
    const struct {
        const char* bytes;
        ReleaseItem line;
        const char* checksum;
        const char* verdict;
    } cases[] = {
        {"abc", abc, "126", ""},
        {"bac", abc, "126", "SHA-256 differs from the release manifest"},
        {"abc",
         {QStringLiteral("a.dll"), 4, Sha256::Of("abc")},
         "126",
         "size 3 differs from the release manifest's 4"},
        // The row is still judged once the release's line holds.
        {"abc", abc, "127", "byte sum 126 differs from the catalogue's 127"},
        {"abc", abc, "", "the catalogue gives no byte sum"},
    };
    for (const auto& c : cases) {
        // The row's size is 3 in each case, so where the manifest says 4 the row agrees and the
        // manifest's line alone makes the verdict.
        MemberContentCheck check("3", c.checksum, c.line);
        check.start();
        // These bytes must leave neither the byte sum nor the SHA-256 once start() is called
        // again.
        check.add(Bytes("zz"));  // what a member before it left
        check.start();
        check.add(Bytes(c.bytes));
        EXPECT_EQ(check.verdict(3), Verdict(c.verdict)) << c.bytes << " " << c.checksum;
    }
    // The row's 5 agrees with the stated 5; the manifest's 3 still decides, before a byte is read.
    EXPECT_EQ(MemberContentCheck("5", "126", abc).sizeVerdict(5),
              QStringLiteral("size 5 differs from the release manifest's 3"));
}

}  // namespace
}  // namespace corvana
