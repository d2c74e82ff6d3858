#pragma once

#include "core/name_index.h"

#include <QList>
#include <QString>

namespace corvana {

class tMyHttp;  // the download client, program/tMyHttp.h

// One archive to download and its client.
struct TDownloadEntry {
    QString name;
    tMyHttp* client = nullptr;  // owned by the engine (Qt parent) until AbortDownloads frees it
};

// The checker's download list: entries in the order added; look-ups ignore letter case.
class TDownloadList {
public:
    int count() const { return static_cast<int>(entries_.size()); }
    bool isEmpty() const { return entries_.isEmpty(); }
    // Index of the first entry named name (letter case ignored), or -1.
    int indexOf(const QString& name) const { return static_cast<int>(index_.find(name)); }
    void append(const QString& name, tMyHttp* client) {
        index_.add(name, entries_.size());
        entries_.append({name, client});
    }
    TDownloadEntry& operator[](int index) { return entries_[index]; }
    const TDownloadEntry& operator[](int index) const { return entries_[index]; }
    // Drops every entry; the clients are not touched.
    void clear() {
        entries_.clear();
        index_.clear();
    }

    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    QList<TDownloadEntry> entries_;  // names are not changed after append: index_ holds them
    CaseInsensitiveNameIndex index_;
};

}  // namespace corvana
