#pragma once

#include <QHash>
#include <QString>

#include <utility>

namespace corvana {

// The first position recorded for each name, letter case ignored as QString::compare with
// Qt::CaseInsensitive ignores it: look-ups by name in constant time instead of a scan per name.
class CaseInsensitiveNameIndex {
public:
    // Records position for name unless the name (in any letter case) already has one.
    void add(const QString& name, qsizetype position) {
        QString key = name.toCaseFolded();
        if (!positions_.contains(key)) {
            positions_.insert(std::move(key), position);
        }
    }
    // The first position recorded for name, or -1.
    qsizetype find(const QString& name) const { return positions_.value(name.toCaseFolded(), -1); }
    void clear() { positions_.clear(); }

private:
    QHash<QString, qsizetype> positions_;  // keyed by the case-folded name
};

}  // namespace corvana
