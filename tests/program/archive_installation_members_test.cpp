// The engine's Install: which member goes in for a row, under which name, and what an empty size or
// byte-sum cell does: files byte for byte as before on every failure.
#include "engine_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvana::testing {
namespace {

class InstallMembersTest : public InstallEngineTest {
protected:
    void SetUp() override {
        InstallEngineTest::SetUp();
        WriteFile(docs() + "/data.dat", oldData);
    }
    // The documents folder's files: nothing beside what a test expects, no part, no journal.
    QStringList docsFiles() const {
        return QDir(docs()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    const QByteArray oldData = "old data\n";
    const QByteArray newData = "new data, longer\n";
};

// Thousands of members of the row's file-name part under folders: one is tried, one box.
TEST_F(InstallMembersTest, ManyMembersOfTheNameGiveOneFailureForTheRow) {
    serve({line("data.dat", "many.zip", newData)});
    std::vector<ZipMember> members;
    for (int i = 0; i < 2000; ++i) {
        members.push_back({.name = QStringLiteral("d%1/data.dat").arg(i, 5, 10, QLatin1Char('0')),
                           .data = "wrong data, lengthy",
                           .method = ZipMethod::Stored});
    }
    archive("many.zip", members);
    auto engine = readyEngine({"many.zip"});
    install(*engine);
    const QStringList boxes = boxesAfterConfirmation();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("warning: Skipping data.dat, error message = size 19 differs"))
        << boxes[0].toStdString();
    EXPECT_EQ(mark(*engine, "data.dat"), u"error");
    EXPECT_EQ(ReadFile(docs() + "/data.dat"), oldData);
    EXPECT_EQ(docsFiles(), QStringList{"data.dat"});
}

struct MemberChoice {
    const char* label;
    std::vector<ZipMember> members;
};

class InstallMemberChoiceTest : public InstallMembersTest,
                                public ::testing::WithParamInterface<MemberChoice> {};

// The member whose whole name is the row's wins over any under a folder, wherever it stands;
// without one, the first by file-name part; written under the row's letter case.
TEST_P(InstallMemberChoiceTest, TheWholeNameWinsElseTheFirstAndTheRowsNameIsWritten) {
    serve({line("data.dat", "one.zip", newData)});
    archive("one.zip", GetParam().members);
    auto engine = readyEngine({"one.zip"});
    install(*engine);
    EXPECT_EQ(boxesAfterConfirmation(), QStringList());
    EXPECT_EQ(mark(*engine, "data.dat"), u"new");
    EXPECT_EQ(ReadFile(docs() + "/data.dat"), newData);
    EXPECT_EQ(docsFiles(), QStringList{"data.dat"});
}

const QByteArray kNewData = "new data, longer\n";

INSTANTIATE_TEST_SUITE_P(Table, InstallMemberChoiceTest,
                         ::testing::Values(MemberChoice{"WholeNameFirst",
                                                        {{.name = "data.dat", .data = kNewData},
                                                         {.name = "x/data.dat", .data = "bad"}}},
                                           MemberChoice{"WholeNameAfterABadOne",
                                                        {{.name = "x/data.dat", .data = "bad"},
                                                         {.name = "DATA.dat", .data = kNewData}}},
                                           MemberChoice{"TheFirstUnderAFolder",
                                                        {{.name = "a/Data.Dat", .data = kNewData},
                                                         {.name = "b/data.dat", .data = "bad"}}}),
                         [](const ::testing::TestParamInfo<MemberChoice>& info) {
                             return info.param.label;
                         });

// An empty size or byte-sum cell proves nothing: the member is refused, the old file stays.
TEST_F(InstallMembersTest, AnEmptySizeOrByteSumCellIsAMismatch) {
    const struct {
        const char* label;
        bool emptySize;
        bool emptySum;
        const char* message;
    } cases[] = {
        {"no byte sum", false, true, "the catalogue gives no byte sum"},
        // Connect marks such a row only where the file is missing: a size it cannot read ends
        // the comparison of one that exists.
        {"no size", true, false, "the catalogue gives no size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dialogs.clear();
        if (c.emptySize) {
            QFile::remove(docs() + "/data.dat");
        }
        FileLine row = line("data.dat", "cells.zip", newData);
        if (c.emptySize) {
            row.size.clear();
        }
        if (c.emptySum) {
            row.checksum.clear();
        }
        serve({row});
        archive("cells.zip", {{.name = "data.dat", .data = newData}});
        auto engine = readyEngine({"cells.zip"});
        ASSERT_EQ(mark(*engine, "data.dat"), u"*");
        install(*engine);
        EXPECT_EQ(boxesAfterConfirmation(),
                  QStringList{QStringLiteral("warning: Skipping data.dat, error message = ") +
                              c.message});
        EXPECT_EQ(mark(*engine, "data.dat"), u"error");
        if (c.emptySize) {
            EXPECT_EQ(docsFiles(), QStringList()) << "nothing went in";
        } else {
            EXPECT_EQ(ReadFile(docs() + "/data.dat"), oldData);
            EXPECT_EQ(docsFiles(), QStringList{"data.dat"});
        }
    }
}

}  // namespace
}  // namespace corvana::testing
