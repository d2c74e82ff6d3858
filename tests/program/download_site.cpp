/*
 * Helpers for tests that run real downloads: some wait for or tune the HTTP clients found below an
 * owner object, some inspect what a run leaves on disk and in the process, and NginxSite serves
 * the files. A test starts the site first, which yields the base URL for the engine, then
 * publishes archives and a catalogue page into the served folder. After the run the same bytes are
 * compared with the files that arrived, and the server's log shows how they were asked for.
 */
#include "download_site.h"

#include "archives/part_files.h"
#include "archives/partial_download.h"
#include "support/catalogue_pages.h"
#include "support/test_files.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvana::testing {

bool WaitForIdleClients(const QObject& owner) {
    // The children are looked up again at each poll, so a client created during the wait is waited
    // for as well.
    return WaitUntil([&] {
        for (const tMyHttp* client : owner.findChildren<tMyHttp*>()) {
            // A client may have no fetch, so the pointer is tested before its busy state is read.
            if (client->Busy() || (client->fetch && client->fetch->busy())) {
                return false;
            }
        }
        return true;
    });
}

// Reaches only the clients that exist at the time of the call; one created later keeps its own
// period.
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
    // Hidden is needed because part files such as .corvana-abc123.part begin with a dot and would
    // not be listed without it.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (IsPartFileName(name) || IsPartialDownloadFileName(name)) {
            parts.append(name);
        }
    }
    return parts;
}

QStringList OpenFilesUnder(const QString& folder) {
    // The links under /proc hold resolved paths, so the folder has to be resolved too, and it must
    // exist for that. The slash keeps /tmp/ab from counting as inside /tmp/a.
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

void ExpectCountedDown(const QStringList& statusTexts) {
    // Live updates count down between the completions; each completion counts one archive.
    QList<int> counts;
    for (const QString& text : statusTexts) {
        const qsizetype end = text.indexOf(QStringLiteral(" to download, = "));
        ASSERT_GT(end, 0) << text.toStdString();
        counts.append(text.left(end).toInt());
    }
    // Sorted when read backwards means never rising when read forwards: 2, 2, 1, 0 passes and 2,
    // 1, 2 does not.
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()))
        << statusTexts.join(u'|').toStdString();
    // These counts fit a run of three archives, where each completion must have been shown.
    for (int left : {2, 1, 0}) {
        EXPECT_TRUE(counts.contains(left)) << left;
    }
    EXPECT_EQ(statusTexts.last(), u"0 to download, = 0K") << "the status text alone at the end";
}

// The URL goes out through the parameter because fatal assertions need a function that returns
// void.
void NginxSite::startSite(QString& serverBaseUrl) {
    ASSERT_TRUE(site.isValid());
    nginx = std::make_unique<NginxRunner>(site.path());
    QString why;
    ASSERT_TRUE(nginx->start(&why)) << why.toStdString();
    serverBaseUrl = nginx->url(QString());
}

void NginxSite::publish(const QString& name, const QByteArray& bytes) {
    // The parts are simply joined, so DownloadPath must bring a slash at both ends.
    const QString folder = site.path() + QLatin1String(DownloadPath);
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteFile(folder + name, bytes);
}

ThreeArchives NginxSite::publishThreeArchives() {
    // The 17 bytes over 2 MiB make the last size round up to the listed 2,049K.
    ThreeArchives archives{RandomBytes(3 * 1024), RandomBytes(300 * 1024),
                           RandomBytes(2 * 1024 * 1024 + 17)};
    publish(QStringLiteral("a.zip"), archives.a);
    publish(QStringLiteral("B.zip"), archives.b);
    publish(QStringLiteral("c.zip"), archives.c);
    publish(QStringLiteral("corvana_versions.htm"),
            PlannedCatalogue({{"a.zip", "3K"}, {"B.zip", "300K"}, {"c.zip", "2,049K"}}));
    return archives;
}

void NginxSite::expectThreeArrivedWhole(const QString& folder,
                                        const ThreeArchives& archives) const {
    // The folder must end in a slash, as the names are appended directly.
    EXPECT_EQ(ReadFile(folder + "a.zip"), archives.a);
    EXPECT_EQ(ReadFile(folder + "B.zip"), archives.b);
    EXPECT_EQ(ReadFile(folder + "c.zip"), archives.c);
    EXPECT_TRUE(PartFilesIn(folder).isEmpty()) << PartFilesIn(folder).join(u' ').toStdString();
    EXPECT_TRUE(OpenFilesUnder(folder).isEmpty());
    // Each archive by its own URL under the download base, each on its own connection.
    const QString log = nginx->accessLog();
    for (const char* path : {"a.zip", "B.zip", "c.zip"}) {
        // Status 200 means a whole body; an archive fetched by ranges would be logged with 206 and
        // fail here.
        EXPECT_TRUE(log.contains(
            QStringLiteral("GET /downloads/version6/%1 HTTP/1.1\" 200").arg(QLatin1String(path))))
            << log.toStdString();
    }
}

}  // namespace corvana::testing
