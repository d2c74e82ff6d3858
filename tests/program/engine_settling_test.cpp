// An update run that can end in "up to date": an up-to-date installation closes quietly, and
// rows that Install can never change, or whose new file waits in "temp", are not marked again.
#include "engine_fixture.h"

#include "catalogue_access/version_check_utils.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <optional>

namespace corvana::testing {
namespace {

constexpr char Advice[] = "You may need to install from https://downloads.example/corvana";

class SettlingTest : public InstallEngineTest {
protected:
    // Writes the documents file and returns the line that lists it exactly as it is.
    FileLine current(const QString& name, const QByteArray& bytes) {
        WriteFile(docs() + u'/' + name, bytes);
        return line(name, "docs.zip", bytes);
    }
    // The shutdown as a face runs it; true when it neither showed a box nor started anything.
    bool quietShutdown(std::unique_ptr<UpdateEngine>& engine) {
        dialogs.clear();
        engine->runShutdownAction();
        engine.reset();
        return dialogs.shown().isEmpty() && system.starts.isEmpty();
    }
};

TEST_F(SettlingTest, AnUpToDateInstallationClosesWithoutQuestionOrAdvice) {
    serve({current("readme.txt", "Build 252\n")});
    auto engine = makeEngine();
    ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared);
    EXPECT_EQ(mark(*engine, "readme.txt"), u"OK");
    EXPECT_EQ(status(*engine), u"0 to download, = 0K");
    EXPECT_TRUE(engine->upToDate());
    EXPECT_FALSE(engine->closeAsks());
    EXPECT_EQ(engine->shutdownDecision(), ShutdownDecision::EndQuietly);
    EXPECT_TRUE(quietShutdown(engine));
}

// Only the last Connect, once ended and compared with nothing marked, is proof.
TEST_F(SettlingTest, AConnectThatFailedOrMarkedSomethingIsNoProof) {
    const FileLine readme = current("readme.txt", "Build 252\n");
    const struct {
        const char* title;
        std::function<void()> breakIt;
        ConnectOutcome outcome;
    } cases[] = {
        {"unreachable", [&] { system.route = false; }, ConnectOutcome::Unreachable},
        {"catalogue not found",
         [&] {
             HttpTestServer::Response missing;
             missing.status = 404;
             server.setResponse(CataloguePath, missing);
         },
         ConnectOutcome::FetchFailed},
        {"a row marked", [&] { serve({line("readme.txt", "docs.zip", "Build 253\n")}); },
         ConnectOutcome::Compared},
    };
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.title);
        system.route = true;
        serve({readme});
        auto engine = makeEngine();
        ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared);
        ASSERT_FALSE(engine->closeAsks());
        kase.breakIt();
        ASSERT_EQ(engine->connect({}), kase.outcome);
        EXPECT_FALSE(engine->upToDate());
        EXPECT_TRUE(engine->closeAsks());
        EXPECT_EQ(engine->shutdownDecision(), ShutdownDecision::AdviseReinstall);
        dialogs.clear();
        engine->runShutdownAction();
        EXPECT_EQ(dialogs.texts(), QStringList{Advice});
    }
}

TEST_F(SettlingTest, AConnectStillWaitingIsNoProof) {
    serve({current("readme.txt", "Build 252\n")});
    auto engine = makeEngine();
    ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared);
    ASSERT_TRUE(engine->upToDate());
    QList<bool> asksWhileWaiting;
    ConnectRequest request;
    request.messagePump = [&] {
        asksWhileWaiting.append(engine->closeAsks());
        WaitingMessagePump();
    };
    ASSERT_EQ(engine->connect(request), ConnectOutcome::Compared);
    ASSERT_FALSE(asksWhileWaiting.isEmpty());
    EXPECT_EQ(asksWhileWaiting, QList<bool>(asksWhileWaiting.size(), true));
    EXPECT_FALSE(engine->closeAsks()) << "once it compared and marked nothing";
}

