#include "program/window/check_list_items.h"

#include <QCollator>
#include <QListWidget>

namespace corvana {

namespace {

// Sorts by the user's locale ignoring case, as the platform's sorted list boxes do; Qt's own
// item order is case-sensitive.
class CheckListItem final : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem& other) const override {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator.compare(text(), other.text()) < 0;
    }
};

}  // namespace

QListWidgetItem* AddCheckListItem(QListWidget& list, const QString& text, int value,
                                  Qt::CheckState state) {
    auto* item = new CheckListItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                   Qt::ItemIsUserTristate);
    item->setData(Qt::UserRole, value);
    item->setCheckState(state);
    list.addItem(item);  // the list sorts it into place
    return item;
}

int CheckListItemValue(const QListWidgetItem& item) {
    return item.data(Qt::UserRole).toInt();
}

QListWidgetItem* FindCheckListItem(const QListWidget& list, const QString& text, int value) {
    for (int i = 0; i < list.count(); ++i) {
        QListWidgetItem* item = list.item(i);
        if (CheckListItemValue(*item) == value && item->text() == text) {
            return item;
        }
    }
    return nullptr;
}

}  // namespace corvana
