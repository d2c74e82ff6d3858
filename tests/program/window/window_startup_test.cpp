/*
 * Arranges the machine first (settings file, documents folder, proxy), builds the window with
 * makeWindow and checks what construction alone has left: the texts of the boxes, the engine's
 * state, the dialogs and the folders on disk. The order matters, as the window takes its values
 * from the fixture while it is built. created tells whether start-up succeeded and is checked
 * before the boxes are read. The last test alone shows and activates the window, because
 * activation is what starts a connect.
 */
#include "local_installation/proxiesU.h"
#include "local_installation/user_and_system_utils.h"
#include "program/policy/update_policy.h"
#include "window_fixture.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace corvana::testing {
namespace {

// A box that is missing gives a marker text with its name instead of a null access, so a
// comparison fails and says which box was sought.
QString TextOf(QWidget& window, const char* name) {
    auto* edit = window.findChild<QLineEdit*>(QString::fromLatin1(name));
    return edit ? edit->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

class StartupTest : public WindowTest {};

TEST_F(StartupTest, CheckerStateAfterFormCreate) {
    const auto window = makeWindow();
    ASSERT_TRUE(window->created());
    EXPECT_TRUE(dialogs.shown().isEmpty());

    EXPECT_EQ(TextOf(*window, "EditFolderCorvan"), programFolder);
    EXPECT_EQ(window->state().download_folder, programFolder);
    EXPECT_EQ(window->state().corvan_folder, programFolder);
    EXPECT_EQ(window->state().extract_folder_prog, programFolder);
    EXPECT_TRUE(window->state().downloadlist.isEmpty());
    EXPECT_EQ(window->state().successfully_downloaded, 0);
    EXPECT_FALSE(window->state().ZipOperationOK);
    EXPECT_FALSE(window->state().skipping_file);
    EXPECT_FALSE(window->state().connected_to_internet);
    EXPECT_FALSE(window->state().logging);
    EXPECT_TRUE(control<QStatusBar>(*window, "StatusBar1")->currentMessage().isEmpty());
    EXPECT_EQ(VisibleText(control<QPushButton>(*window, "ButtonClose")->text()),
              QStringLiteral("Close"));
    EXPECT_EQ(connects(), 0);  // nothing connects before the window is active
}

struct LogCase {
    QStringList arguments;
    bool logging;
};

class LogSwitchTest : public WindowTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogSwitchTest, OnlyAnExactFirstArgumentSwitchesTheRunLogOn) {
    const auto window = makeWindow(GetParam().arguments);
    ASSERT_TRUE(window->created());
    EXPECT_EQ(window->state().logging, GetParam().logging)
        << GetParam().arguments.join(u' ').toStdString();
}

// The switch must equal "/log" exactly and stand first: other case, a missing slash or a trailing
// space leaves logging off, and so does "/log" in second place, while a further argument after it
// changes nothing. The empty list covers a start with no first argument to look at.
INSTANTIATE_TEST_SUITE_P(Arguments, LogSwitchTest,
                         ::testing::Values(LogCase{{}, false}, LogCase{{"/log"}, true},
                                           LogCase{{"/LOG"}, false}, LogCase{{"/Log"}, false},
                                           LogCase{{"log"}, false}, LogCase{{"/log "}, false},
                                           LogCase{{"x", "/log"}, false},
                                           LogCase{{"/log", "x"}, true}, LogCase{{""}, false}));

TEST_F(StartupTest, WithoutSettingsFileTheDefaultDocumentsFolderIsShownAndCreated) {
    const QString expected = documents + QStringLiteral("/corvan6");
    ASSERT_FALSE(QFileInfo::exists(expected));
    const auto window = makeWindow();
    ASSERT_TRUE(window->created());
    EXPECT_EQ(TextOf(*window, "EditFolderDocsCV"), expected);
    EXPECT_EQ(TextOf(*window, "EditFolderDocsCV"), DefaultDocsFolder(system));
    EXPECT_EQ(window->state().extract_folder_docs, expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

struct SettingsCase {
    const char* what;
    QByteArray content;
    enum { Default, ProgramFolder, Named } shows;
};

class SettingsFileTest : public WindowTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFileTest, DocumentsBox) {
    const QString named = root.filePath(QStringLiteral("shared docs/corvana"));
    QByteArray content = GetParam().content;
    // The cases are built before the fixture has a folder, so they carry the word NAMED and the
    // real path is put in here; contents without the word stay as they are. The path holds a
    // space, so the value has to be read beyond its first word.
    content.replace("NAMED", named.toUtf8());
    writeSettingsFile(content);

    const auto window = makeWindow();
    ASSERT_TRUE(window->created()) << GetParam().what;
    const QString expected = GetParam().shows == SettingsCase::Default
                                 ? documents + QStringLiteral("/corvan6")
                             : GetParam().shows == SettingsCase::ProgramFolder ? programFolder
                                                                               : named;
    EXPECT_EQ(TextOf(*window, "EditFolderDocsCV"), expected) << GetParam().what;
    EXPECT_EQ(window->state().extract_folder_docs, expected) << GetParam().what;
    EXPECT_TRUE(QFileInfo(expected).isDir()) << GetParam().what;
    EXPECT_TRUE(dialogs.shown().isEmpty()) << GetParam().what;
}

// CRLF in the first case and LF in the next ones cover both line ends. The garbage needs its
// length given: it starts with a zero byte, at which QByteArray would otherwise stop, leaving just
// the empty file's case again.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileTest,
    ::testing::Values(
        SettingsCase{"self", "[Settings]\r\nfolder=self\r\n", SettingsCase::ProgramFolder},
        SettingsCase{"named folder", "[Settings]\nfolder=NAMED\n", SettingsCase::Named},
        SettingsCase{"empty value", "[Settings]\nfolder=\n", SettingsCase::Default},
        SettingsCase{"other section", "[Other]\nfolder=self\n", SettingsCase::Default},
        SettingsCase{"empty file", "", SettingsCase::Default},
        SettingsCase{"binary garbage", QByteArray("\x00\xff\xfe[Set\x00tings]\x01=\n\x80", 19),
                     SettingsCase::Default}));

// A session proxy that cannot be used as given is named at start-up, never silently bypassed.
TEST_F(StartupTest, AnUnusableSessionProxyIsNamedInAWarning) {
    system.proxyProblem = QStringLiteral(
        "The proxy http_proxy=socks5://socks.example:1080 cannot be used: only http:// proxies "
        "are supported. The checker connects directly.");
    const auto window = makeWindow();
    ASSERT_TRUE(window->created());
    ASSERT_EQ(dialogs.shown().size(), 1);
    // A warning, not an error: the window is still created, with the proxy box left empty.
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Warning);
    EXPECT_EQ(dialogs.shown()[0].text, system.proxyProblem);
    EXPECT_EQ(TextOf(*window, "EditProxy"), QString());
}

