#include "platform/console_dialogs.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(ConsoleDialogs, EveryBoxIsOneLineWithItsKindAndTypedBoxesGetTheirDefault) {
    const struct {
        DialogType type;
        DialogButtons buttons;
        const char* text;
        const char* line;
        DialogButton answer;
    } cases[] = {
        {DialogType::Error, DialogButton::Ok, "Failed to create\r/x", "error: Failed to create /x",
         DialogButton::Ok},
        {DialogType::Warning, DialogButton::Ok, "error no. 404 reported\na.zip: Not Found",
         "warning: error no. 404 reported a.zip: Not Found", DialogButton::Ok},
        {DialogType::Information, DialogButton::Ok, "(1) one.\r\n(2) two",
         "information: (1) one. (2) two", DialogButton::Ok},
        {DialogType::Confirmation, DialogButton::Yes | DialogButton::Cancel,
         "Install the 2 checked files?", "question: Install the 2 checked files? Yes",
         DialogButton::Yes},
        {DialogType::Confirmation, DialogButton::Yes | DialogButton::No,
         "Close without Installing?", "question: Close without Installing? Yes", DialogButton::Yes},
        {DialogType::Confirmation, DialogButton::No | DialogButton::Cancel, "Go?",
         "question: Go? No", DialogButton::No},
    };
    for (const auto& c : cases) {
        QStringList lines;
        ConsoleDialogs dialogs([&lines](const QString& line) { lines << line; });
        EXPECT_EQ(dialogs.messageDlg(QString::fromLatin1(c.text), c.type, c.buttons), c.answer)
            << c.text;
        EXPECT_EQ(lines, QStringList{QString::fromLatin1(c.line)});
    }
}

TEST(ConsoleDialogs, APlainBoxIsAnInformationLine) {
    QStringList lines;
    ConsoleDialogs dialogs([&lines](const QString& line) { lines << line; });
    dialogs.showMessage("corvana6.exe = version 6.0.0.252\nbut tools.dll = 6.0.0.250");
    EXPECT_EQ(
        lines,
        QStringList{"information: corvana6.exe = version 6.0.0.252 but tools.dll = 6.0.0.250"});
}

TEST(OnOneLine, EachLineBreakBecomesOneSpace) {
    EXPECT_EQ(OnOneLine("a\rb\nc\r\nd\n\ne"), u"a b c d  e");
    EXPECT_EQ(OnOneLine("plain"), u"plain");
}

}  // namespace
}  // namespace corvana
