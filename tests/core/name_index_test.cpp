/*
 * Fills a name index, then asks it for names in other letter cases and for near misses, and
 * compares each answer with a plain scan over the same list. The first position wins among equal
 * names, and -1 means not found.
 */
#include "core/name_index.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace corvana {
namespace {

// The index answers as a scan with QString::compare(Qt::CaseInsensitive) answers.
TEST(CaseInsensitiveNameIndex, FirstPositionLetterCaseIgnored) {
    // The first two names differ only in letter case, so a query for either must give 0 and not 1.
    // The empty name is an entry like the others.
    const QStringList names{"Tools.zip", "TOOLS.ZIP", QString::fromUtf8("Äpfel.zip"),
                            "",          "docs.zip",  QString::fromUtf8("straße.zip")};
    CaseInsensitiveNameIndex index;
    for (qsizetype i = 0; i < names.size(); ++i) {
        index.add(names[i], i);
    }
    // The expected answers come from the scan, so rows such as "STRASSE.ZIP" against "straße.zip"
    // follow Qt's own comparison.
    const QStringList queries{"tools.zip",
                              "tOoLs.ZiP",
                              QString::fromUtf8("äPFEL.ZIP"),
                              "",
                              "docs.zip",
                              "docs.zi",
                              "tools.zip ",
                              QString::fromUtf8("Apfel.zip"),
                              QString::fromUtf8("STRASSE.ZIP"),
                              QString::fromUtf8("STRAßE.ZIP")};
    for (const QString& query : queries) {
        qsizetype scanned = -1;
        // Ends at the first match, because scanned is then no longer negative.
        for (qsizetype i = 0; i < names.size() && scanned < 0; ++i) {
            if (names[i].compare(query, Qt::CaseInsensitive) == 0) {
                scanned = i;
            }
        }
        EXPECT_EQ(index.find(query), scanned) << query.toStdString();
    }
    EXPECT_EQ(index.find("tOoLs.ZiP"), 0);
    index.clear();
    EXPECT_EQ(index.find("tools.zip"), -1);
}

}  // namespace
}  // namespace corvana
