// One Install driven through its context alone: what it is lent in, each step told out, the
// result for its engine to show.
#include "engine_fixture.h"

#include "program/install/archive_installation.h"
#include "program/progress_state.h"

namespace corvana::testing {
namespace {

// Each callback appends to the one list steps, so a test compares the order across different
// callbacks, not just that each was called.
class InstallContextTest : public InstallEngineTest {
protected:
    // A context over the engine's lists and state whose calls are written to steps.
    InstallContext contextOver(UpdateEngine& engine) {
        // The progress state is the fixture's own, not the engine's, so it moves only through the
        // two callbacks below. No release manifest is lent and none is required, so the archives
        // are judged by the catalogue's rows.
        return {
            .state = engine.state(),
            .table = engine.table(),
            .checkList = engine.checkList(),
            .progress = progress,
            .release = release,
            .releaseRequired = false,
            .dialogs = dialogs,
            .system = system,
            .programFolderRefused =
                [this] {
                    steps << "folder asked";
                    return folderRefused;
                },
            .setProgressMaximum =
                [this](int maximum) {
                    progress.setMaximum(maximum);
                    steps << QStringLiteral("maximum %1").arg(maximum);
                },
            .setProgressValue =
                [this](int value) {
                    progress.setValue(value);
                    steps << QStringLiteral("value %1").arg(value);
                },
            .sayNotInstalled = [this](int count) { steps << QStringLiteral("not %1").arg(count); },
            .rowInstalled =
                [this](const RowInstallOutcome& row) {
                    steps << QStringLiteral("row %1 %2").arg(row.fileName, MarkText(row.mark));
                },
            .extractionEnded =
                [this](const ExtractionReport& extraction) {
                    // Names the report's first member only, which is enough while each archive in
                    // these tests serves one row; a report without members gives an empty name
                    // instead of an index out of range.
                    steps << QStringLiteral("extracted %1 %2")
                                 .arg(extraction.members.empty() ? QString()
                                                                 : extraction.members[0].name)
                                 .arg(extraction.lastSucceeded() ? "ok" : "failed");
                },
        };
    }

    ProgressState progress;
    std::optional<ReleaseManifest> release;
    bool folderRefused = false;
    QStringList steps;
    const QByteArray newReadme = "new readme\n";
    const QByteArray newGuide = "new guide, longer\n";
};

TEST_F(InstallContextTest, EachStepIsToldToTheContextAndTheResultIsLeftToTheEngine) {
    serve({line("guide.txt", "g.zip", newGuide), line("readme.txt", "r.zip", newReadme)});
    archive("g.zip", {{.name = "guide.txt", .data = newGuide}});
    // The row's size and byte sum come from newReadme, so this member is readable but does not
    // match the catalogue, and its extraction fails.
    archive("r.zip", {{.name = "readme.txt", .data = "not the catalogue's bytes\n"}});
    auto engine = readyEngine({"g.zip", "r.zip"});
    dialogs.answerNext(DialogButton::Yes);
    const InstallResult result = ArchiveInstallation(contextOver(*engine)).ButtonInstallClick();
    // The progress is cleared and the folder asked about before the maximum of 2 is set. Each
    // archive then gives its extraction report followed by its progress value. The rows are told
    // after both archives are through, and the count of files that did not go in comes last.
    EXPECT_EQ(steps,
              (QStringList{"maximum 0", "value 0", "folder asked", "maximum 2",
                           "extracted guide.txt ok", "value 1", "extracted readme.txt failed",
                           "value 2", "row guide.txt new", "row readme.txt error", "not 1"}));
    // One failed file makes the outcome Incomplete, yet consistent stays true and the file that
    // went in is still listed.
    EXPECT_EQ(result.outcome, InstallResult::Outcome::Incomplete);
    EXPECT_TRUE(result.consistent);
    EXPECT_EQ(result.installed, QStringList{"guide.txt"});
    EXPECT_EQ(result.notInstalled, 1);
    EXPECT_EQ(ReadFile(docs() + "/guide.txt"), newGuide);
    EXPECT_FALSE(QFileInfo::exists(docs() + "/readme.txt"));
    // Marks are the run's; the installed list, the signals and the engine's state its engine's.
    EXPECT_EQ(mark(*engine, "guide.txt"), u"new");
    EXPECT_EQ(mark(*engine, "readme.txt"), u"error");
    EXPECT_EQ(checkItems(*engine).size(), 2) << "the archives' items stay";
    // The face hears nothing: rows went to the context's callback, and passing them on is left to
    // the engine's own install, which is not called here.
    EXPECT_TRUE(face->rows.isEmpty());
    EXPECT_FALSE(face->installAllowed.has_value());
    EXPECT_FALSE(engine->state().ZipOperationOK);
    EXPECT_FALSE(engine->done());
}

TEST_F(InstallContextTest, AProgramFolderTheContextRefusesIsNotAskedAbout) {
    serve({line("guide.txt", "g.zip", newGuide)});
    archive("g.zip", {{.name = "guide.txt", .data = newGuide}});
    auto engine = readyEngine({"g.zip"});
    folderRefused = true;
    const InstallResult result = ArchiveInstallation(contextOver(*engine)).ButtonInstallClick();
    // The run ends at the refusal: no maximum of 1 is set, so the ticked archive is never reached.
    EXPECT_EQ(steps, (QStringList{"maximum 0", "value 0", "folder asked"}));
    EXPECT_EQ(result.outcome, InstallResult::Outcome::Declined);
    // The ticked items are counted even though the run is declined.
    EXPECT_EQ(result.ticked, 1);
    // No answer was queued because the confirmation must not appear; the installation also shows
    // no box of its own about the refusal.
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(mark(*engine, "guide.txt"), u"*");
}

}  // namespace
}  // namespace corvana::testing
