// corvana-catalogue publish through Debian's rclone onto a real WebDAV server (nginx with its
// DAV modules): the order in which files appear, archives that left kept for their days, and
// failed uploads that leave the earlier release standing.
#include "publish_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace corvana::testing {
namespace {

const QStringList kReleaseFiles = {"docs.zip", "tools.zip", "corvana_versions.htm",
                                   "corvana_release.txt", "corvana_release.txt.minisig"};

class PublishCommand : public PublishFixture {
protected:
    // The names WebDAV requests of method put in place, in the order the server took them:
    // the request's path for PUT and DELETE, the destination's for MOVE and COPY.
    QStringList changed(const QString& method) const {
        QStringList names;
        for (const QString& line : nginx->davLog().split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u' ');
            if (fields.size() == 4 && fields[0] == method && fields[3].startsWith(u'2')) {
                const QString& target = fields[2] == u"-" ? fields[1] : fields[2];
                names.append(target.section(u'/', -1));
            }
        }
        return names;
    }
    // What is left in the served folder, hidden names too.
    QStringList servedNames() const {
        QStringList names = QDir(www.filePath("downloads/version6"))
                                .entryList(QDir::Files | QDir::Hidden, QDir::Name);
        return names;
    }
};

TEST_F(PublishCommand, PutsArchivesThenPageThenManifestThenSignatureInPlaceEachChecked) {
    startServer();
    make({"--serial", "100"});
    ASSERT_TRUE(QDir().mkpath(www.filePath("downloads/version6")));
    www.write("downloads/version6/old.zip.corvana-upload", "a killed publish's upload");
    const ProcessRun published = publish();
    ASSERT_EQ(published.exitCode, 0) << published.errText().toStdString();
    expectServedAsInSite(kReleaseFiles);
    EXPECT_EQ(servedNames(), QStringList({"corvana_release.txt", "corvana_release.txt.minisig",
                                          "corvana_versions.htm", "docs.zip", "tools.zip"}));
    // Every file goes up under a name no checker asks for ...
    for (const QString& put : changed("PUT")) {
        EXPECT_TRUE(put.endsWith(u".corvana-upload")) << put.toStdString();
    }
    // ... is checked there, and appears under its own name in the one safe order.
    EXPECT_EQ(changed("MOVE"), kReleaseFiles);
    EXPECT_TRUE(published.errText().contains(u"docs.zip arrived whole (size only"))
        << published.errText().toStdString();
    EXPECT_TRUE(published.outText().startsWith(u"published serial 100 expiring "))
        << published.outText().toStdString();
    // rclone's own progress comes through.
    EXPECT_TRUE(published.errText().contains(u"100%")) << published.errText().toStdString();
}

TEST_F(PublishCommand, AFolderIsADestinationTooAndUnchangedArchivesStayAsTheyAre) {
    startServer();
    make({"--serial", "100"});
    const QString folder = www.filePath("mirror");
    const ProcessRun first = tool({"publish", site.path(), "--to", folder});
    ASSERT_EQ(first.exitCode, 0) << first.errText().toStdString();
    for (const QString& name : kReleaseFiles) {
        EXPECT_EQ(www.read("mirror/downloads/version6/" + name), inSite(name))
            << name.toStdString();
    }
    EXPECT_TRUE(first.errText().contains(u"tools.zip arrived whole (size and md5, sha1, sha256)"))
        << first.errText().toStdString();
    const ProcessRun again = tool({"publish", site.path(), "--to", folder});
    ASSERT_EQ(again.exitCode, 0) << again.errText().toStdString();
    EXPECT_TRUE(again.outText().contains(u"2 archives (0 uploaded, 2 already there)"))
        << again.outText().toStdString();
}

