/*
 * Builds and shows the program's window anew for each test and compares it with fixed design
 * values: size, caption, geometry, texts, control kinds and keyboard order. Controls are looked up
 * by object name, so a renamed control fails here just as a moved one does. Geometry and captions
 * run through tables, while the other tests question the controls directly. Since no two tests
 * share a window, a test may resize it, add an item or move the focus without disturbing the next.
 */
#include "program/connect/update_table.h"
#include "program/window/check_list_items.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace corvana::testing {
namespace {

class WindowLayoutTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = makeWindow();
        // A fatal failure inside SetUp makes GoogleTest skip the test body, so the tests can use
        // window without checking it again.
        ASSERT_TRUE(window->created());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    std::unique_ptr<TFormCVVersionChecker> window;
};

TEST_F(WindowLayoutTest, WindowSizePositionAndCaption) {
    EXPECT_EQ(window->size(), QSize(597, 448));
    EXPECT_EQ(window->pos(), QPoint(426, 216));
    EXPECT_EQ(
        window->windowTitle(),
        QStringLiteral("Corvana Tools Update Checker. See https://group.example/corvana-tools"));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(window->font().pointSize(), 8);
    EXPECT_FALSE(window->font().bold());
}

// Each rectangle counts from its own parent, not from the window: GroupBoxMain at (1, 1) in
// PanelMain at (0, 218) lies at (1, 219) in the window. Neighbours have to add up when a row
// changes: grid 218 plus PanelMain 230 gives the window's height of 448, and in PanelMain 1 + 248
// gives Panel2's left edge, 249.
struct Placement {
    const char* name;
    const char* parent;
    QRect geometry;  // within the parent; width and height 0 = only the position is fixed
};

// Docked controls have the sizes their docking gives them at the design size.
const Placement kPlacements[] = {
    {"StringGrid1", "TFormCVVersionChecker", {0, 0, 597, 218}},
    {"PanelMain", "TFormCVVersionChecker", {0, 218, 597, 230}},
    {"GroupBoxMain", "PanelMain", {1, 1, 248, 192}},
    {"Label3", "GroupBoxMain", {12, 16, 0, 0}},
    {"EditFolderCorvan", "GroupBoxMain", {11, 32, 200, 21}},
    {"SpeedButtonProgs", "GroupBoxMain", {217, 32, 23, 22}},
    {"Label4", "GroupBoxMain", {12, 69, 0, 0}},
    {"EditFolderDocsCV", "GroupBoxMain", {12, 86, 199, 21}},
    {"SpeedButtonNonProg", "GroupBoxMain", {215, 87, 23, 22}},
    {"GroupBoxCache", "GroupBoxMain", {1, 121, 246, 70}},
    {"Label1", "GroupBoxCache", {20, 20, 0, 0}},
    {"EditProxy", "GroupBoxCache", {99, 16, 121, 21}},
    {"Label2", "GroupBoxCache", {20, 46, 0, 0}},
    {"EditProxyPort", "GroupBoxCache", {99, 42, 121, 21}},
    {"Panel2", "PanelMain", {249, 1, 347, 192}},
    {"CheckListBox1", "Panel2", {1, 1, 224, 190}},
    {"Panel4", "Panel2", {225, 1, 121, 190}},
    {"ProgressBarVertical", "Panel4", {1, 1, 17, 188}},
    {"ButtonConnect", "Panel4", {33, 10, 75, 25}},
    {"ButtonDownload", "Panel4", {33, 47, 75, 25}},
    {"ButtonInstall", "Panel4", {33, 84, 75, 25}},
    {"ButtonClose", "Panel4", {33, 121, 75, 25}},
    {"PanelBottom", "PanelMain", {1, 193, 595, 36}},
    {"ProgressBarMain", "PanelBottom", {1, 1, 593, 15}},
    {"StatusBar1", "PanelBottom", {1, 16, 593, 19}},
};

TEST_F(WindowLayoutTest, ControlsSitAtTheirDesignPlaces) {
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        QWidget* widget = control<QWidget>(*window, p.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(p.parent));
        // The four labels come this way: their natural size depends on the font the platform
        // supplies, so only the top left corner is fixed.
        if (p.geometry.width() == 0) {
            EXPECT_EQ(widget->pos(), p.geometry.topLeft());
        } else {
            EXPECT_EQ(widget->geometry(), p.geometry);
        }
    }
}

TEST_F(WindowLayoutTest, ButtonsKeepTheirDistanceToTheRightEdgeWhenTheWindowWidens) {
    window->resize(797, 448);  // a shown window lays out at once
    QWidget* panel = control<QWidget>(*window, "Panel4");
    for (const char* name : {"ButtonConnect", "ButtonDownload", "ButtonInstall", "ButtonClose"}) {
        SCOPED_TRACE(name);
        QWidget* button = control<QWidget>(*window, name);
        // QRect::right is x + width - 1, hence the extra 1. ButtonConnect starts at 33 and is 75
        // wide, so right is 107, and in the design's 121 wide Panel4 the gap is 121 - 107 - 1 =
        // 13.
        EXPECT_EQ(panel->width() - button->geometry().right() - 1, 13);
    }
    EXPECT_EQ(control<QWidget>(*window, "StringGrid1")->width(), 797);
    EXPECT_EQ(control<QWidget>(*window, "GroupBoxMain")->width(), 248);
}

struct Caption {
    const char* name;
    const char* text;
    bool enabled;
};

