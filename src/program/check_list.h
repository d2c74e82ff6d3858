#pragma once

#include <QCollator>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace corvana {

// An item's check box: the check list shows a pending or failed archive grayed, a downloaded
// one ticked; the user may tick or untick any item by hand.
enum class ItemCheck : std::uint8_t { Unchecked, Grayed, Ticked };

// One item of the check list.
struct CheckItem {
    enum class Kind : std::uint8_t {
        Archive,    // an archive of the download list; value = its row in the update table
        Installed,  // a file that the last Install put in place; value 0
    };
    Kind kind = Kind::Archive;
    QString name;  // the archive's or the installed file's name
    int value = 0;
    ItemCheck check = ItemCheck::Unchecked;

    bool operator==(const CheckItem&) const = default;
};

// The item's text as the list shows it: the archive's name, or the file's name + " installed".
QString CheckItemText(const CheckItem& item);

// The check list as the engine holds it: items kept in the order of a sorted list box (by the
// user's locale, letter case ignored), so that index i is the i-th item the list shows.
class CheckList : public QObject {
    Q_OBJECT

public:
    explicit CheckList(QObject* parent = nullptr);

    int count() const { return static_cast<int>(items_.size()); }
    // The item at index (0 <= index < count()).
    const CheckItem& item(int index) const { return items_[index]; }
    // The number of ticked items.
    int tickedCount() const;
    // The first archive item (from the top) with this value and exactly this name; -1 if none.
    int findArchive(const QString& name, int value) const;

    // Removes every item.
    void clear();
    // Adds an archive item at its sorted place; returns its index.
    int addArchive(const QString& name, int value, ItemCheck check);
    // Adds archive items, each at its sorted place, as one change.
    void addArchives(const QList<CheckItem>& items);
    // Replaces the items by one unchecked Installed item per name, sorted.
    void showInstalled(QStringList names);
    // Sets the check of the item at index; ignored outside the list.
    void setCheck(int index, ItemCheck check);

signals:
    // After items were added or removed: every index may have moved.
    void itemsChanged();
    // After the check of the item at index changed.
    void checkChanged(int index);

private:
    int insertSorted(CheckItem item);

    QList<CheckItem> items_;
    QCollator collator_;
};

}  // namespace corvana
