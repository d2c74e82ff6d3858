#pragma once

#include "catalogue_page/release_manifest_format.h"
#include "signatures/minisign_signature.h"
#include "signatures/sha256.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

namespace corvana::testing {

// A release manifest whose page line is page's, with the given serial, valid for a year.
inline QByteArray ReleaseManifestFor(const QByteArray& page, std::int64_t serial = 7) {
    ReleaseManifest manifest;
    manifest.serial = serial;
    manifest.expires = QDateTime::fromSecsSinceEpoch(
        QDateTime::currentSecsSinceEpoch() + 365 * 24 * 3600, Qt::UTC);
    manifest.page = {QStringLiteral("corvana_versions.htm"),
                     static_cast<std::uint64_t>(page.size()), Sha256::Of(page)};
    return WriteReleaseManifest(manifest);
}

// The manifest's line for an item of these bytes.
inline ReleaseItem ReleaseItemOf(const QString& name, const QByteArray& bytes) {
    return {name, static_cast<std::uint64_t>(bytes.size()), Sha256::Of(bytes)};
}

// Names and bytes of a release's archives or files.
using ReleaseContents = QList<std::pair<QString, QByteArray>>;

// A release manifest of page, archives and files, with the given serial and expiry.
inline ReleaseManifest ReleaseOf(const QByteArray& page, const ReleaseContents& archives,
                                 const ReleaseContents& files, std::int64_t serial,
                                 const QDateTime& expires) {
    ReleaseManifest manifest;
    manifest.serial = serial;
    manifest.expires = expires;
    manifest.page = ReleaseItemOf(QStringLiteral("corvana_versions.htm"), page);
    for (const auto& [name, bytes] : archives) {
        manifest.archives.append(ReleaseItemOf(name, bytes));
    }
    for (const auto& [name, bytes] : files) {
        manifest.files.append(ReleaseItemOf(name, bytes));
    }
    manifest.index();
    return manifest;
}

// The manifest's minisign signature as the maker's tool writes it.
inline QByteArray SignRelease(const QByteArray& manifest, const MinisignSecretKey& key,
                              std::int64_t serial = 7) {
    return SignMinisign(
        manifest, key,
        QStringLiteral("timestamp:1\tserial:%1\tfile:corvana_release.txt\thashed").arg(serial));
}

// The build setting that trusts key.
inline QByteArray KeySetting(const MinisignSecretKey& key) {
    return MinisignPublicKeyLine(key.publicKey()).toLatin1();
}

}  // namespace corvana::testing
