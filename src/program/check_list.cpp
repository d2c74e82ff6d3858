/*
 * Holds the check list's items in display order and signals each change to them. Every insertion
 * goes through insertSorted, whose binary search needs items_ to be sorted already by the
 * collator's order of CheckItemText. The methods that add several items signal once, after the
 * last one, so listeners do not see a half-filled list.
 */
#include "program/check_list.h"

#include <algorithm>

namespace corvana {

QString CheckItemText(const CheckItem& item) {
    return item.kind == CheckItem::Kind::Installed ? item.name + QStringLiteral(" installed")
                                                   : item.name;
}

CheckList::CheckList(QObject* parent) : QObject(parent) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int CheckList::tickedCount() const {
    return static_cast<int>(std::count_if(items_.cbegin(), items_.cend(), [](const CheckItem& i) {
        return i.check == ItemCheck::Ticked;
    }));
}

int CheckList::findArchive(const QString& name, int value) const {
    for (int i = 0; i < count(); ++i) {
        const CheckItem& item = items_[i];
        if (item.kind == CheckItem::Kind::Archive && item.value == value && item.name == name) {
            return i;
        }
    }
    return -1;
}

void CheckList::clear() {
    items_.clear();
    emit itemsChanged();
}

int CheckList::addArchive(const QString& name, int value, ItemCheck check) {
    const int index = insertSorted({CheckItem::Kind::Archive, name, value, check});
    emit itemsChanged();
    return index;
}

void CheckList::addArchives(const QList<CheckItem>& items) {
    for (const CheckItem& item : items) {
        insertSorted({CheckItem::Kind::Archive, item.name, item.value, item.check});
    }
    emit itemsChanged();
}

void CheckList::showInstalled(QStringList names) {
    items_.clear();
    // The final places still come from insertSorted, whose locale order can differ from this one.
    names.sort(Qt::CaseInsensitive);
    for (QString& name : names) {
        insertSorted({CheckItem::Kind::Installed, std::move(name), 0, ItemCheck::Unchecked});
    }
    emit itemsChanged();
}

void CheckList::setCheck(int index, ItemCheck check) {
    if (index < 0 || index >= count()) {
        return;
    }
    items_[index].check = check;
    emit checkChanged(index);
}

int CheckList::insertSorted(CheckItem item) {
    // Before the items it equals, as a sorted list box places a new one.
    const QString text = CheckItemText(item);
    // Finds the first item that does not sort before the text. Adding "b.zip" to "a.zip", "B.zip",
    // "c.zip" gives index 1, ahead of "B.zip", since letter case is ignored.
    const auto place = std::lower_bound(items_.begin(), items_.end(), text,
                                        [this](const CheckItem& listed, const QString& t) {
                                            return collator_.compare(CheckItemText(listed), t) < 0;
                                        });
    // Taken before the insertion, which may invalidate the iterator.
    const auto index = static_cast<int>(place - items_.begin());
    items_.insert(index, std::move(item));
    return index;
}

}  // namespace corvana
