#pragma once

#include "catalogue_page/release_manifest_format.h"
#include "signatures/sha256.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace corvana {

// What a downloaded archive must be by the signed release: the size and SHA-256 of its line in
// the release manifest. It is fed the body as the body goes to the part file (no second read)
// and asked before the part is committed; a part that fails is never committed. A download
// that resumes a partial must first add the partial's bytes already on disk (once, when the
// resume starts), so that the digest covers the whole archive.
class ArchiveContentCheck {
public:
    // expected: the archive's line in the manifest; nullopt when the manifest has none, which
    // no body can meet.
    ArchiveContentCheck(QString archiveName, std::optional<ReleaseItem> expected);

    // The next bytes of the archive, in order.
    void add(QByteArrayView bytes);
    // Bytes added so far.
    std::uint64_t added() const { return added_; }
    // Empty when the bytes added are the manifest's archive; else why not. Ends the digest:
    // asked once.
    QString verdict();
    // The manifest has a line for the archive.
    bool listed() const { return expected_.has_value(); }
    // Forgets every byte added, for a fetch from the archive's start.
    void restart();

private:
    QString archiveName_;
    std::optional<ReleaseItem> expected_;
    Sha256 digest_;
    std::uint64_t added_ = 0;
};

// True when a regular file stands at path (no link followed) with the size and SHA-256 of the
// release's line for it: an archive that need not be fetched again. Never blocks on a FIFO.
bool IsReleasedArchive(const QString& path, const ReleaseItem& line);

}  // namespace corvana
