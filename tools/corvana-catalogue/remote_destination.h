#pragma once

#include <QByteArray>
#include <QString>

// Where publish puts a site: a local folder or an rclone remote ("name:path" of rclone's
// config, or a connection string ":backend,key=value,...:path").
class RemoteDestination {
public:
    // DEST as the maker gave it; an unquoted value of a connection string that holds ":" (a
    // URL, a host:port) is quoted as rclone wants it.
    explicit RemoteDestination(const QString& dest);

    // The rclone path of name inside the release folder (DEST/downloads/version6/name);
    // name empty: the folder itself.
    QString path(const QString& name = {}) const;
    // A short id of DEST for the publish state: the start of its SHA-256, so that a
    // credential written into DEST is never stored.
    QString id() const { return id_; }

    // Why DEST cannot be one (empty, starts with "-", holds a line break); empty when it can.
    static QString Problem(const QString& dest);
    // The connection string with each unquoted value that holds ":" quoted.
    static QString QuotedConnectionString(const QString& dest);

private:
    QString folder_;
    QString id_;
};
