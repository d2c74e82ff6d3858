/*
 * Builds an UpdateEngine on a local HTTP server and scripted surroundings, and turns what it does
 * into plain values that tests can compare. SetUp fills in the locale, the server and the
 * settings; a test may still change the settings, but before makeEngine, which passes them to the
 * engine. makeEngine also replaces face, so the recorded signals belong to the engine built last.
 * The helpers for downloads and installs start from such an engine and share its dialogs, which
 * they read or clear.
 */
#include "engine_fixture.h"

#include "program/tMyHttp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace corvana::testing {

// The lambdas keep a pointer to this face, so it must stay at its address for as long as the
// engine sends signals.
EngineFace::EngineFace(UpdateEngine& engine) {
    QObject::connect(&engine, &UpdateEngine::statusChanged, &engine,
                     [this](const EngineStatus& s) { statusTexts << StatusText(s, QLocale()); });
    QObject::connect(&engine, &UpdateEngine::downloadAllowedChanged, &engine,
                     [this](bool allowed) { downloadAllowed = allowed; });
    QObject::connect(&engine, &UpdateEngine::installAllowedChanged, &engine,
                     [this](bool allowed) { installAllowed = allowed; });
    QObject::connect(&engine, &UpdateEngine::busyChanged, &engine, [this](bool b) { busy = b; });
    QObject::connect(&engine, &UpdateEngine::doneReached, &engine, [this] { done = true; });
    QObject::connect(&engine, &UpdateEngine::archiveFinished, &engine,
                     [this](const ArchiveOutcome& outcome) { archives << outcome; });
    QObject::connect(&engine, &UpdateEngine::downloadsEnded, &engine,
                     [this](int arrived, int failed) {
                         downloadsEnded = {arrived, failed};
                     });
    QObject::connect(&engine, &UpdateEngine::rowInstalled, &engine,
                     [this](const RowInstallOutcome& outcome) { rows << outcome; });
}

void EngineTest::SetUp() {
    InstallationTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here to stop this one too.
    if (HasFatalFailure()) {
        return;
    }
    system.route = true;  // the server is reachable; no proxy, no dial-up
    // Taken before the default changes, so that TearDown can put it back. The US locale gives the
    // comma in texts such as "2,048K".
    savedLocale = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(server.listen());
    settings =
        BuildSettings{server.url(QString()), QStringLiteral("https://downloads.example/corvana"),
                      QStringLiteral("https://group.example/corvana-tools")};
    ASSERT_TRUE(QDir().mkpath(docs()));
}

void EngineTest::TearDown() {
    QLocale::setDefault(savedLocale);
}

std::unique_ptr<UpdateEngine> EngineTest::makeEngine() {
    auto engine =
        std::make_unique<UpdateEngine>(EngineEnvironment{dialogs, system, waitClock, settings});
    // setUp runs before the face is connected, so statusTexts starts empty and holds only what
    // follows.
    engine->setUp(programFolder, docs(), false);
    face = std::make_unique<EngineFace>(*engine);
    return engine;
}

std::unique_ptr<UpdateEngine> EngineTest::connectedEngine() {
    auto engine = makeEngine();
    // The ASSERT macros return without a value, so a function that returns an engine has to use
    // EXPECT.
    EXPECT_EQ(engine->connect({}), ConnectOutcome::Compared);
    EXPECT_EQ(engine->connectStage(), ConnectStage::Connected);
    return engine;
}

void EngineTest::serveCatalogue(const QByteArray& page) {
    server.setResponse(QString::fromLatin1(CataloguePath), HttpTestServer::ok(page));
}

QString EngineTest::status(const UpdateEngine& engine) const {
    return StatusText(engine.status(), QLocale());
}

QList<EngineItem> EngineTest::checkItems(const UpdateEngine& engine) {
    QList<EngineItem> items;
    for (int i = 0; i < engine.checkList().count(); ++i) {
        const CheckItem& item = engine.checkList().item(i);
        items.append({CheckItemText(item), item.value, item.check});
    }
    return items;
}

int EngineTest::liveClients(UpdateEngine& engine) {
    // Clients released with deleteLater remain children until their deferred delete runs, and
    // would be counted otherwise.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return static_cast<int>(engine.findChildren<tMyHttp*>().size());
}

bool DownloadEngineTest::downloadUntilABoxAndIdle(UpdateEngine& engine) {
    engine.startDownloads();
    // A box left from before would satisfy the first wait at once, so dialogs should be empty when
    // this is called.
    if (!WaitUntil([&] { return !dialogs.shown().isEmpty(); }) || !WaitForDownloads(engine)) {
        return false;
    }
    QTest::qWait(20);  // what the last completion posted
    return true;
}

QStringList DownloadEngineTest::warningFirstLines() const {
    QStringList lines = warnings();
    for (QString& line : lines) {
        // Box texts separate their lines with "\r"; a text without one is kept whole.
        line = line.section(u'\r', 0, 0);
    }
    return lines;
}

std::unique_ptr<UpdateEngine> InstallEngineTest::readyEngine(const QStringList& ticked) {
    auto engine = makeEngine();
    EXPECT_EQ(engine->connect({}), ConnectOutcome::Compared);
    CheckList& list = engine->checkList();
    for (int i = 0; i < list.count(); ++i) {
        // Names are compared exactly, and one that is not in the list is passed over without a
        // failure.
        if (ticked.contains(list.item(i).name)) {
            list.setCheck(i, ItemCheck::Ticked);
        }
    }
    dialogs.clear();
    return engine;
}

InstallResult InstallEngineTest::install(UpdateEngine& engine, DialogButton answer) {
    // The answer is queued first because install asks for it before it returns.
    dialogs.answerNext(answer);
    return engine.install();
}

QString InstallEngineTest::mark(const UpdateEngine& engine, const QString& fileName) {
    const UpdateTable& table = engine.table();
    // Row 0 is the header and has no file name to compare.
    for (int row = 1; row < table.gridRowCount(); ++row) {
        if (table.row(row).fileName == fileName) {
            return MarkText(table.row(row).mark);
        }
    }
    return QStringLiteral("(no row)");
}

}  // namespace corvana::testing
