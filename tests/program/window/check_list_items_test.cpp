/*
 * Checks the items that AddCheckListItem puts into a list widget: their flags, three-state check
 * box, attached value and sorted place.
 */
#include "program/window/check_list_items.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(CheckListItems, AreUserCheckableInThreeStatesWithTheirValue) {
    QListWidget list;
    list.setSortingEnabled(true);
    // The list owns the returned item, so the test must not delete it.
    QListWidgetItem* item =
        AddCheckListItem(list, QStringLiteral("a.zip"), 7, Qt::PartiallyChecked);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0), item);
    EXPECT_EQ(item->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(item->flags().testFlag(Qt::ItemIsUserCheckable));
    EXPECT_TRUE(item->flags().testFlag(Qt::ItemIsUserTristate));
    EXPECT_TRUE(item->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(item->flags().testFlag(Qt::ItemIsEditable));
    EXPECT_EQ(CheckListItemValue(*item), 7);
}

// By character code, CORVANA_DATA.zip and Corvana_docs.zip would come before b.zip. The names are
// also added out of order, so plain insertion order fails as well.
TEST(CheckListItems, SortIgnoringCase) {
    QListWidget list;
    list.setSortingEnabled(true);
    for (const char* name : {"corvana_main.zip", "Corvana_docs.zip", "b.zip", "CORVANA_DATA.zip"}) {
        AddCheckListItem(list, QString::fromLatin1(name), 0, Qt::Unchecked);
    }
    QStringList order;
    for (int i = 0; i < list.count(); ++i) {
        order.append(list.item(i)->text());
    }
    EXPECT_EQ(order,
              (QStringList{"b.zip", "CORVANA_DATA.zip", "Corvana_docs.zip", "corvana_main.zip"}));
}

}  // namespace
}  // namespace corvana
