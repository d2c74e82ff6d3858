// "Done!" only when every file that an Install extracted went in; else the status counts the
// files that did not, and Close keeps its question.
#include "engine_fixture.h"

#include <QDir>
#include <QFile>

namespace corvana::testing {
namespace {

class InstallOutcomeTest : public InstallEngineTest {
protected:
    // A line whose byte sum no member has: its file fails the content check.
    static FileLine wrongSum(const QString& name, const QString& archive, const QByteArray& data) {
        return {name, archive, {}, {}, QString::number(data.size()), QStringLiteral("1")};
    }
};

TEST_F(InstallOutcomeTest, DoneOnlyWhenEveryExtractedFileWentIn) {
    const QByteArray a = "new a\n";
    const QByteArray b = "new b\n";
    const QByteArray c = "new c\n";
    const struct {
        const char* title;
        QStringList failing;  // files whose catalogue byte sum no member has
        QList<EngineItem> items;
        QString status;  // empty: the download status stays
        ShutdownDecision shutdown;
    } cases[] = {
        {"all go in",
         {},
         {{"b.txt installed", 0, ItemCheck::Unchecked},
          {"c.txt installed", 0, ItemCheck::Unchecked}},
         {},
         ShutdownDecision::StartMainProgram},
        {"one fails, the last extraction succeeded",
         {"a.txt"},
         {{"b.txt installed", 0, ItemCheck::Unchecked},
          {"c.txt installed", 0, ItemCheck::Unchecked}},
         "1 file was not installed",
         ShutdownDecision::StartMainProgram},
        {"two fail, the last extraction among them",
         {"a.txt", "c.txt"},
         {{"b.txt installed", 0, ItemCheck::Unchecked}},
         "2 files were not installed",
         ShutdownDecision::AdviseReinstall},
    };
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.title);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            WriteFile(docs() + u'/' + QString::fromLatin1(name), "old\n");
        }
        const struct {
            QString name;
            QString archive;
            QByteArray data;
        } files[] = {{"a.txt", "x.zip", a}, {"b.txt", "x.zip", b}, {"c.txt", "y.zip", c}};
        QList<FileLine> lines;
        for (const auto& file : files) {
            lines.append(kase.failing.contains(file.name)
                             ? wrongSum(file.name, file.archive, file.data)
                             : line(file.name, file.archive, file.data));
        }
        serve(lines);
        archive("x.zip", {{.name = "a.txt", .data = a}, {.name = "b.txt", .data = b}});
        archive("y.zip", {{.name = "c.txt", .data = c}});
        auto engine = readyEngine({"x.zip", "y.zip"});
        const QString downloadStatus = status(*engine);

        const InstallResult result = install(*engine);

        const bool done = kase.failing.isEmpty();
        EXPECT_EQ(result.outcome,
                  done ? InstallResult::Outcome::Done : InstallResult::Outcome::Incomplete);
        EXPECT_EQ(result.notInstalled, kase.failing.size());
        EXPECT_EQ(engine->done(), done);
        EXPECT_EQ(face->done, done) << "Close turns into \"Done!\" only then";
        EXPECT_EQ(engine->closeAsks(), !done);
        // The installed list is shown as after a complete Install.
        EXPECT_EQ(checkItems(*engine), kase.items);
        EXPECT_EQ(face->installAllowed, false);
        EXPECT_EQ(status(*engine), kase.status.isEmpty() ? downloadStatus : kase.status);
        for (const QString& name : kase.failing) {
            EXPECT_EQ(mark(*engine, name), u"error");
            EXPECT_EQ(ReadFile(docs() + u'/' + name), "old\n") << name.toStdString();
        }
        EXPECT_EQ(engine->shutdownDecision(), kase.shutdown) << "the advice follows as before";
        engine.reset();
        dialogs.clear();
    }
}

// A file that was checked and staged but could not be put in place did not go in either.
TEST_F(InstallOutcomeTest, AFileTheCommitCouldNotPutInPlaceCountsAsNotInstalled) {
    const QByteArray a = "new a\n";
    const QByteArray b = "new b\n";
    WriteFile(docs() + "/a.txt", "old\n");
    WriteFile(docs() + "/b.txt", "old\n");
    serve({line("a.txt", "x.zip", a), wrongSum("b.txt", "x.zip", b)});
    archive("x.zip", {{.name = "a.txt", .data = a}, {.name = "b.txt", .data = b}});
    auto engine = readyEngine({"x.zip"});
    // While b.txt's warning is open a.txt waits staged: a folder now takes its place.
    dialogs.whileOpen([&] {
        if (dialogs.shown().back().text.startsWith("Skipping b.txt")) {
            ASSERT_TRUE(QFile::remove(docs() + "/a.txt"));
            ASSERT_TRUE(QDir().mkpath(docs() + "/a.txt/inside"));
        }
    });
    const InstallResult result = install(*engine);
    dialogs.whileOpen({});

    const QStringList boxes = boxesAfterConfirmation();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes[1].startsWith("warning: Cannot put ")) << boxes[1].toStdString();
    EXPECT_EQ(result.outcome, InstallResult::Outcome::Incomplete);
    EXPECT_EQ(result.notInstalled, 2);
    EXPECT_EQ(status(*engine), u"2 files were not installed");
    EXPECT_FALSE(engine->done());
    EXPECT_FALSE(face->done);
    EXPECT_TRUE(engine->closeAsks());
    EXPECT_EQ(checkItems(*engine), (QList<EngineItem>{{"x.zip", 1, ItemCheck::Ticked}}))
        << "nothing is listed as installed";
    EXPECT_EQ(ReadFile(docs() + "/b.txt"), "old\n");
    // Not in place: neither marked "new" nor told to the face as installed.
    EXPECT_EQ(mark(*engine, "a.txt"), u"error");
    for (const RowInstallOutcome& row : face->rows) {
        EXPECT_NE(row.mark, RowMark::New) << row.fileName.toStdString();
    }
}

}  // namespace
}  // namespace corvana::testing