// A Connect run inside another's wait that compared and marked nothing proves nothing while the
// outer one still waits: that one's page decides, once it has ended.
TEST_F(SettlingTest, ANestedConnectThatEndedIsNoProofWhileTheOuterOneWaits) {
    HttpTestServer::Response page =
        HttpTestServer::ok(CatalogueOfFiles({current("readme.txt", "Build 252\n")}));
    page.delay = std::chrono::milliseconds(200);
    server.setResponse(CataloguePath, page);
    auto engine = makeEngine();
    bool nestedRan = false;
    std::optional<bool> upToDateAfterNested;
    std::optional<bool> asksAfterNested;
    ConnectRequest request;
    request.messagePump = [&] {
        if (!nestedRan) {
            nestedRan = true;
            EXPECT_EQ(engine->connect({}), ConnectOutcome::Compared);
            upToDateAfterNested = engine->upToDate();
            asksAfterNested = engine->closeAsks();
        }
        WaitingMessagePump();
    };
    ASSERT_EQ(engine->connect(request), ConnectOutcome::Compared);
    ASSERT_TRUE(nestedRan);
    EXPECT_EQ(upToDateAfterNested, false) << "the outer Connect still waits";
    EXPECT_EQ(asksAfterNested, true);
    EXPECT_TRUE(engine->upToDate()) << "once the outer one compared and marked nothing";
    EXPECT_FALSE(engine->closeAsks());
}

// An existing ".ini" is the user's and Install keeps it: marked, its archive would come at
// every start. A missing one is marked and installed, and the next Connect finds all settled.
TEST_F(SettlingTest, AnIniRowSettlesOverTwoConnects) {
    const QByteArray theirs = "[theirs]\n";
    WriteFile(docs() + "/settings.ini", "[mine]\n");
    serve({line("settings.ini", "docs.zip", theirs), line("defaults.ini", "docs.zip", theirs)});
    archive("docs.zip",
            {{.name = "settings.ini", .data = theirs}, {.name = "defaults.ini", .data = theirs}});
    auto engine = readyEngine({"docs.zip"});
    EXPECT_EQ(mark(*engine, "settings.ini"), u"OK");
    EXPECT_EQ(mark(*engine, "defaults.ini"), u"*");
    EXPECT_EQ(status(*engine), u"1 to download, = 1K");

    EXPECT_EQ(install(*engine).outcome, InstallResult::Outcome::Done);
    EXPECT_EQ(ReadFile(docs() + "/defaults.ini"), theirs);
    EXPECT_EQ(ReadFile(docs() + "/settings.ini"), "[mine]\n");

    ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared);
    EXPECT_EQ(mark(*engine, "settings.ini"), u"OK");
    EXPECT_EQ(mark(*engine, "defaults.ini"), u"OK");
    EXPECT_EQ(status(*engine), u"0 to download, = 0K");
}

// The checker's new copy waits in "temp" until the next start: while it waits complete, a fresh
// check marks the checker's row no more (the unattended update relies on it).
TEST_F(SettlingTest, TheCheckersRowCountsAsDoneWhileItsNewCopyWaitsComplete) {
    const QByteArray fresh =
        "\x7f"
        "ELF new checker";
    serve({line("corvana_version_check6", "tools.zip", fresh)});
    archive("tools.zip", {{.name = "Corvana_version_check6", .data = fresh}});
    auto engine = readyEngine({"tools.zip"});
    ASSERT_EQ(mark(*engine, "corvana_version_check6"), u"*");
    ASSERT_EQ(install(*engine).outcome, InstallResult::Outcome::Done);
    ASSERT_EQ(ReadFile(programFolder + "temp/Corvana_version_check6"), fresh);

    ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared);
    EXPECT_EQ(mark(*engine, "corvana_version_check6"), u"OK");
    EXPECT_EQ(status(*engine), u"0 to download, = 0K");

    // A copy that is not the row's (other bytes of the same size, or cut short) does not count.
    for (const QByteArray& waiting : {QByteArray(fresh).replace("new", "old"), fresh.left(4)}) {
        WriteFile(programFolder + "temp/Corvana_version_check6", waiting);
        ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared);
        EXPECT_EQ(mark(*engine, "corvana_version_check6"), u"*");
    }
    ASSERT_TRUE(QFile::remove(programFolder + "temp/Corvana_version_check6"));
    ASSERT_EQ(engine->connect({}), ConnectOutcome::Compared);
    EXPECT_EQ(mark(*engine, "corvana_version_check6"), u"*");
}

}  // namespace
}  // namespace corvana::testing