TEST_F(PublishCommand, AnArchiveThatLeftIsKeptForItsDaysThenDeleted) {
    startServer();
    make({"--serial", "100"});
    ASSERT_EQ(publish({"--now", "2027-01-01T00:00:00Z"}).exitCode, 0);
    writeRelease("docs2.zip\treadme.txt\tRead me\ntools.zip\tdata.bin\tdata\n", "new data");
    make({"--serial", "101"});
    // make removes the site's own docs.zip at once; the server keeps it for clients that
    // still resume it or fetch its ranges.
    ASSERT_FALSE(QFileInfo::exists(site.filePath("downloads/version6/docs.zip")));
    const QByteArray earlierDocs = served("docs.zip");
    const ProcessRun second = publish({"--keep-old", "3", "--now", "2027-01-02T00:00:00Z"});
    ASSERT_EQ(second.exitCode, 0) << second.errText().toStdString();
    EXPECT_TRUE(second.outText().contains(u"kept the earlier docs.zip until 2027-01-05T00:00:00Z"))
        << second.outText().toStdString();
    EXPECT_EQ(served("docs.zip"), earlierDocs);
    expectServedAsInSite({"docs2.zip", "tools.zip", "corvana_versions.htm"});
    const QByteArray state = site.read(".corvana-publish-state");
    EXPECT_TRUE(state.startsWith("corvana-publish-state 1\n")) << state.data();
    EXPECT_TRUE(QRegularExpression("\nleft [0-9a-f]{16} 2027-01-02T00:00:00Z docs.zip\n")
                    .match(QString::fromUtf8(state))
                    .hasMatch())
        << state.data();

    const ProcessRun early = publish({"--keep-old", "3", "--now", "2027-01-04T23:59:59Z"});
    ASSERT_EQ(early.exitCode, 0) << early.errText().toStdString();
    EXPECT_EQ(served("docs.zip"), earlierDocs);
    EXPECT_TRUE(changed("DELETE").filter(QRegularExpression("^docs\\.zip$")).isEmpty());

    const ProcessRun due = publish({"--keep-old", "3", "--now", "2027-01-05T00:00:00Z"});
    ASSERT_EQ(due.exitCode, 0) << due.errText().toStdString();
    EXPECT_TRUE(due.outText().contains(u"deleted the earlier docs.zip"))
        << due.outText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(servedPath("docs.zip")));
    EXPECT_FALSE(site.read(".corvana-publish-state").contains("docs.zip"));
    expectServedAsInSite({"docs2.zip", "tools.zip", "corvana_versions.htm", "corvana_release.txt",
                          "corvana_release.txt.minisig"});
}

// A server that refuses one request of the publish: the step is named, and the earlier
// release is what checkers still get, whole.
struct CutCase {
    const char* what;
    const char* refusedPath;  // under /dav/downloads/version6/
    const char* allowed;      // the DAV methods that still work there
    const char* step;         // the step the failure names
    bool archivesKept;        // it failed before any archive was put in place
};

void PrintTo(const CutCase& cut, std::ostream* os) {
    *os << cut.what;
}

class CutPublish : public PublishCommand, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutPublish, LeavesTheEarlierReleaseInPlace) {
    const CutCase& cut = GetParam();
    startServer();
    make({"--serial", "100"});
    ASSERT_EQ(publish().exitCode, 0);
    nginx.reset();
    startServer(
        QStringLiteral("    location = /dav/downloads/version6/%1 {\n"
                       "      alias \"%2/downloads/version6/%1\";\n"
                       "      dav_methods %3;\n      dav_ext_methods PROPFIND;\n"
                       "      dav_access user:rw group:r all:r;\n    }\n")
            .arg(QLatin1StringView(cut.refusedPath), www.path(), QLatin1StringView(cut.allowed)));
    QHash<QString, QByteArray> earlier;
    for (const QString& name : kReleaseFiles) {
        earlier.insert(name, served(name));
    }
    const QByteArray earlierState = site.read(".corvana-publish-state");

