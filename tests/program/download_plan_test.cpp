/*
 * Checks how marked rows of the update table become a list of downloads, and how that list is
 * summed up for the status text. Small table-driven tests pin the helpers first: the conversion
 * from kilobytes to bytes, the test for plain archive names and the wording of the status. The
 * later tests fill a table through FillTable, pass it to PlanDownloads and compare entries, or
 * their total from PlannedBytes, with worked values. Sizes beyond 32 bits come up at each stage,
 * since both a single archive and the sum may exceed 2 GiB.
 */
#include "program/connect/download_plan.h"
#include "core/errors.h"
#include "program/connect/catalogue_table.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>

namespace corvana {
namespace {

// A fixed locale keeps the expected commas independent of the machine's own settings.
const QLocale UsEnglish(QLocale::English, QLocale::UnitedStates);

// A missing size counts as 0 bytes, and a minus sign is dropped: -12 gives 12 * 1024 = 12288. The
// largest accepted count is 2147483647.
TEST(ZipSizeInBytes, TheEntrysDigitsTimes1024In64Bits) {
    const struct {
        std::optional<std::int64_t> kilobytes;
        std::int64_t bytes;
    } cases[] = {
        {1234, 1263616},
        {std::nullopt, 0},
        {0, 0},
        {1536, 1572864},
        {2097151, 2147482624},
        {2097152, std::int64_t{1} << 31},  // 2 GiB: no 32-bit wrap
        {4194304, std::int64_t{1} << 32},
        {2147483647, std::int64_t{2147483647} * 1024},
        {-12, 12288},  // the cell "-12K" holds the digits 12
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZipSizeInBytes(c.kilobytes), c.bytes) << c.kilobytes.value_or(-1);
    }
    // The first two are one past the limit in either direction. The last has no positive
    // counterpart in 64 bits, so simply negating it to get its digits would overflow.
    for (std::int64_t beyond : {std::int64_t{2147483648}, -std::int64_t{2147483648},
                                std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_THROW(ZipSizeInBytes(beyond), EConvertError) << beyond;
    }
}

// Both kinds of slash are refused, whatever the platform's own separator. Dots matter only when
// they are the whole name, so "..zip" and "a..b.zip" pass, as does a leading space.
TEST(IsPlainArchiveName, RejectsNamesThatLeaveTheFolder) {
    for (const char* name :
         {"", ".", "..", "a/b.zip", "../x.zip", "..\\x.zip", "/etc/x.zip", "sub\\a.zip"}) {
        EXPECT_FALSE(IsPlainArchiveName(QString::fromUtf8(name))) << name;
    }
    for (const char* name : {"tools.zip", "..zip", "a..b.zip", " x.zip"}) {
        EXPECT_TRUE(IsPlainArchiveName(QString::fromUtf8(name))) << name;
    }
}

// The separator comes from the locale but the group size does not: India's own grouping would give
// 12,34,567. A negative count keeps its sign in front of the grouped digits.
TEST(DownloadStatusText, CountThenGroupedKilobytes) {
    const struct {
        std::int64_t n, k;
        QLocale locale;
        const char* text;
    } cases[] = {
        {0, 0, UsEnglish, "0 to download, = 0K"},
        {2, 2048, UsEnglish, "2 to download, = 2,048K"},
        {1, 999, UsEnglish, "1 to download, = 999K"},
        {3, 1234567, UsEnglish, "3 to download, = 1,234,567K"},
        {3, 1234567, QLocale(QLocale::German, QLocale::Germany), "3 to download, = 1.234.567K"},
        // Always groups of three, whatever the locale's own grouping.
        {3, 1234567, QLocale(QLocale::English, QLocale::India), "3 to download, = 1,234,567K"},
        {1, -2048, UsEnglish, "1 to download, = -2,048K"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadStatusText(c.n, c.k, c.locale), c.text);
    }
}

// Rows of (mark, archive, zip size) from row 1.
void FillTable(UpdateTable& table, std::initializer_list<std::array<const char*, 3>> rows) {
    ResetUpdateTable(table);
    int row = 1;
    for (const auto& r : rows) {
        CatalogueRow listed{.fileName = QStringLiteral("file%1.exe").arg(row), .archive = r[1]};
        // Finds the mark by its displayed text, so the tables below can be written as they appear
        // on screen. A text that matches none of the four leaves the row's default mark.
        for (RowMark mark : {RowMark::None, RowMark::Ok, RowMark::Update, RowMark::New}) {
            if (MarkText(mark) == QString::fromUtf8(r[0])) {
                listed.mark = mark;
            }
        }
        // "1536K" is stored as 1536. An empty cell leaves the size unset, which the plan then
        // reports as 0 bytes.
        if (const QString digits = DigitsOnly(r[2]); !digits.isEmpty()) {
            listed.zipSizeK = digits.toLongLong();
        }
        table.setRow(row, listed);
        ++row;
    }
}

// One expected entry; tag is the table row, counted from 1, that the entry was made from.
struct Planned {
    const char* name;
    int tag;
    std::int64_t size;
};

void ExpectPlan(const QList<PlannedDownload>& plan, std::initializer_list<Planned> expected) {
    // The sizes must agree before the loop indexes plan. ASSERT leaves only this helper, so the
    // calling test carries on after a mismatch.
    ASSERT_EQ(plan.size(), static_cast<qsizetype>(expected.size()));
    qsizetype i = 0;
    for (const Planned& e : expected) {
        EXPECT_EQ(plan[i].archiveName, e.name) << i;
        EXPECT_EQ(plan[i].tagRow, e.tag) << i;
        EXPECT_EQ(plan[i].sizeInBytes, e.size) << i;
        ++i;
    }
}

// Entries follow the first marked row of each archive, and that row also supplies the size. Row 2
// plans b.zip with 2 * 1024 = 2048 bytes, so the 9K of row 4 and the empty size of row 5 are
// ignored. Row 3 plans a.zip because row 1 is only "OK". Rows marked "new", unmarked rows and rows
// without an archive add nothing, while e.zip is planned although its size is unknown.
TEST(PlanDownloads, OneEntryPerDistinctMarkedArchive) {
    UpdateTable table;
    FillTable(table, {
                         {"OK", "a.zip", "1K"},
                         {"*", "b.zip", "2K"},
                         {"*", "a.zip", "3K"},  // the unmarked row before does not count
                         {"*", "B.ZIP", "9K"},  // same archive, other case
                         {"*", "b.zip", ""},
                         {"new", "c.zip", "4K"},
                         {"*", "", "5K"},
                         {"", "d.zip", "6K"},
                         {"*", "e.zip", ""},
                     });
    ExpectPlan(PlanDownloads(table), {{"b.zip", 2, 2048}, {"a.zip", 3, 3072}, {"e.zip", 9, 0}});
}

// 1572864 + 524288 bytes make 2097152, which divided by 1024 gives the 2,048K shown.
TEST(PlanDownloads, TwoArchivesOf1536KAnd512K) {
    UpdateTable table;
    FillTable(table, {{"*", "one.zip", "1536K"}, {"*", "two.zip", "512K"}});
    const QList<PlannedDownload> plan = PlanDownloads(table);
    EXPECT_EQ(PlannedBytes(plan), 2097152);
    EXPECT_EQ(DownloadStatusText(plan.size(), PlannedBytes(plan) / 1024, UsEnglish),
              "2 to download, = 2,048K");
}

TEST(PlanDownloads, NamesThatAreNotPlainFileNamesGetNoEntry) {
    UpdateTable table;
    FillTable(table, {
                         {"*", "..", "1K"},
                         {"*", "../evil.zip", "1K"},
                         {"*", "sub\\x.zip", "1K"},
                         {"*", ".", "1K"},
                         {"*", "good.zip", "1K"},
                     });
    ExpectPlan(PlanDownloads(table), {{"good.zip", 5, 1024}});
    // Planning leaves the table alone: a refused row keeps its mark, so it still shows as outdated
    // although no download exists for it.
    for (int row = 1; row <= 5; ++row) {
        EXPECT_EQ(UpdateCellText(table, ColMark, row), "*");
    }
}

// 3145728 * 1024 is 3221225472 bytes, more than a signed 32-bit number can hold.
TEST(PlanDownloads, ArchivesOfTwoGibibytesKeepTheirBytes) {
    UpdateTable table;
    FillTable(table, {{"*", "big.zip", "3145728K"}});
    ExpectPlan(PlanDownloads(table), {{"big.zip", 1, std::int64_t{3} << 30}});
}

// Each archive alone still fits in 31 bits; only the sum, 4294965248, goes beyond a signed 32-bit
// total.
TEST(PlanDownloads, TotalDoesNotWrap) {
    UpdateTable table;
    FillTable(table, {{"*", "a.zip", "2097151K"}, {"*", "b.zip", "2097151K"}});
    EXPECT_EQ(PlannedBytes(PlanDownloads(table)), 2 * std::int64_t{2147482624});
}

}  // namespace
}  // namespace corvana
