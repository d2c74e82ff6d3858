// The engine's check list: the order of a sorted list box, archive items found by name and row.
#include "program/check_list.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvana {
namespace {

// Reads the items by index, so one comparison checks row order and displayed text together. The
// text comes from CheckItemText, which adds " installed" to the name of an installed item.
QStringList Texts(const CheckList& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) {
        texts << CheckItemText(list.item(i));
    }
    return texts;
}

TEST(CheckList, KeepsItemsInTheOrderOfASortedListBoxIgnoringCase) {
    CheckList list;
    for (const char* name : {"corvana_main.zip", "Corvana_docs.zip", "b.zip"}) {
        list.addArchive(QString::fromLatin1(name), 1, ItemCheck::Grayed);
    }
    // This item goes in through addArchives and the others singly, so both ways in have to sort.
    // By character code the names in capitals would come before "b.zip"; ignoring case, "b" leads,
    // and "CORVANA_DATA" precedes "Corvana_docs" because "a" sorts before "o".
    list.addArchives({{CheckItem::Kind::Archive, "CORVANA_DATA.zip", 4, ItemCheck::Grayed}});
    EXPECT_EQ(Texts(list),
              (QStringList{"b.zip", "CORVANA_DATA.zip", "Corvana_docs.zip", "corvana_main.zip"}));
}

// A hit needs both the name, in its exact case, and the row value. "A.ZIP" misses although sorting
// ignores case, and "a.zip" with 5 misses because 5 belongs to "b.zip".
TEST(CheckList, FindsTheFirstArchiveItemOfExactlyThisNameAndRow) {
    CheckList list;
    list.addArchive("a.zip", 3, ItemCheck::Grayed);
    list.addArchive("b.zip", 5, ItemCheck::Grayed);
    const struct {
        const char* name;
        int value;
        int index;
    } cases[] = {
        {"a.zip", 3, 0}, {"b.zip", 5, 1}, {"A.ZIP", 3, -1}, {"a.zip", 5, -1}, {"c.zip", 3, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(list.findArchive(c.name, c.value), c.index) << c.name << ' ' << c.value;
    }
}

TEST(CheckList, InstalledItemsReplaceTheArchivesAndNameNoArchive) {
    CheckList list;
    list.addArchive("a.zip", 1, ItemCheck::Ticked);
    list.showInstalled({"readme.txt", "Corvana6.exe"});
    EXPECT_EQ(Texts(list), (QStringList{"Corvana6.exe installed", "readme.txt installed"}));
    EXPECT_EQ(list.item(0).kind, CheckItem::Kind::Installed);
    EXPECT_EQ(list.item(0).check, ItemCheck::Unchecked);
    EXPECT_EQ(list.item(0).value, 0);
    // Installed items carry the value 0, so a search for 0 agrees with them on the value; it still
    // has to miss, by the bare name and by the displayed text.
    EXPECT_EQ(list.findArchive("readme.txt", 0), -1);
    EXPECT_EQ(list.findArchive("readme.txt installed", 0), -1);
}

TEST(CheckList, TellsItsViewWhatChanged) {
    CheckList list;
    QSignalSpy items(&list, &CheckList::itemsChanged);
    QSignalSpy checks(&list, &CheckList::checkChanged);
    list.addArchives({{CheckItem::Kind::Archive, "a.zip", 1, ItemCheck::Grayed},
                      {CheckItem::Kind::Archive, "b.zip", 2, ItemCheck::Grayed}});
    EXPECT_EQ(items.count(), 1) << "one change for the whole list";
    list.setCheck(1, ItemCheck::Ticked);
    list.setCheck(2, ItemCheck::Ticked);  // outside: ignored
    ASSERT_EQ(checks.count(), 1);
    EXPECT_EQ(checks[0][0].toInt(), 1);
    EXPECT_EQ(list.tickedCount(), 1);
    list.clear();
    // The second itemsChanged comes from clear(); setCheck reports through checkChanged alone and
    // adds nothing to this count.
    EXPECT_EQ(items.count(), 2);
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace corvana
