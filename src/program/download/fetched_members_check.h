#pragma once

#include "catalogue_page/release_manifest_format.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvana {

// A marked row of an archive fetched by member ranges, with the release's line for its file
// (none when the release lists no such file, which no member can meet).
struct FetchedMemberLine {
    QString rowName;
    std::optional<ReleaseItem> line;
};

// Why the archive of fetched members at bytesPath does not hold, for each row, the content of
// the row's release line (size and SHA-256 of the member that installing the row takes);
// empty when it does. A row whose member is absent is left to the installation.
QString FetchedMembersRefusal(const QString& bytesPath, const QList<FetchedMemberLine>& rows);

}  // namespace corvana
