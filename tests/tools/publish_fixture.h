#pragma once

#include "catalogue_tool.h"
#include "support/nginx_runner.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace corvana::testing {

// A maker's key, a release to make, a site folder and nginx serving `www` over HTTP and, at
// "/dav/", over WebDAV, as rclone publishes to it.
class PublishFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Starts nginx with these directives in its server block (locations that answer wrongly).
    void startServer(const QString& directives = {});
    // Lays out the release: docs.zip (readme.txt) and tools.zip (data.bin), or the archives the
    // manifest lines name.
    void writeRelease(const QByteArray& manifestLines, const QByteArray& data = "some data");
    // corvana-catalogue make of the release into site, signed, with extra options.
    void make(const QStringList& extra = {});
    // Runs the tool with arguments, rclone reading no configuration of the machine's.
    ProcessRun tool(const QStringList& arguments) const;
    ProcessRun publish(const QStringList& extra = {}) const;
    ProcessRun verify(const QStringList& extra = {}) const;

    // The file as the site holds it, and as the server holds it.
    QByteArray inSite(const QString& name) const;
    QByteArray served(const QString& name) const;
    QString servedPath(const QString& name) const;
    QString keyPath() const { return keys.filePath("maker.key"); }
    QString publicKeyPath() const { return keys.filePath("maker.pub"); }
    // The site's release files as the server should hold them.
    void expectServedAsInSite(const QStringList& names) const;

    TemporaryFolder keys;
    TemporaryFolder program;
    TemporaryFolder docs;
    TemporaryFolder work;
    TemporaryFolder site;
    TemporaryFolder www;
    QString manifest;
    std::unique_ptr<NginxRunner> nginx;
};

}  // namespace corvana::testing
