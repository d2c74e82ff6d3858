// The maker's road end to end: corvana-catalogue make turns a release into its site, and the real
// window connects to that site, installs from its archives, and leaves the installation equal to
// the release byte for byte (an existing ".ini" and the updater's own file aside).
#include "install_fixture.h"

#include "catalogue_access/accepted_serial.h"
#include "support/nginx_runner.h"
#include "support/pe_writer.h"
#include "support/process_run.h"
#include "support/temporary_folder.h"
#include "tools/catalogue_tool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace corvana::testing {
namespace {

constexpr const char* kArchives[] = {"tools.zip", "docs.zip", "extras.zip"};

// A module of version 6.0.0.252 that differs from the others by its trailing bytes.
QByteArray Module(const QByteArray& tail) {
    return WritePeImage().bytes + tail;
}

class ReleaseRoundTripTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        const struct {
            bool documents;
            const char* name;
            QByteArray bytes;
            const char* archive;
        } files[] = {
            {false, "corvana6.exe", Module("main"), "tools.zip"},
            {false, "cv6tools.dll", Module("tools"), "tools.zip"},
            {false, "Corvana_version_check6.exe", Module("updater"), "tools.zip"},
            {false, "Corvana_version_check6", "this platform's checker, version 2", "tools.zip"},
            {false, "extra.res", "resources v2", "extras.zip"},
            {true, "readme.txt", "read me, version 2", "docs.zip"},
            {true, "corvana.ini", "[defaults]\nfresh=1\n", "docs.zip"},
            {true, "guide.chm", QByteArray(5000, 'g'), "docs.zip"},
        };
        QByteArray manifest = "# the release\n";
        for (const auto& file : files) {
            (file.documents ? releaseDocs : releaseProgram).write(file.name, file.bytes);
            manifest += QByteArray(file.archive) + '\t' + file.name + "\tabout it\n";
        }
        const QString manifestPath = manifestFolder.write("release.manifest", manifest);
        const ProcessRun made =
            RunProcess(CatalogueToolPath(),
                       {"make", "--program", releaseProgram.path(), "--documents",
                        releaseDocs.path(), "--manifest", manifestPath, "--out", site.path()});
        ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
        siteFolder = site.filePath("downloads/version6");

        // The older installation: an old main program, an old resource, the user's own .ini,
        // an old read-me; the tools, the guide and the updater are missing.
        WriteFile(programFolder + "corvana6.exe", Module("old main"));
        WriteFile(programFolder + "extra.res", "resources v1");
        WriteFile(docs() + "/readme.txt", "read me, version 1");
        WriteFile(docs() + "/corvana.ini", "[mine]\n");
    }

    // Install confirmed on a window whose archives are all in the download folder; then the
    // installation must be the release.
    void installAndCompare(TFormCVVersionChecker& window) {
        for (const char* name :
             {"corvana6.exe", "cv6tools.dll", "Corvana_version_check6.exe",
              "Corvana_version_check6", "extra.res", "readme.txt", "guide.chm"}) {
            EXPECT_EQ(mark(window, name), u"*") << name;
        }
        EXPECT_EQ(mark(window, "corvana.ini"), u"OK") << "Install would keep it: not marked";
        dialogs.clear();
        install(window);
        EXPECT_EQ(boxesAfterConfirmation(), QStringList());
        EXPECT_EQ(caption(window, "ButtonClose"), u"Done!");

        std::map<QString, QByteArray> expectedProgram = Files(releaseProgram.path());
        // The running checker's new copy lands in "temp" and the program folder keeps the
        // running one; the suite's Windows build is a plain file of the program folder.
        expectedProgram["temp/Corvana_version_check6"] = expectedProgram["Corvana_version_check6"];
        expectedProgram["Corvana_version_check6"] =
            ReadFile(programFolder + "Corvana_version_check6");
        for (const char* archive : kArchives) {
            expectedProgram[archive] = ReadFile(QDir(siteFolder).filePath(archive));
        }
        // The existing .ini is not marked, so a download fetches only docs.zip's marked members.
        const QByteArray docsZip = ReadFile(programFolder + "docs.zip");
        if (docsZip != expectedProgram["docs.zip"]) {
            EXPECT_FALSE(docsZip.contains("corvana.ini"));
            expectedProgram["docs.zip"] = docsZip;
        }
        // A signed release leaves its serial beside the program.
        if (!settings.cataloguePublicKey.isEmpty()) {
            const QString record = QString::fromUtf16(AcceptedSerialFileName);
            EXPECT_TRUE(ReadAcceptedSerial(programFolder).has_value());
            expectedProgram[record] = ReadFile(programFolder + record);
        }
        EXPECT_EQ(Files(programFolder), expectedProgram);

        std::map<QString, QByteArray> expectedDocs = Files(releaseDocs.path());
        expectedDocs["corvana.ini"] = "[mine]\n";  // an existing .ini stays
        EXPECT_EQ(Files(docs()), expectedDocs);
    }

    // Every file below folder, relative name -> bytes.
    static std::map<QString, QByteArray> Files(const QString& folder) {
        std::map<QString, QByteArray> files;
        for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            files[QDir(folder).relativeFilePath(path)] = ReadFile(path);
        }
        return files;
    }

    void downloadAndInstallFrom(const NginxRunner& nginx);

    TemporaryFolder manifestFolder;
    TemporaryFolder releaseProgram;
    TemporaryFolder releaseDocs;
    TemporaryFolder site;
    QString siteFolder;
};

