#pragma once

#include <QString>

class QListWidget;
class QListWidgetItem;

namespace corvana {

// Adds an item to the check list (CheckListBox1): user-checkable in three states ("grayed" =
// Qt::PartiallyChecked), value attached as Qt::UserRole; returns it, owned by the list.
QListWidgetItem* AddCheckListItem(QListWidget& list, const QString& text, int value,
                                  Qt::CheckState state);

// The value attached by AddCheckListItem.
int CheckListItemValue(const QListWidgetItem& item);

}  // namespace corvana
