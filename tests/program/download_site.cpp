#include "download_site.h"

#include "archives/part_files.h"
#include "archives/partial_download.h"
#include "support/catalogue_pages.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace corvana::testing {

bool WaitForIdleClients(const QObject& owner) {
    return WaitUntil([&] {
        for (const tMyHttp* client : owner.findChildren<tMyHttp*>()) {
            if (client->Busy() || (client->fetch && client->fetch->busy())) {
                return false;
            }
        }
        return true;
    });
}

void ShortenClientsInactivity(const QObject& owner, std::chrono::milliseconds period) {
    for (tMyHttp* client : owner.findChildren<tMyHttp*>()) {
        client->setInactivityTimeout(period);
    }
}

void SetClientsSpeedFloor(const QObject& owner, SpeedFloor floor) {
    for (tMyHttp* client : owner.findChildren<tMyHttp*>()) {
        client->setSpeedFloor(floor);
    }
}

QStringList PartFilesIn(const QString& folder) {
    QStringList parts;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (IsPartFileName(name) || IsPartialDownloadFileName(name)) {
            parts.append(name);
        }
    }
    return parts;
}

QStringList OpenFilesUnder(const QString& folder) {
    const QString prefix = QFileInfo(folder).canonicalFilePath() + u'/';
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(prefix)) {
            open.append(target);
        }
    }
    return open;
}

void NginxSite::startSite(QString& serverBaseUrl) {
    ASSERT_TRUE(site.isValid());
    nginx = std::make_unique<NginxRunner>(site.path());
    QString why;
    ASSERT_TRUE(nginx->start(&why)) << why.toStdString();
    serverBaseUrl = nginx->url(QString());
}

void NginxSite::publish(const QString& name, const QByteArray& bytes) {
    const QString folder = site.path() + QLatin1String(DownloadPath);
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteFile(folder + name, bytes);
}

}  // namespace corvana::testing
