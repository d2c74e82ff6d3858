#pragma once

#include "http/THttpCli.h"
#include "program/download/archive_fetch.h"

#include <QPointer>
#include <QString>

namespace corvana {

// A download client: one archive of the download list. Tag is the update-table row that first
// named the archive.
class tMyHttp : public THttpCli {
    Q_OBJECT

public:
    using THttpCli::THttpCli;

    QString FileName;              // the archive's name as column 2 of the update table gives it
    qint64 size = 0;               // the archive's size in bytes as the catalogue states it
    int run = 0;                   // the Download that started it
    QPointer<ArchiveFetch> fetch;  // its download's requests, a child of it; none before one
};

}  // namespace corvana
