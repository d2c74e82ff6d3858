#pragma once

#include "program/tMyHttp.h"
#include "support/nginx_runner.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace corvana::testing {

// Runs events until no download client under owner is transferring; false when that never came.
bool WaitForIdleClients(const QObject& owner);
// Gives every download client under owner this inactivity period.
void ShortenClientsInactivity(const QObject& owner, std::chrono::milliseconds period);
// Gives every download client under owner this speed floor.
void SetClientsSpeedFloor(const QObject& owner, SpeedFloor floor);
// Names of part files and partial downloads (bytes and records) in folder.
QStringList PartFilesIn(const QString& folder);
// Files under folder that this process holds open.
QStringList OpenFilesUnder(const QString& folder);

// The three archives of the road on which every archive arrives: small, middling and over
// two megabytes, each of bytes that do not compress.
struct ThreeArchives {
    QByteArray a, b, c;
};

// The live status texts of a download of the three archives counted down to the last archive
// and ended with the status text alone.
void ExpectCountedDown(const QStringList& statusTexts);

// Debian's nginx serving the catalogue and the archives from a temporary folder, for a
// fixture of either face to inherit beside its own base.
class NginxSite {
protected:
    // Starts nginx over the site and points serverBaseUrl at it; a failure is fatal.
    void startSite(QString& serverBaseUrl);
    // Puts a file on the site under the download path.
    void publish(const QString& name, const QByteArray& bytes);
    // Publishes the three archives and a catalogue that plans each of them.
    ThreeArchives publishThreeArchives();
    // The three archives whole in folder, no part file left or file held open there, each
    // fetched by its own URL.
    void expectThreeArrivedWhole(const QString& folder, const ThreeArchives& archives) const;

    QTemporaryDir site;
    std::unique_ptr<NginxRunner> nginx;
};

}  // namespace corvana::testing