// Runs Connect, Download and Install in the window against nginx serving the site; Install
// must leave the release.
void ReleaseRoundTripTest::downloadAndInstallFrom(const NginxRunner& nginx) {
    auto window = activatedWindow();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    ASSERT_TRUE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
    click(*window, "ButtonDownload");
    ASSERT_TRUE(
        WaitUntil([&] { return the<QAbstractButton>(*window, "ButtonInstall").isEnabled(); },
                  std::chrono::seconds(30)))
        << dialogs.texts().join(u'|').toStdString() << nginx.errorLog().toStdString();
    installAndCompare(*window);
}

TEST_F(ReleaseRoundTripTest, InstallFromTheMadeArchivesGivesTheRelease) {
    serveCatalogue(ReadFile(QDir(siteFolder).filePath("corvana_versions.htm")));
    // The archives as a finished download leaves them in the download folder.
    for (const char* archive : kArchives) {
        ASSERT_TRUE(QFile::copy(QDir(siteFolder).filePath(archive), programFolder + archive));
    }
    auto window = readyWindow({kArchives, kArchives + 3});
    installAndCompare(*window);
}

TEST_F(ReleaseRoundTripTest, DownloadAndInstallFromTheSiteServedByNginxGiveTheRelease) {
    NginxRunner nginx(site.path());
    QString why;
    ASSERT_TRUE(nginx.start(&why)) << why.toStdString();
    settings.serverBaseUrl = nginx.url(QString());
    auto window = activatedWindow();
    ASSERT_TRUE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
    click(*window, "ButtonDownload");
    ASSERT_TRUE(
        WaitUntil([&] { return the<QAbstractButton>(*window, "ButtonInstall").isEnabled(); },
                  std::chrono::seconds(30)))
        << dialogs.texts().join(u'|').toStdString() << nginx.errorLog().toStdString();
    QList<CheckItem> ticked;
    for (const char* archive : {"docs.zip", "extras.zip", "tools.zip"}) {
        ticked.append({archive, 0, Qt::Checked});
    }
    QList<CheckItem> items = checkItems(*window);
    for (CheckItem& item : items) {
        item.value = 0;
    }
    EXPECT_EQ(items, ticked);
    installAndCompare(*window);
}

TEST_F(ReleaseRoundTripTest, ASignedSiteServedByNginxVerifiesAndATamperedOneDoesNot) {
    const QString keyName = manifestFolder.filePath("maker");
    const ProcessRun keygen = RunProcess(CatalogueToolPath(), {"keygen", "--out", keyName});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.errText().toStdString();
    const QString page = QDir(siteFolder).filePath("corvana_versions.htm");
    // The release manifest the make wrote, signed as make --key signs it.
    const ProcessRun signedRelease = RunProcess(
        CatalogueToolPath(),
        {"sign", QDir(siteFolder).filePath("corvana_release.txt"), "--key", keyName + ".key"});
    ASSERT_EQ(signedRelease.exitCode, 0) << signedRelease.errText().toStdString();
    settings.cataloguePublicKey = keygen.outText().section(u'=', 1).trimmed().toLatin1();
    NginxRunner nginx(site.path());
    QString why;
    ASSERT_TRUE(nginx.start(&why)) << why.toStdString();
    settings.serverBaseUrl = nginx.url(QString());

    auto window = activatedWindow();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(mark(*window, "corvana6.exe"), u"*");
    EXPECT_TRUE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());

    // One byte more on the server: the page is no longer the one signed.
    QFile served(page);
    ASSERT_TRUE(served.open(QIODevice::Append));
    served.write(" ");
    served.close();
    click(*window, "ButtonConnect");
    EXPECT_EQ(dialogs.texts(), QStringList{"The catalogue page's signature is not valid."});
    EXPECT_EQ(UpdateCellText(window->updateTable(), 1, 1), QString());
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonDownload").isEnabled());
}

