#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What publish remembers in the site folder (SITE/.corvana-publish-state), per destination (by
// RemoteDestination::id): the archives the last release published there listed, and when each
// archive that a release published there no longer lists left it. UTF-8 lines:
//   corvana-publish-state 1
//   listed DESTID NAME
//   left DESTID YYYY-MM-DDTHH:MM:SSZ NAME
class PublishState {
public:
    static constexpr char kFileName[] = ".corvana-publish-state";
    static constexpr qsizetype kLimit = 4 * 1024 * 1024;

    // The state of site; empty when it has none. Throws corvana::Exception for a damaged file
    // (naming the line), which is never overwritten unread.
    static PublishState Read(const QString& site);
    // Writes it whole into site (beside the old one, renamed over it); throws when it cannot.
    void write(const QString& site) const;

    QStringList listed(const QString& dest) const { return listed_.value(dest); }
    void setListed(const QString& dest, const QStringList& names) { listed_[dest] = names; }
    // Archives that left the release published at dest, with when.
    QHash<QString, QDateTime> left(const QString& dest) const { return left_.value(dest); }
    void setLeft(const QString& dest, const QHash<QString, QDateTime>& left) { left_[dest] = left; }

private:
    QHash<QString, QStringList> listed_;
    QHash<QString, QHash<QString, QDateTime>> left_;
};

// A UTC time as the state and the manifest write it: 2027-01-04T07:00:00Z.
QString UtcText(const QDateTime& time);
// The time from that text; invalid when it is not one.
QDateTime UtcFromText(const QString& text);
