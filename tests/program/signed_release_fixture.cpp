/*
 * Puts signed releases into the folder that nginx serves, and reads back what a connect showed and
 * recorded. publishRelease writes the page and archives, then hands a manifest to publishManifest,
 * which signs it and passes both byte strings to publishSigned. Tests can enter at a later step to
 * publish parts that do not match.
 */
#include "signed_release_fixture.h"

#include "catalogue_access/accepted_serial.h"

#include <QFile>

namespace corvana::testing {

void SignedReleaseEngineTest::SetUp() {
    NginxDownloadEngineTest::SetUp();
    // The public half of the fixture's key; a test wanting other keys, or none, changes this
    // before it makes an engine.
    settings.cataloguePublicKey = KeySetting(key);
}

void SignedReleaseEngineTest::publishRelease(const QByteArray& page,
                                             const ReleaseContents& archives,
                                             const ReleaseContents& files, std::int64_t serial) {
    publish(QStringLiteral("corvana_versions.htm"), page);
    for (const auto& [name, bytes] : archives) {
        publish(name, bytes);
    }
    publishManifest(ReleaseOf(page, archives, files, serial, expires));
}

void SignedReleaseEngineTest::publishManifest(const ReleaseManifest& manifest,
                                              const MinisignSecretKey* signer) {
    const QByteArray bytes = WriteReleaseManifest(manifest);
    // The signature is made over the very bytes that are published, and names the manifest's own
    // serial. Without a signer the fixture's key signs.
    publishSigned(bytes, SignRelease(bytes, signer != nullptr ? *signer : key, manifest.serial));
}

void SignedReleaseEngineTest::publishSigned(const QByteArray& manifest,
                                            const QByteArray& signature) {
    publish(QString::fromLatin1(kReleaseManifestName), manifest);
    publish(QString::fromLatin1(kReleaseSignatureName), signature);
}

void SignedReleaseEngineTest::unpublish(const QString& name) {
    QFile::remove(site.path() + QLatin1String(DownloadPath) + name);
}

QStringList SignedReleaseEngineTest::errorBoxes() const {
    QStringList texts;
    for (const ScriptedDialogs::Shown& shown : dialogs.shown()) {
        if (shown.type == DialogType::Error) {
            texts.append(shown.text);
        }
    }
    return texts;
}

std::int64_t SignedReleaseEngineTest::recordedSerial() const {
    // -1 stands for no recorded serial.
    return ReadAcceptedSerial(programFolder).value_or(-1);
}

}  // namespace corvana::testing
