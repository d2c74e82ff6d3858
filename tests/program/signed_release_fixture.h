#pragma once

#include "engine_fixture.h"

#include "signatures/minisign_signature.h"
#include "support/signed_release.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

namespace corvana::testing {

// The engine of a build that holds the maker's key, against Debian's nginx serving a signed
// release: the page, its archives, corvana_release.txt and its minisign signature.
class SignedReleaseEngineTest : public NginxDownloadEngineTest {
protected:
    void SetUp() override;

    // Publishes the page, the archives and a manifest of them and of files, signed by key.
    void publishRelease(const QByteArray& page, const ReleaseContents& archives,
                        const ReleaseContents& files, std::int64_t serial = 7);
    // Publishes a manifest and its signature by signer (key when none is given).
    void publishManifest(const ReleaseManifest& manifest,
                         const MinisignSecretKey* signer = nullptr);
    // Publishes the manifest's and the signature's bytes as they are.
    void publishSigned(const QByteArray& manifest, const QByteArray& signature);
    // Removes a published file of the download path.
    void unpublish(const QString& name);
    // Texts of the error boxes shown so far.
    QStringList errorBoxes() const;
    // The serial recorded in the program folder, -1 when none.
    std::int64_t recordedSerial() const;

    const MinisignSecretKey key = MinisignSecretKey::Generate();
    // When the releases of these tests expire; the wait clock stands before it.
    const QDateTime expires =
        QDateTime::fromString(QStringLiteral("2027-01-31T12:00:00Z"), Qt::ISODate);
};

}  // namespace corvana::testing
