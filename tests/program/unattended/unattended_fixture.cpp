/*
 * Builds a demo installation and the site that serves it in a temporary folder, then runs a copy
 * of the real checker there as a separate process. SetUp() must come first, since it fills in the
 * paths that the other methods read. A run given a server address goes through environment(),
 * which shields the child from the tester's desktop and proxies, and on to the overload that
 * starts the process and collects its exit code and output. plan() asks the catalogue tool about
 * the same page and folders.
 */
#include "unattended_fixture.h"

#include "support/test_files.h"
#include "support/wait_until.h"
#include "tools/catalogue_tool.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>

namespace corvana::testing {

void DemoInstallationTest::SetUp() {
    programFolder = root.filePath("Corvana Tools 6") + u'/';
    home = root.filePath("home");
    documents = home + QStringLiteral("/Documents/corvan6");
    site = root.filePath("site");
    const ProcessRun made =
        RunProcess(QStringLiteral("python3"),
                   {QStringLiteral(CORVANA_MAKE_DEMO_SITE), programFolder, documents, site});
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    // The script has to run before this, because the copy needs the program folder to exist.
    // QFile::copy also refuses to replace a file, so the script must not leave one under the
    // checker's name.
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANA_CHECKER), checker()));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")));
    // Names the parent, home + "/Documents", while documents also includes the corvan6 folder
    // below it.
    WriteFile(home + QStringLiteral("/.config/user-dirs.dirs"),
              QByteArray("XDG_DOCUMENTS_DIR=\"") + QFile::encodeName(home) + "/Documents\"\n");
}

QProcessEnvironment DemoInstallationTest::environment(const QString& server) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment, such as PATH, is kept. XDG_CONFIG_HOME has to go, or the
    // desktop's settings would be looked for there and not in the .config folder under the new
    // HOME.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy",
                             "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("CORVANA_SERVER"), server);
    return env;
}

ProcessRun DemoInstallationTest::runChecker(const QStringList& arguments,
                                            const QString& server) const {
    return runChecker(arguments, environment(server));
}

ProcessRun DemoInstallationTest::runChecker(const QStringList& arguments,
                                            const QProcessEnvironment& env) const {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(root.path());
    process.start(checker(), arguments);
    const bool finished = WaitUntil([&] { return process.state() == QProcess::NotRunning; },
                                    std::chrono::seconds(120));
    EXPECT_TRUE(finished) << process.errorString().toStdString();
    // A checker that hangs is killed after the 120 seconds and waited for, so that no running
    // process is left behind when the QProcess is destroyed.
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ProcessRun run;
    // After a crash or a timeout the exit code keeps ProcessRun's initial value, since the process
    // gave none of its own.
    if (finished && process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

ProcessRun DemoInstallationTest::plan() const {
    return RunProcess(CatalogueToolPath(),
                      {QStringLiteral("plan"), page(), QStringLiteral("--program"), programFolder,
                       QStringLiteral("--documents"), documents});
}

QString DemoInstallationTest::page() const {
    return siteFolder() + QStringLiteral("/corvana_versions.htm");
}

QString DemoInstallationTest::siteFolder() const {
    return site + QStringLiteral("/downloads/version6");
}

}  // namespace corvana::testing
