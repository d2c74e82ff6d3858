// The window on the keyboard and to a screen reader: Enter presses the focused button, the
// buttons' mnemonics, where focus goes after the all-done message and after Install, the
// accessible names and values, the mark column and the description column's width.
#include "download_fixture.h"
#include "install_fixture.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QHeaderView>
#include <QStatusBar>

namespace corvana::testing {
namespace {

// What a screen reader is told of widget.
QString AccessibleText(QWidget& widget, QAccessible::Text kind) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    return face == nullptr ? QStringLiteral("<none>") : face->text(kind);
}

// Serves a catalogue with one file in one archive over the test server, so that a test can go from
// Connect to Done! with key presses.
class KeyboardRoadTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        // The archive is built before the catalogue because its size goes into the catalogue page.
        mainZip = ZipBytes({{.name = "corvana6.exe", .data = newMain}});
        server.setResponse("/downloads/version6/main.zip",
                           HttpTestServer::ok(mainZip, "application/zip"));
        // The size is given in whole K, always one above the integer quotient: an archive of 150
        // bytes gives 150 / 1024 + 1 = 1, thus "1K". The status text in the accessibility test
        // depends on this.
        serveCatalogue(
            CataloguePage({{"main.zip", QStringLiteral("%1K").arg(mainZip.size() / 1024 + 1)}},
                          {FreshFileLine("corvana6.exe", "main.zip", newMain)}));
    }

    // Sends the key where a real keyboard would: to the widget focused at that moment, or to the
    // window if none is. The result therefore depends on where the previous step left the focus.
    static void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* target =
            QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, key, modifiers);
    }

    const QByteArray newMain = "#!/bin/sh\necho 252\n";
    QByteArray mainZip;
};

TEST_F(KeyboardRoadTest, DownloadInstallAndDoneWithTheKeysAlone) {
    auto window = connectedWindow();
    // Without an active window there is no focus widget and mnemonics do not fire, so key presses
    // have to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    press(*window, Qt::Key_D, Qt::AltModifier);  // &Download
    // The download runs while the event loop turns, so its end is awaited; the focus is awaited
    // separately because it moves only after the message.
    ASSERT_TRUE(WaitUntil([&] { return dialogs.texts().contains(AllDownloadedText); }));
    ASSERT_TRUE(WaitUntil([&] { return the<QWidget>(*window, "ButtonInstall").hasFocus(); }))
        << "after the all-done message, Install has the focus";

    // Emptying the record lets the next check demand that the install question is the only box.
    dialogs.clear();
    press(*window, Qt::Key_Return);  // the focused button: Install; its question answered Yes
    // Nothing is awaited from here on: the install has ended by the time the key press returns.
    EXPECT_EQ(dialogs.texts(), QStringList{"Install the 1 checked files?"});
    EXPECT_EQ(RowMarkOf(*window, "corvana6.exe"), u"new");
    EXPECT_EQ(caption(*window, "ButtonClose"), u"Done!");
    EXPECT_TRUE(the<QWidget>(*window, "ButtonClose").hasFocus()) << "after Install, Close";

    dialogs.clear();
    press(*window, Qt::Key_Enter);  // the keypad's Enter too
    EXPECT_FALSE(window->isVisible()) << "Done! closes without a question";
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(KeyboardRoadTest, MnemonicsPressTheirButtonWhateverTheCaptionReads) {
    auto window = connectedWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The window has already connected once or more, so the new connection is counted from this
    // value and not from zero.
    const int before = connects();
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    press(*window, Qt::Key_N, Qt::AltModifier);  // Co&nnected
    // The order of the two waits matters. The caption already reads "Connected" before the key is
    // pressed, so waiting for it alone would succeed at once, without a new connection.
    ASSERT_TRUE(WaitUntil([&] { return connects() == before + 1; }));
    ASSERT_TRUE(WaitUntil([&] { return caption(*window, "ButtonConnect") == u"Connected"; }));

    // The answer is queued before the key press, as the question appears during it. No keeps the
    // window open, which the last check confirms.
    dialogs.answerNext(DialogButton::No);
    press(*window, Qt::Key_O, Qt::AltModifier);  // Cl&ose, clicked as a mnemonic clicks
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.texts().isEmpty(); }));
    EXPECT_EQ(dialogs.texts(), QStringList{"Close without Installing?"});
    EXPECT_TRUE(window->isVisible());
}

