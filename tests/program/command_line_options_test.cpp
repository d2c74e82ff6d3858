/*
 * Checks how a list of argument strings becomes a run mode, a logging switch and a problem text,
 * and which lists count as command-line use at all. Parsing and the search for foreign options
 * each run through a table of cases, while the exact error texts, the early command-line decision
 * and the usage text are asserted directly. The tests pass their lists in and look only at what
 * comes back, so no row prepares anything for the next one.
 */
#include "program/command_line_options.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(ParseCommandLine, EachArgumentListGivesItsModeAndRunLogSwitch) {
    const struct {
        // The program's own name is not part of the list: in {"/log"} the switch already counts as
        // the first argument.
        QStringList arguments;
        RunMode mode;
        // Wrong use reports no logging even when the switch was given: {"/log", "-x"} expects
        // false.
        bool logging;
    } cases[] = {
        // The window keeps its first-argument rule; other plain arguments are left alone.
        {{}, RunMode::Window, false},
        {{"/log"}, RunMode::Window, true},
        {{"x", "/log"}, RunMode::Window, false},
        {{"/LOG"}, RunMode::Window, false},
        {{"/log", "extra"}, RunMode::Window, true},
        // The unattended modes take /log wherever it stands.
        {{"--check"}, RunMode::Check, false},
        {{"--check", "/log"}, RunMode::Check, true},
        {{"/log", "--update"}, RunMode::Update, true},
        {{"--update", "--update"}, RunMode::Update, false},
        {{"--help"}, RunMode::Help, false},
        {{"--check", "--help"}, RunMode::Help, false},
        // The self-test stands alone.
        {{"--self-test"}, RunMode::SelfTest, false},
        {{"--self-test", "/log"}, RunMode::WrongUse, false},
        {{"--check", "--self-test"}, RunMode::WrongUse, false},
        // Wrong use.
        {{"--bogus"}, RunMode::WrongUse, false},
        {{"/log", "-x"}, RunMode::WrongUse, false},
        {{"--check", "--update"}, RunMode::WrongUse, false},
        {{"--check", "page.htm"}, RunMode::WrongUse, false},
        {{"--update", "/LOG"}, RunMode::WrongUse, false},
        {{"--help", "--bogus"}, RunMode::WrongUse, false},
        {{"--check=yes"}, RunMode::WrongUse, false},
    };
    for (const auto& c : cases) {
        const CommandLineOptions options = ParseCommandLine(c.arguments);
        // The rows have no names, so the joined arguments identify the one that failed.
        const std::string shown = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(options.mode, c.mode) << shown;
        EXPECT_EQ(options.logging, c.logging) << shown;
        // The problem text and the mode must agree both ways: wrong use without a text fails here,
        // and so does a text left behind in a valid mode.
        EXPECT_EQ(options.problem.isEmpty(), c.mode != RunMode::WrongUse) << shown;
    }
}

// A leading dash separates an unknown option from an unexpected argument. The text about exclusion
// has a fixed order: "--update --check" is still reported as "--check and --update".
TEST(ParseCommandLine, AWrongUseNamesTheArgument) {
    EXPECT_EQ(ParseCommandLine({"--check", "--bogus"}).problem, u"unknown option --bogus");
    EXPECT_EQ(ParseCommandLine({"--check", "page"}).problem, u"unexpected argument page");
    EXPECT_EQ(ParseCommandLine({"--update", "--check"}).problem,
              u"--check and --update exclude each other");
}

TEST(AsksForCommandLineMode, OnlyTheUnattendedOptionsLeaveTheGuiUnloaded) {
    EXPECT_TRUE(AsksForCommandLineMode({"/log", "--check"}));
    EXPECT_TRUE(AsksForCommandLineMode({"--update"}));
    EXPECT_TRUE(AsksForCommandLineMode({"--help"}));
    EXPECT_TRUE(AsksForCommandLineMode({"--self-test"}));
    // The GUI's own options are taken out by the GUI before the window's rules apply.
    EXPECT_FALSE(AsksForCommandLineMode({"-platform", "offscreen"}));
    // On its own the switch belongs to the window, although the same switch beside --check does
    // not turn that list into window use.
    EXPECT_FALSE(AsksForCommandLineMode({"/log"}));
}

TEST(FirstNonGuiOption, QtsOwnOptionsPassAndEveryOtherOptionIsNamed) {
    const struct {
        QStringList arguments;
        const char* wrong;
    } cases[] = {
        {{}, ""},
        {{"/log", "plain"}, ""},
        {{"-platform", "offscreen"}, ""},
        {{"--platform", "offscreen", "-style", "fusion", "-reverse"}, ""},
        {{"-geometry=600x400"}, ""},
        {{"--bogus"}, "--bogus"},
        {{"-platform", "offscreen", "-x"}, "-x"},
        {{"--check-all"}, "--check-all"},
    };
    // The search goes on past a Qt option and its value, so -x is found after "-platform
    // offscreen". Names are compared whole: --check-all is reported although it begins with
    // --check.
    for (const auto& c : cases) {
        EXPECT_EQ(FirstNonGuiOption(c.arguments), QString::fromLatin1(c.wrong))
            << c.arguments.join(u' ').toStdString();
    }
}

TEST(UsageText, NamesEveryModeAndTheExitCodes) {
    const QString usage = UsageText("Corvana_version_check6");
    for (const char* part :
         {"--check", "--update", "--help", "--self-test", "/log", "100", "exits 2"}) {
        EXPECT_TRUE(usage.contains(QLatin1String(part))) << part;
    }
    // The program name is passed in by the caller and must reappear unchanged at the start.
    EXPECT_TRUE(usage.startsWith(u"usage: Corvana_version_check6 "));
    EXPECT_TRUE(usage.endsWith(u'\n'));
}

}  // namespace
}  // namespace corvana
