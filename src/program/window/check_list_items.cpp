#include "program/window/check_list_items.h"

#include <QCollator>
#include <QListWidget>

#include <memory>
#include <utility>

namespace corvana {

namespace {

// Sorts by the user's locale ignoring case, as the platform's sorted list boxes do; Qt's own
// item order is case-sensitive. The items of one filling of a list share one collator, since
// making a collator costs far more than a comparison.
class CheckListItem final : public QListWidgetItem {
public:
    CheckListItem(const QString& text, std::shared_ptr<const QCollator> collator)
        : QListWidgetItem(text), collator_(std::move(collator)) {}
    bool operator<(const QListWidgetItem& other) const override {
        return collator_->compare(text(), other.text()) < 0;
    }
    const std::shared_ptr<const QCollator>& collator() const { return collator_; }

private:
    std::shared_ptr<const QCollator> collator_;
};

// The collator of the items already in the list, else a new one in the user's locale.
std::shared_ptr<const QCollator> CollatorFor(const QListWidget& list) {
    if (list.count() > 0) {
        if (const auto* first = dynamic_cast<const CheckListItem*>(list.item(0))) {
            return first->collator();
        }
    }
    auto collator = std::make_shared<QCollator>();
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

}  // namespace

QListWidgetItem* AddCheckListItem(QListWidget& list, const QString& text, int value,
                                  Qt::CheckState state) {
    auto* item = new CheckListItem(text, CollatorFor(list));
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

}  // namespace corvana