const Caption kCaptions[] = {
    {"Label3", "program", true},
    {"Label4", "other", true},
    {"Label1", "proxy server", true},
    {"Label2", "port", true},
    // "&&" shows as a single "&".
    {"GroupBoxMain", "Download Folders && Settings", true},
    {"GroupBoxCache", "Cache", true},
    {"ButtonConnect", "Connect", true},
    {"ButtonDownload", "Download", true},
    {"ButtonInstall", "Install", false},
    {"ButtonClose", "Close", true},
    {"SpeedButtonProgs", "", true},
    {"SpeedButtonNonProg", "", true},
};

// The widget must be a label, a group box or a button: what fails the first two casts is taken for
// a button. Label texts and group titles come back raw, which is why GroupBoxMain's row needs the
// doubled ampersand; button texts go through VisibleText first.
QString CaptionOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        return group->title();
    }
    return VisibleText(qobject_cast<QAbstractButton*>(widget)->text());
}

TEST_F(WindowLayoutTest, CaptionsAndEnabledStates) {
    for (const Caption& c : kCaptions) {
        SCOPED_TRACE(c.name);
        QWidget* widget = control<QWidget>(*window, c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(CaptionOf(widget), QString::fromLatin1(c.text));
        EXPECT_EQ(widget->isEnabled(), c.enabled);
    }
}

TEST_F(WindowLayoutTest, ControlKinds) {
    auto* grid = control<QTableView>(*window, "StringGrid1");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->model(), nullptr);  // a view of the engine's table
    // The model is one row and one column smaller than the engine's table, 9 by 9 against 10 by
    // 10, so a change of the table's size moves both pairs of numbers.
    EXPECT_EQ(grid->model()->columnCount(), 9);
    EXPECT_EQ(grid->model()->rowCount(), 9);
    EXPECT_EQ(window->updateTable().gridColumnCount(), 10);
    EXPECT_EQ(window->updateTable().gridRowCount(), 10);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectItems);
    EXPECT_TRUE(grid->showGrid());
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 20);
    EXPECT_EQ(grid->horizontalHeader()->defaultSectionSize(), 64);
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

    auto* checks = control<QListWidget>(*window, "CheckListBox1");
    ASSERT_NE(checks, nullptr);
    EXPECT_TRUE(checks->isSortingEnabled());
    // sizeHintForRow gives -1 for a row that does not exist, so the list needs an item before its
    // row height can be asked for.
    AddCheckListItem(*checks, QStringLiteral("a.zip"), 1, Qt::PartiallyChecked);
    EXPECT_EQ(checks->sizeHintForRow(0), 13);

    auto* activity = control<QProgressBar>(*window, "ProgressBarVertical");
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(activity->orientation(), Qt::Vertical);
    EXPECT_EQ(activity->minimum(), 0);
    EXPECT_EQ(activity->maximum(), 100);
    auto* main = control<QProgressBar>(*window, "ProgressBarMain");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->orientation(), Qt::Horizontal);

    for (const char* name : {"SpeedButtonProgs", "SpeedButtonNonProg"}) {
        auto* glyph = control<QToolButton>(*window, name);
        ASSERT_NE(glyph, nullptr);
        EXPECT_FALSE(glyph->icon().isNull()) << name;
        EXPECT_EQ(glyph->focusPolicy(), Qt::NoFocus) << name;
    }
    EXPECT_NE(control<QStatusBar>(*window, "StatusBar1"), nullptr);
}

TEST_F(WindowLayoutTest, TabOrder) {
    const QStringList expected{
        "StringGrid1",   "EditFolderCorvan", "EditProxy",      "EditProxyPort", "EditFolderDocsCV",
        "CheckListBox1", "ButtonConnect",    "ButtonDownload", "ButtonInstall", "ButtonClose"};
    QWidget* first = control<QWidget>(*window, "StringGrid1");
    ASSERT_NE(first, nullptr);
    QStringList order;
    QWidget* w = first;
    // The focus chain is a ring, so the walk ends when it is back at the grid; testing after the
    // step lets it leave the grid in the first place. The size limit ends it at the eleventh name,
    // enough for the comparison with ten to fail.
    do {
        // The chain also holds panels, labels and Qt's own inner widgets, which are dropped here.
        // The enabled state is not asked, so ButtonInstall counts although it starts disabled.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
            !w->objectName().startsWith(QStringLiteral("qt_"))) {
            order.append(w->objectName());
        }
        w = w->nextInFocusChain();
    } while (w != first && order.size() <= expected.size());
    EXPECT_EQ(order, expected);
}

// The grid's cells are not a tab stop each: Tab and Shift+Tab leave the grid at once.
TEST_F(WindowLayoutTest, TabLeavesTheGrid) {
    auto* grid = control<QTableView>(*window, "StringGrid1");
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->tabKeyNavigation());
    window->activateWindow();
    // Keyboard focus needs an active window; without this wait the hasFocus check below could
    // fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const auto& [modifier, next] : {std::pair{Qt::NoModifier, "EditFolderCorvan"},
                                         std::pair{Qt::ShiftModifier, "ButtonClose"}}) {
        grid->setFocus(Qt::OtherFocusReason);
        // Cell (1, 1) has neighbours on both sides, so a grid that used Tab for its cells would
        // move the current cell and keep the focus.
        grid->setCurrentIndex(grid->model()->index(1, 1));
        ASSERT_TRUE(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Tab, modifier);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
    }
}

}  // namespace
}  // namespace corvana::testing
