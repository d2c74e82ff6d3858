// Connect in the real window when the build holds the maker's public key.
#include "connect_fixture.h"

#include "signatures/ed25519_signature.h"

#include <gtest/gtest.h>

namespace corvana::testing {
namespace {

class SignedCatalogueTest : public ConnectTest {
protected:
    void SetUp() override {
        ConnectTest::SetUp();
        settings.cataloguePublicKey = key.publicKey();
        serveCatalogue(page);
    }
    void serveSignature(const QByteArray& signature) {
        server.setResponse(QString::fromLatin1(CataloguePath) + QStringLiteral(".sig"),
                           HttpTestServer::ok(signature, "application/octet-stream"));
    }
    int filledRows(TFormCVVersionChecker& window) {
        int rows = 0;
        for (int row = 1; row < window.updateTable().gridRowCount(); ++row) {
            rows += UpdateCellText(window.updateTable(), 1, row).isEmpty() ? 0 : 1;
        }
        return rows;
    }

    const Ed25519SecretKey key = Ed25519SecretKey::Generate();
    const QByteArray page =
        CataloguePage({{"docs.zip", "1K"}}, {{"readme.txt", "docs.zip", "notes", "", "3", "126"}});
};

TEST_F(SignedCatalogueTest, AVerifiedPageFillsTheTable) {
    serveSignature(key.sign(page));
    const auto window = activatedWindow();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(filledRows(*window), 1);
    EXPECT_EQ(UpdateCellText(window->updateTable(), 0, 1), u"*");
    EXPECT_TRUE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
}

TEST_F(SignedCatalogueTest, ATamperedPageIsNotReadAndConnectGoesOn) {
    serveSignature(key.sign(page + "<!-- changed -->"));
    const auto window = activatedWindow();
    EXPECT_EQ(dialogs.texts(), QStringList{"The catalogue page's signature is not valid."});
    EXPECT_EQ(filledRows(*window), 0);
    EXPECT_EQ(caption(*window, "ButtonConnect"), u"Connected");
    EXPECT_FALSE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
    EXPECT_TRUE(checkItems(*window).isEmpty());
}

TEST_F(SignedCatalogueTest, AMissingSignatureIsSaidSo) {
    const auto window = activatedWindow();
    EXPECT_EQ(dialogs.texts(), QStringList{"The catalogue page's signature could not be fetched."});
    EXPECT_EQ(filledRows(*window), 0);
    EXPECT_FALSE(the<QPushButton>(*window, "ButtonDownload").isEnabled());
}

}  // namespace
}  // namespace corvana::testing