TEST_F(StartupTest, SettingsFileThatIsAFolderFallsBackToTheDefault) {
    // A folder in the file's place exists but cannot be read as a file. mkpath also makes corvan6
    // above it, so this test says nothing about creating the default folder.
    ASSERT_TRUE(QDir().mkpath(documents + QStringLiteral("/corvan6/settings_folder.txt")));
    const auto window = makeWindow();
    ASSERT_TRUE(window->created());
    EXPECT_EQ(TextOf(*window, "EditFolderDocsCV"), documents + QStringLiteral("/corvan6"));
}

TEST_F(StartupTest, DocumentsFolderThatCannotBeCreatedStaysInTheBox) {
    // A path below a plain file cannot be created whatever rights the test runs with, so the
    // failure does not depend on permissions.
    QFile blocker(root.filePath(QStringLiteral("a file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString impossible = blocker.fileName() + QStringLiteral("/docs");
    writeSettingsFile("[Settings]\nfolder=" + impossible.toUtf8() + "\n");

    const auto window = makeWindow();
    ASSERT_TRUE(window->created());
    EXPECT_EQ(TextOf(*window, "EditFolderDocsCV"), impossible);
    EXPECT_EQ(window->state().extract_folder_docs, impossible);
    EXPECT_FALSE(QFileInfo::exists(impossible));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(StartupTest, MissingDocumentsFolderIsReportedAndTheWindowIsNotUsable) {
    system.documents.clear();
    auto window = makeWindow();
    EXPECT_FALSE(window->created());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text,
              QStringLiteral("Couldn't find My Documents folder location."));
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    // Destroying the window by hand lets the test see what its destructor leaves in dialogs and
    // system.starts; a window destroyed at the end of the scope would act after the checks.
    window.reset();
    EXPECT_EQ(dialogs.shown().size(), 1);  // no shutdown action for a window never used
    EXPECT_TRUE(system.starts.isEmpty());
}

class ProxyBoxesTest : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProxyBoxesTest, ShowExactlyWhatReadProxySettingReturns) {
    system.proxy = QString::fromUtf8(GetParam());
    // The expected values come from ReadProxySetting itself, so this suite checks their way into
    // the boxes, not the parsing.
    const ProxySetting expected = ReadProxySetting(system);
    const auto window = makeWindow();
    ASSERT_TRUE(window->created());
    EXPECT_EQ(TextOf(*window, "EditProxy"), expected.server);
    EXPECT_EQ(TextOf(*window, "EditProxyPort"), expected.port);
    // A proxy may itself name port 0, as "host:0" does, so the design text is ruled out just where
    // no port is expected.
    if (expected.port.isEmpty()) {
        EXPECT_NE(TextOf(*window, "EditProxyPort"), QStringLiteral("0"));  // design text gone
    }
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyBoxesTest,
                         ::testing::Values("", "proxy.example:3128", "10.0.0.1:8080",
                                           "proxy.example", "https=a:443;http=b:80",
                                           "ftp=a:21;https=b:443", "host:0"));

TEST_F(WindowTest, UpdatesTurnedOffByThePolicyAreSaidAtTheStatusBarsEndAndConnectStillRuns) {
    UpdatePolicy policy;
    policy.mode = PolicyMode::Off;
    auto window = makeWindow();
    ASSERT_TRUE(window->created());
    window->showStandingNotice(PolicyWindowNotice(policy));
    window->show();
    window->activateWindow();
    // Activation starts the connect through the event loop, so the test waits for it; a count
    // above zero shows that the notice has not held it back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects() > 0; }));  // the person's Connect ran
    auto* statusBar = control<QStatusBar>(*window, "StatusBar1");
    // A temporary status bar message hides the normal widgets but not the permanent ones, so the
    // notice is checked after one is shown.
    statusBar->showMessage(QStringLiteral("the engine's own text"));
    const auto* notice = control<QLabel>(*window, "StandingNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(),
              u"updates are turned off by the machine's policy; Connect still checks");
    EXPECT_TRUE(notice->isVisible());
    // A default policy gives no notice text, so the text seen above comes from PolicyMode::Off.
    EXPECT_TRUE(PolicyWindowNotice(UpdatePolicy{}).isEmpty());
}

}  // namespace
}  // namespace corvana::testing
