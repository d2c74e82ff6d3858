// With the maker's key, an archive fetched as only its marked members' ranges: each member is
// checked against its file's line in the signed release before the assembled archive replaces
// the earlier one.
#include "signed_release_fixture.h"

#include "http/THttpCli.h"
#include "support/test_files.h"


namespace corvana::testing {
namespace {

// Serves one archive of two members, of which only tools.dll is out of date, and lets the engine
// fetch it by ranges. Page and manifest describe the same release in each case; only the archive
// on the server changes. The outcome is read from the face, the dialogs and the download folder,
// and the log shows that ranges were asked for.
class SignedMembersTest : public SignedReleaseEngineTest {
protected:
    void SetUp() override {
        SignedReleaseEngineTest::SetUp();
        // big.bin is up to date: only tools.dll is marked, and only its member is fetched.
        WriteFile(programFolder + "big.bin", big);
        WriteFile(archivePath("suite.zip"), "the earlier archive");
    }
    // big.bin is stored uncompressed, which keeps the archive above 300 KiB, so fetching only the
    // small member makes a real difference.
    QByteArray suiteWith(const QByteArray& toolsContent) const {
        return ZipBytes({{.name = "tools.dll", .data = toolsContent},
                         {.name = "big.bin", .data = big, .method = ZipMethod::Stored}});
    }
    // The log covers all cases so far, so a caller has to skip the requests that were there before
    // its own.
    QStringList suiteRequests() const {
        return nginx->accessLog().split(u'\n').filter(
            QStringLiteral("GET /downloads/version6/suite.zip"));
    }

    const QByteArray big = RandomBytes(300 * 1024, 5);
    const QByteArray tools = QByteArray("tools, version 2 ").repeated(60);
};

TEST_F(SignedMembersTest, AMemberThatIsNotTheReleasesFailsAndLeavesTheEarlierArchive) {
    QByteArray swapped = tools;
    // Swaps the comma and the space after the first "tools"; the assertion below guards against a
    // change of the text that would make the two bytes equal.
    std::swap(swapped[5], swapped[6]);  // same size and byte sum
    ASSERT_NE(swapped, tools);
    struct Case {
        const char* label;
        QByteArray served;  // tools.dll's content in the served archive
        QString cause;      // empty: it arrives
    };
    // The text is 17 bytes repeated 60 times, 1020 in all, so the longer case must report size
    // 1024, not 1020.
    const Case cases[] = {
        {"as released", tools, {}},
        {"two bytes swapped", swapped,
         "tools.dll differs from the release manifest: SHA-256 differs"},
        {"longer", tools + "more",
         QStringLiteral("tools.dll differs from the release manifest: size %1, not %2")
             .arg(tools.size() + 4)
             .arg(tools.size())},
    };
    const QByteArray page = CatalogueOfFiles({FreshFileLine("big.bin", "suite.zip", big),
                                              FreshFileLine("tools.dll", "suite.zip", tools)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dialogs.clear();
        // Drops the results of the case before, so that the wait below cannot end on them.
        face.reset();
        const QByteArray released = suiteWith(tools);
        publishRelease(page, {{"suite.zip", released}}, {{"big.bin", big}, {"tools.dll", tools}});
        const QByteArray served = suiteWith(c.served);
        // Must follow publishRelease, which has just written the archive as released under this
        // name. In the other order each case would serve the right bytes and nothing would be
        // refused.
        publish("suite.zip", served);
        const int before = static_cast<int>(suiteRequests().size());

        auto engine = connectedEngine();
        ASSERT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
        engine->startDownloads();
        ASSERT_TRUE(WaitUntil([&] { return face->downloadsEnded.has_value(); }));
        ASSERT_TRUE(WaitForDownloads(*engine));

        // The tail, then the member's range: never the whole archive.
        const QStringList requests = suiteRequests().mid(before);
        EXPECT_EQ(requests.size(), 2) << requests.join(u'\n').toStdString();
        // 206 is the status for a partial answer; a 200 here would mean that the whole archive was
        // sent.
        EXPECT_EQ(requests.filter(QStringLiteral("\" 206 ")).size(), requests.size())
            << requests.join(u'\n').toStdString();
        ASSERT_EQ(face->archives.size(), 1);
        const ArchiveOutcome& outcome = face->archives.first();
        EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(u' ').toStdString();
        if (c.cause.isEmpty()) {
            EXPECT_TRUE(outcome.arrived()) << outcome.cause.toStdString();
            EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'|').toStdString();
            // Only a change is asked for, not equality with the released archive, since this one
            // is put together from ranges and big.bin was not fetched.
            EXPECT_NE(ReadFile(archivePath("suite.zip")), "the earlier archive");
            EXPECT_EQ(face->installAllowed, true);
            // Puts the marker back for the next case, which must find the earlier archive
            // untouched.
            WriteFile(archivePath("suite.zip"), "the earlier archive");
            continue;
        }
        EXPECT_EQ(outcome.errorNumber, httpErrReleaseMismatch);
        // The number is pinned beside the constant because users see it in the error box.
        EXPECT_EQ(outcome.errorNumber, 20010);
        EXPECT_EQ(outcome.cause, c.cause);
        EXPECT_EQ(warnings(), QStringList{"error no. 20010 reported\rsuite.zip: " + c.cause});
        EXPECT_EQ(ReadFile(archivePath("suite.zip")), "the earlier archive");
        EXPECT_EQ(checkItems(*engine),
                  (QList<EngineItem>{{"suite.zip", outcome.tagRow, ItemCheck::Grayed}}));
        EXPECT_NE(face->installAllowed, true);
    }
}

}  // namespace
}  // namespace corvana::testing