TEST_F(ReleaseRoundTripTest, AReleaseSignedByMinisignIsDownloadedAndInstalled) {
    const QString minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    ASSERT_FALSE(minisign.isEmpty()) << "minisign is not installed (tools/install-deps)";
    const QString keyName = manifestFolder.filePath("maker");
    const ProcessRun keygen =
        RunProcess(minisign, {"-G", "-W", "-p", keyName + ".pub", "-s", keyName + ".key"});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.errText().toStdString();
    const ProcessRun signedRelease = RunProcess(
        minisign,
        {"-S", "-s", keyName + ".key", "-m", QDir(siteFolder).filePath("corvana_release.txt")});
    ASSERT_EQ(signedRelease.exitCode, 0) << signedRelease.errText().toStdString();
    settings.cataloguePublicKey = ReadFile(keyName + ".pub").split('\n').value(1).trimmed();
    NginxRunner nginx(site.path());
    QString why;
    ASSERT_TRUE(nginx.start(&why)) << why.toStdString();
    settings.serverBaseUrl = nginx.url(QString());
    downloadAndInstallFrom(nginx);
}

TEST_F(ReleaseRoundTripTest, ASignedReleaseWhoseArchiveHadTwoBytesSwappedIsNotInstalled) {
    const QString keyName = manifestFolder.filePath("maker");
    const ProcessRun keygen = RunProcess(CatalogueToolPath(), {"keygen", "--out", keyName});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.errText().toStdString();
    const ProcessRun signedRelease = RunProcess(
        CatalogueToolPath(),
        {"sign", QDir(siteFolder).filePath("corvana_release.txt"), "--key", keyName + ".key"});
    ASSERT_EQ(signedRelease.exitCode, 0) << signedRelease.errText().toStdString();
    settings.cataloguePublicKey = keygen.outText().section(u'=', 1).trimmed().toLatin1();
    // The same size and byte sum, other bytes: only the release's SHA-256 tells.
    const QString docsZip = QDir(siteFolder).filePath("docs.zip");
    QByteArray served = ReadFile(docsZip);
    qsizetype at = served.size() / 2;
    while (served[at] == served[at + 1]) {
        ++at;
    }
    std::swap(served[at], served[at + 1]);
    WriteFile(docsZip, served);
    NginxRunner nginx(site.path());
    QString why;
    ASSERT_TRUE(nginx.start(&why)) << why.toStdString();
    settings.serverBaseUrl = nginx.url(QString());

    auto window = activatedWindow();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    click(*window, "ButtonDownload");
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !dialogs.texts()
                        .filter(QStringLiteral("error no. 20010 reported\rdocs.zip: "))
                        .isEmpty();
        },
        std::chrono::seconds(30)))
        << dialogs.texts().join(u'|').toStdString();
    const auto others = [&] {
        int ticked = 0;
        for (const CheckItem& item : checkItems(*window)) {
            ticked += item.text != u"docs.zip" && item.state == Qt::Checked ? 1 : 0;
        }
        return ticked;
    };
    ASSERT_TRUE(WaitUntil([&] { return others() == 2; }, std::chrono::seconds(30)));
    for (const CheckItem& item : checkItems(*window)) {
        EXPECT_EQ(item.state, item.text == u"docs.zip" ? Qt::PartiallyChecked : Qt::Checked)
            << item.text.toStdString();
    }
    EXPECT_FALSE(QFile::exists(programFolder + "docs.zip"));
    EXPECT_FALSE(the<QAbstractButton>(*window, "ButtonInstall").isEnabled());
    EXPECT_EQ(mark(*window, "readme.txt"), u"*");
}

}  // namespace
}  // namespace corvana::testing