TEST_F(KeyboardRoadTest, EveryControlHasANameAScreenReaderCanSay) {
    auto window = connectedWindow();
    // Pairs each control's object name with the name expected from its accessible interface.
    // ButtonConnect is listed as "Connected", its caption after connecting, so the name has to
    // follow the caption.
    const struct {
        const char* control;
        const char* name;
    } names[] = {
        {"StringGrid1", "Update table"},
        {"EditFolderCorvan", "Program folder"},
        {"SpeedButtonProgs", "Choose the program folder"},
        {"EditFolderDocsCV", "Documents folder"},
        {"SpeedButtonNonProg", "Choose the documents folder"},
        {"EditProxy", "Proxy server"},
        {"EditProxyPort", "Proxy port"},
        {"CheckListBox1", "Archives and installed files"},
        {"ProgressBarVertical", "Download activity"},
        {"ProgressBarMain", "Progress"},
        {"StatusBar1", "Status"},
        {"ButtonConnect", "Connected"},
        {"ButtonDownload", "Download"},
        {"ButtonInstall", "Install"},
        {"ButtonClose", "Close"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.control);
        EXPECT_EQ(AccessibleText(the<QWidget>(*window, n.control), QAccessible::Name).toStdString(),
                  n.name);
    }
    // The status bar's text and the bars' values are read, not only painted.
    EXPECT_EQ(AccessibleText(the<QWidget>(*window, "StatusBar1"), QAccessible::Description),
              status(*window));
    // One archive is out of date, and its size is the rounded-up 1K from SetUp.
    EXPECT_EQ(status(*window), u"1 to download, = 1K");
    auto& bar = the<QProgressBar>(*window, "ProgressBarMain");
    QAccessibleInterface* barFace = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(barFace, nullptr);
    // Only an accessible object that carries a value has this interface, so it is checked before
    // use.
    ASSERT_NE(barFace->valueInterface(), nullptr);
    EXPECT_EQ(barFace->valueInterface()->maximumValue().toInt(), bar.maximum());
    EXPECT_EQ(barFace->valueInterface()->currentValue().toInt(), bar.value());
}

TEST_F(KeyboardRoadTest, TheDescriptionColumnTakesTheWidthTheWindowGains) {
    auto window = connectedWindow();
    auto& grid = the<QTableView>(*window, "StringGrid1");
    // Widths are taken at the design size first; every later expectation is relative to them, so
    // no pixel count depends on the style or font.
    const int description = grid.columnWidth(2);
    const int others = grid.columnWidth(0) + grid.columnWidth(3);
    const QSize design = window->size();

    // Going 300 wider, then back to 100 and to the design size checks growing and shrinking. A
    // column that only grew would stay at +300 in the second step.
    window->resize(design.width() + 300, design.height());
    ASSERT_TRUE(WaitUntil([&] { return grid.columnWidth(2) == description + 300; }))
        << grid.columnWidth(2);
    // Columns 0 and 3 keep their joint width, so the gain went to the description and was not
    // shared out.
    EXPECT_EQ(grid.columnWidth(0) + grid.columnWidth(3), others);
    window->resize(design.width() + 100, design.height());
    ASSERT_TRUE(WaitUntil([&] { return grid.columnWidth(2) == description + 100; }));
    window->resize(design);
    ASSERT_TRUE(WaitUntil([&] { return grid.columnWidth(2) == description; }))
        << "what the grid gave back it takes back";
}

// Uses the install fixture unchanged, because the test serves a catalogue and an archive of its
// own.
class MarkColumnTest : public InstallTest {};

TEST_F(MarkColumnTest, InstallsMarksAreNeverCut) {
    const QByteArray fresh = "fresh readme\n";
    // The catalogue line describes a text of 22 bytes, while the archive holds one of 27 under the
    // same name. This mismatch is what gives guide.txt the mark "error".
    FileLine wrong = line("guide.txt", "a.zip", "the catalogue's guide\n");
    serve({line("readme.txt", "a.zip", fresh), wrong});
    archive("a.zip", {{.name = "readme.txt", .data = fresh},
                      {.name = "guide.txt", .data = "another guide, other bytes\n"}});
    auto window = readyWindow({"a.zip"});
    install(*window);
    // Stops the test if the mark is missing, since the width check proves little without the
    // longest mark in the column.
    ASSERT_EQ(mark(*window, "guide.txt"), u"error");
    EXPECT_EQ(mark(*window, "readme.txt"), u"new");

    // The header's own measure of what its sections need: "error" among them.
    QHeaderView& marks = *the<QTableView>(*window, "StringGrid1").verticalHeader();
    // The header may be wider than needed but not narrower, hence a lower bound and not an exact
    // width.
    EXPECT_GE(marks.width(), marks.sizeHint().width()) << "the header shows its widest mark whole";
}

}  // namespace
}  // namespace corvana::testing
