// Connect in the real window when the build holds the maker's public key.
#include "connect_fixture.h"

#include "support/signed_release.h"

#include <gtest/gtest.h>

namespace corvana::testing {
namespace {

// Connect tests with a public key set. The page is served by default but its manifest and
// signature are not, so a test chooses what to vouch for through serveRelease, or leaves it out.
class SignedCatalogueTest : public ConnectTest {
protected:
    void SetUp() override {
        // The base fixture has to be set up first; the key must be in the settings before a test
        // makes its window.
        ConnectTest::SetUp();
        settings.cataloguePublicKey = KeySetting(key);
        serveCatalogue(page);
    }
    // The release manifest of signedPage beside the page, and its signature by key.
    void serveRelease(const QByteArray& signedPage) {
        // Drops the last path segment: "/a/b/page.htm" would give "/a/b", which puts the two
        // release files beside the page.
        const QString folder = QString::fromLatin1(CataloguePath).section(u'/', 0, -2);
        const QByteArray manifest = ReleaseManifestFor(signedPage);
        server.setResponse(folder + QStringLiteral("/corvana_release.txt"),
                           HttpTestServer::ok(manifest, "text/plain"));
        server.setResponse(folder + QStringLiteral("/corvana_release.txt.minisig"),
                           HttpTestServer::ok(SignRelease(manifest, key), "text/plain"));
    }
    // Counts rows with text in column 1 and starts below the heading row, so blank grid rows do
    // not count as files.
    int filledRows(TFormCVVersionChecker& window) {
        int rows = 0;
        for (int row = 1; row < window.updateTable().gridRowCount(); ++row) {
            rows += UpdateCellText(window.updateTable(), 1, row).isEmpty() ? 0 : 1;
        }
        return rows;
    }

    // Initialised when the fixture is constructed, hence ready for SetUp, and new for each test.
    const MinisignSecretKey key = MinisignSecretKey::Generate();
    const QByteArray page =
        CataloguePage({{"docs.zip", "1K"}}, {{"readme.txt", "docs.zip", "notes", "", "3", "126"}});
};

TEST_F(SignedCatalogueTest, AVerifiedPageFillsTheTable) {
    serveRelease(page);
    const auto window = activatedWindow();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(filledRows(*window), 1);
    EXPECT_EQ(UpdateCellText(window->updateTable(), 0, 1), u"*");
    EXPECT_TRUE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
}

TEST_F(SignedCatalogueTest, ATamperedPageIsNotReadAndConnectGoesOn) {
    // The manifest describes a page with an extra comment while the server still sends the plain
    // one. The manifest's own signature is good, so the mismatch with the page is the only reason
    // to refuse.
    serveRelease(page + "<!-- changed -->");
    const auto window = activatedWindow();
    EXPECT_EQ(dialogs.texts(), QStringList{"The catalogue page's signature is not valid."});
    EXPECT_EQ(filledRows(*window), 0);
    // A refused page does not undo the connection: the caption is the same as after a good page,
    // only with nothing to download.
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    EXPECT_FALSE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_TRUE(checkItems(*window).isEmpty());
}

TEST_F(SignedCatalogueTest, AMissingSignatureIsSaidSo) {
    // No serveRelease call here, so the page is available without a manifest or signature.
    const auto window = activatedWindow();
    EXPECT_EQ(dialogs.texts(), QStringList{"The catalogue page's signature could not be fetched."});
    EXPECT_EQ(filledRows(*window), 0);
    EXPECT_FALSE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
}

}  // namespace
}  // namespace corvana::testing
