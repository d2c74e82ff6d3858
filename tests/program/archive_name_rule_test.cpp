/*
 * Checks which archive names a catalogue may give and how refused ones are reported. The tests
 * fill a table with marked rows and build an ArchiveNameRule from it and the path of the checker's
 * program; refusal() then gives a reason or nothing. RefusedArchives applies that rule to the rows
 * of a table, and RefusedArchivesText turns the result into one message. The paths handed to the
 * rule are text only; no file is made for them.
 */
#include "program/connect/archive_name_rule.h"

#include "program/connect/catalogue_table.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

// Marked rows naming these files and their archives.
void Fill(UpdateTable& table, const QList<std::pair<QString, QString>>& fileAndArchive) {
    ResetUpdateTable(table);
    QList<CatalogueRow> rows;
    for (const auto& [file, archive] : fileAndArchive) {
        rows.append({.fileName = file, .archive = archive, .mark = RowMark::Update});
    }
    table.setRows(rows);
}

// The refusal a case names; none for an empty reason (accepted).
std::optional<QString> Refusal(const char* reason) {
    return *reason == 0 ? std::nullopt : std::optional<QString>(QString::fromUtf8(reason));
}

// The cases below expect these reasons in this order of precedence: "." and ".." fail the first
// and the second check and get PlainName, while the listed "corvana6.exe" and the checker's own
// "Corvana_version_check6" get NotZip.
constexpr char PlainName[] = "an archive name must be a plain file name";
constexpr char NotZip[] = "an archive name must end in \".zip\"";
constexpr char Listed[] = "it would overwrite the listed file of that name";
constexpr char Own[] = "it would overwrite a file of the update checker";

TEST(ArchiveNameRule, APlainZipNameThatNamesNoFileOfTheInstallation) {
    UpdateTable table;
    Fill(table, {{"corvana6.exe", "main.zip"},
                 {"readme.txt", "docs.zip"},
                 {"data.zip", "data_archive.zip"},
                 {"bin\\tools.zip", "t.zip"}});
    const ArchiveNameRule rule(table, "/opt/corvana6/Corvana_version_check6");
    const struct {
        const char* name;
        const char* reason;  // empty: accepted
    } cases[] = {
        {"main.zip", ""},
        {"x.ZIP", ""},
        {"Release 6.0 (full).zip", ""},
        {"corvana6.exe", NotZip},
        {"x.zip.exe", NotZip},
        {"zip", NotZip},
        {"settings_folder.txt", NotZip},
        {"downloaded_media_files.txt", NotZip},
        {"Corvana_version_check6", NotZip},
        {"Corvana_version_check6.log", NotZip},
        {"corvana_release_serial.txt", NotZip},
        {".corvana-install.journal", NotZip},
        {"Corvana_version_check6.lock", NotZip},
        {"../x.zip", PlainName},
        {"a/b.zip", PlainName},
        {"a\\b.zip", PlainName},
        {"..", PlainName},
        {".", PlainName},
        {"", PlainName},
        {"data.zip", Listed},
        {"DATA.Zip", Listed},
        {"tools.zip", Listed},  // the file-name part of a listed name
        {".corvana-a1b2c3.zip", Own},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rule.refusal(QString::fromUtf8(c.name)), Refusal(c.reason)) << c.name;
    }
    // The system's path would end at the NUL: "corvana6.exe".
    for (const QChar control : {QChar(0), QChar(u'\n'), QChar(0x7f)}) {
        // QString keeps a NUL as an ordinary character, so each name ends in ".zip" and equals no
        // listed file; only the plain-name check can refuse it.
        EXPECT_EQ(rule.refusal(QStringLiteral("corvana6.exe") + control + QStringLiteral(".zip")),
                  PlainName)
            << int{control.unicode()};
    }
}

TEST(ArchiveNameRule, TheCheckersOwnFilesWhateverTheirNames) {
    UpdateTable table;
    Fill(table, {});
    const ArchiveNameRule rule(table, "/opt/corvana6/checker.zip");
    // Letter case does not matter, but the whole name has to match: checker.zip.zip is accepted.
    EXPECT_EQ(rule.refusal("CHECKER.ZIP"), Own);
    EXPECT_EQ(rule.refusal("checker.zip.zip"), std::nullopt);
}

TEST(RefusedArchives, EachRefusedArchiveOnceInRowOrderWithItsReason) {
    UpdateTable table;
    // Rows 1 and 3 name one archive in different case, so it is reported once, in the spelling met
    // first.
    Fill(table, {{"a.txt", "corvana6.exe"},
                 {"b.txt", "good.zip"},
                 {"c.txt", "CORVANA6.EXE"},
                 {"d.txt", "../x.zip"},
                 {"e.txt", "a.txt.zip"},
                 {"a.txt.zip", "f.zip"}});
    // The rule is built after this change, and the row's file name still counts as listed: that is
    // why row 5's archive a.txt.zip is refused.
    table.setMark(6, RowMark::Ok);  // an unmarked row's archive is not looked at
    const QList<RefusedArchive> refused =
        RefusedArchives(table, ArchiveNameRule(table, "/p/Corvana_version_check6"));
    ASSERT_EQ(refused.size(), 3);
    EXPECT_EQ(refused[0].name, "corvana6.exe");
    EXPECT_EQ(refused[1].name, "../x.zip");
    EXPECT_EQ(refused[2].name, "a.txt.zip");
    EXPECT_EQ(RefusedArchivesText(refused),
              QStringLiteral("corvana6.exe is not downloaded: %1\r../x.zip is not downloaded: "
                             "%2\ra.txt.zip is not downloaded: %3")
                  .arg(NotZip, PlainName, Listed));
}

}  // namespace
}  // namespace corvana
