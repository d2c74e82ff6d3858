/*
 * Sets up a signed release, a WebDAV server and the runs of the catalogue tool that the publish
 * tests share. SetUp() makes the key and the release's input, make() builds the site from it, and
 * publish() sends that site to the server's folder, where served() reads it straight from disk.
 * startServer() has to come before publish() and verify(), which take their address from nginx.
 */
#include "publish_fixture.h"

#include <QDir>
#include <QFile>

namespace corvana::testing {

void PublishFixture::SetUp() {
    const ProcessRun made = tool({"keygen", "--out", keys.filePath("maker")});
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    work.write("rclone.conf", "");
    writeRelease("docs.zip\treadme.txt\tRead me\ntools.zip\tdata.bin\tdata\n");
}

// The DAV switch and the directives are set before start(). A later call replaces the runner but
// serves the same folder, so what was published stays.
void PublishFixture::startServer(const QString& directives) {
    nginx = std::make_unique<NginxRunner>(www.path());
    nginx->dav = true;
    nginx->serverDirectives = directives;
    QString why;
    ASSERT_TRUE(nginx->start(&why)) << why.toStdString();
}

void PublishFixture::writeRelease(const QByteArray& manifestLines, const QByteArray& data) {
    docs.write("readme.txt", "read me first");
    program.write("data.bin", data);
    manifest = work.write("release.manifest", manifestLines);
}

void PublishFixture::make(const QStringList& extra) {
    const ProcessRun made =
        tool(QStringList{"make", "--program", program.path(), "--documents", docs.path(),
                         "--manifest", manifest, "--out", site.path(), "--key", keyPath()} +
             extra);
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
}

ProcessRun PublishFixture::tool(const QStringList& arguments) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // rclone then uses this configuration, not that of whoever runs the tests.
    env.insert("RCLONE_CONFIG", work.filePath("rclone.conf"));
    // A refused request fails at once rather than after rclone's retries.
    env.insert("RCLONE_RETRIES", "1");
    env.insert("RCLONE_LOW_LEVEL_RETRIES", "1");
    return RunProcess(CatalogueToolPath(), arguments, {}, env);
}

ProcessRun PublishFixture::publish(const QStringList& extra) const {
    // As a maker writes it: rclone needs the URL quoted, which publish does.
    const QString dest = QStringLiteral(":webdav,url=%1:").arg(nginx->url("/dav"));
    return tool(QStringList{"publish", site.path(), "--to", dest} + extra);
}

// Reads from the server's root, whereas publish() writes below /dav.
ProcessRun PublishFixture::verify(const QStringList& extra) const {
    return tool(QStringList{"verify", nginx->url(QString())} + extra);
}

QByteArray PublishFixture::inSite(const QString& name) const {
    return site.read("downloads/version6/" + name);
}

QString PublishFixture::servedPath(const QString& name) const {
    return www.filePath("downloads/version6/" + name);
}

QByteArray PublishFixture::served(const QString& name) const {
    return www.read("downloads/version6/" + name);
}

void PublishFixture::expectServedAsInSite(const QStringList& names) const {
    for (const QString& name : names) {
        // Two empty results would compare equal, so the site's copy must have bytes first.
        EXPECT_FALSE(inSite(name).isEmpty()) << name.toStdString();
        EXPECT_EQ(served(name), inSite(name)) << name.toStdString();
    }
}

}  // namespace corvana::testing