    writeRelease("docs.zip\treadme.txt\tRead me\ntools.zip\tdata.bin\tdata\n",
                 QByteArray(300 * 1024, 'n'));
    make({"--serial", "101"});
    const ProcessRun cutRun = publish({"--url", nginx->url(QString())});
    EXPECT_EQ(cutRun.exitCode, 1);
    EXPECT_TRUE(
        cutRun.errText().contains(QString::fromUtf8(cut.step) + " failed: rclone exited with"))
        << cutRun.errText().toStdString();
    EXPECT_TRUE(cutRun.errText().contains(
        u"the remote's earlier page, manifest and signature are in place"))
        << cutRun.errText().toStdString();
    QStringList kept = {"corvana_versions.htm", "corvana_release.txt",
                        "corvana_release.txt.minisig"};
    if (cut.archivesKept) {
        kept += QStringList{"docs.zip", "tools.zip"};
        // The earlier release is whole: a checker with the key takes it as before.
        const ProcessRun verified = verify({"--key", publicKeyPath()});
        EXPECT_EQ(verified.exitCode, 0) << verified.errText().toStdString();
    }
    for (const QString& name : kept) {
        EXPECT_EQ(served(name), earlier[name]) << name.toStdString();
    }
    EXPECT_TRUE(servedNames().filter(u".corvana-upload").isEmpty())
        << servedNames().join(u' ').toStdString();
    EXPECT_EQ(site.read(".corvana-publish-state"), earlierState);
    // No verify of a release that is not there.
    EXPECT_FALSE(cutRun.outText().contains(u"the live release")) << cutRun.outText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutPublish,
    ::testing::Values(
        // The archive's upload is refused: nothing new appears.
        CutCase{"ArchiveUploadRefused", "tools.zip.corvana-upload", "DELETE", "uploading tools.zip",
                true},
        // The manifest cannot be moved in after the page was: the earlier page comes back.
        CutCase{"ManifestMoveRefused", "corvana_release.txt.corvana-upload", "PUT DELETE",
                "putting corvana_release.txt in place", false}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.what; });

TEST_F(PublishCommand, AnUnsignedReleaseTakesTheEarlierSignatureAway) {
    startServer();
    make({"--serial", "100"});
    ASSERT_EQ(publish().exitCode, 0);
    const ProcessRun made = tool({"make", "--program", program.path(), "--documents", docs.path(),
                                  "--manifest", manifest, "--out", site.path(), "--serial", "101"});
    ASSERT_EQ(made.exitCode, 0) << made.errText().toStdString();
    const ProcessRun published = publish({"--url", nginx->url(QString())});
    EXPECT_EQ(published.exitCode, 0) << published.errText().toStdString();
    EXPECT_TRUE(published.outText().contains(u"corvana_release.txt (not signed)"))
        << published.outText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(servedPath("corvana_release.txt.minisig")));
    expectServedAsInSite({"corvana_versions.htm", "corvana_release.txt"});
    // A checker with the key would list nothing: verify with it says so.
    const ProcessRun verified = verify({"--key", publicKeyPath()});
    EXPECT_EQ(verified.exitCode, 1);
    EXPECT_TRUE(verified.errText().contains(u"corvana_release.txt.minisig could not be fetched"))
        << verified.errText().toStdString();
}

TEST_F(PublishCommand, ARemoteThatCannotBeReachedIsNamedAndNothingChanges) {
    startServer();
    make();
    const ProcessRun run =
        tool({"publish", site.path(), "--to", ":webdav,url=http://127.0.0.1:1/dav:"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errText().contains(u"listing the remote failed: rclone exited with"))
        << run.errText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(site.filePath(".corvana-publish-state")));
}

TEST_F(PublishCommand, ASiteThatDiffersFromItsManifestIsNotPublished) {
    startServer();
    make();
    site.write("downloads/version6/tools.zip", "changed by hand");
    const ProcessRun run = publish();
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.errText().contains(u"tools.zip differs from the release manifest"))
        << run.errText().toStdString();
    EXPECT_TRUE(nginx->davLog().isEmpty()) << nginx->davLog().toStdString();
}

TEST_F(PublishCommand, WrongUseIsRefusedWithTheUsage) {
    startServer();
    make();
    const struct {
        QStringList arguments;
        const char* problem;
    } cases[] = {
        {{"publish", site.path()}, "--to is missing"},
        {{"publish", "--to", "x:"}, "no site given"},
        {{"publish", site.path(), "--to", "-x"}, "--to must not start with \"-\""},
        {{"publish", site.path(), "--to", "x:", "--keep-old", "-1"}, "--keep-old takes"},
        {{"publish", site.path(), "--to", "x:", "--url", "ftp://x/"}, "--url takes"},
    };
    for (const auto& c : cases) {
        const ProcessRun run = tool(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.problem;
        EXPECT_TRUE(run.errText().contains(QString::fromUtf8(c.problem)))
            << run.errText().toStdString();
        EXPECT_TRUE(run.errText().contains(u"usage: corvana-catalogue publish"));
    }
}

}  // namespace
}  // namespace corvana::testing
