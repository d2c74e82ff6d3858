#pragma once

#include "support/process_run.h"
#include "support/temporary_folder.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace corvana::testing {

// The demo installation (tools/make-demo-site) with a copy of the real checker in its program
// folder, a home whose desktop names the documents folder, and the maker's site for it. The
// checker runs as a process of its own with no display: DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM unset, no proxy.
class DemoInstallationTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The environment the checker runs in, its server base set to server.
    QProcessEnvironment environment(const QString& server) const;
    // Runs the checker with arguments to its end, the event loop running meanwhile (an
    // in-process server answers it).
    ProcessRun runChecker(const QStringList& arguments, const QString& server) const;
    // The same in env.
    ProcessRun runChecker(const QStringList& arguments, const QProcessEnvironment& env) const;
    // What `corvana-catalogue plan` prints for the site's page and this installation.
    ProcessRun plan() const;

    QString checker() const { return programFolder + QStringLiteral("Corvana_version_check6"); }
    QString page() const;
    QString siteFolder() const;  // site + "/downloads/version6"

    TemporaryFolder root;
    QString programFolder;  // with "/"
    QString documents;      // the suite's documents folder (Documents/corvan6), no "/"
    QString site;
    QString home;
};

}  // namespace corvana::testing
