// Connect's fetch with the maker's public key: the page counts only when its detached signature
// verifies over the bytes as served.
#include "catalogue_access/catalogue_signature.h"
#include "catalogue_access/version_check_utils.h"

#include "signatures/ed25519_signature.h"
#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeClock;
using testing::HttpTestServer;
using testing::ScriptedDialogs;

const QString kPagePath = QStringLiteral("/downloads/version6/corvana_versions.htm");
const QString kSignaturePath = kPagePath + QStringLiteral(".sig");
// Windows-1252 bytes with their charset declared: the text differs from the bytes signed.
const QByteArray kPage = "<h2>zipped files</h2>caf\xe9 (descending date order)...";
const QByteArray kContentType = "text/html; charset=windows-1252";

class SignedFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        server.setResponse(kPagePath, HttpTestServer::ok(kPage, kContentType));
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    CatalogueFetch fetch(const QByteArray& publicKey) {
        QElapsedTimer safety;
        safety.start();
        // Should a request never end, the clock jumps past the limit so the test fails.
        const auto pump = [&] {
            WaitingMessagePump();
            if (stallSignature && signatureRequests() > 0) {
                clock.advance(10);
            }
            if (safety.elapsed() > 10'000) {
                clock.advance(100);
            }
        };
        return FetchCatalogue({}, {}, pump, catalogueText, server.url(""), dialogs, clock, nullptr,
                              publicKey);
    }
    void serveSignature(const QByteArray& signature) {
        server.setResponse(kSignaturePath,
                           HttpTestServer::ok(signature, "application/octet-stream"));
    }
    int signatureRequests() const {
        int count = 0;
        for (const HttpTestServer::Request& request : server.requests()) {
            count += request.path == kSignaturePath ? 1 : 0;
        }
        return count;
    }

    const Ed25519SecretKey key = Ed25519SecretKey::Generate();
    HttpTestServer server;
    ScriptedDialogs dialogs;
    FakeClock clock;
    QString catalogueText;
    bool stallSignature = false;  // each pass of the signature's wait takes ten seconds
};

TEST_F(SignedFetchTest, AValidSignatureOfTheServedBytesPasses) {
    serveSignature(key.sign(kPage));
    EXPECT_TRUE(fetch(key.publicKey()));
    EXPECT_EQ(catalogueText,
              QStringLiteral("<h2>zipped files</h2>caf\u00e9 (descending date order)..."));
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(signatureRequests(), 1);
}

struct RejectCase {
    const char* what;
    int status;  // of the signature's answer; 0: no answer for its path (404)
    QByteArray (*signature)(const Ed25519SecretKey& key);
    bool otherKey;  // check against a key that did not sign
    const char* message;
    CatalogueFetchFailure failure;
};

void PrintTo(const RejectCase& rejectCase, std::ostream* os) {
    *os << rejectCase.what;
}

class SignedFetchRejects : public SignedFetchTest,
                           public ::testing::WithParamInterface<RejectCase> {};

TEST_P(SignedFetchRejects, ShowTheirMessageAndGoOnWithoutTables) {
    const RejectCase& c = GetParam();
    if (c.status != 0) {
        HttpTestServer::Response response =
            HttpTestServer::ok(c.signature(key), "application/octet-stream");
        response.status = c.status;
        server.setResponse(kSignaturePath, response);
    }
    const QByteArray publicKey =
        c.otherKey ? Ed25519SecretKey::Generate().publicKey() : key.publicKey();
    const CatalogueFetch fetched = fetch(publicKey);
    EXPECT_EQ(fetched.failure, c.failure);
    EXPECT_EQ(CatalogueFetchFailureText(fetched, server.url("")), QString::fromUtf8(c.message))
        << "the status bar repeats the box";
    EXPECT_EQ(catalogueText, QString());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].text, QString::fromUtf8(c.message));
}

const char kNotValid[] = "The catalogue page's signature is not valid.";
const char kNotFetched[] = "The catalogue page's signature could not be fetched.";
constexpr auto kInvalid = CatalogueFetchFailure::SignatureNotValid;
constexpr auto kUnfetched = CatalogueFetchFailure::SignatureNotFetched;

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedFetchRejects,
    ::testing::Values(
        RejectCase{"TamperedPage", 200,
                   [](const Ed25519SecretKey& k) { return k.sign(kPage + " "); }, false, kNotValid,
                   kInvalid},
        RejectCase{"WrongKey", 200, [](const Ed25519SecretKey& k) { return k.sign(kPage); }, true,
                   kNotValid, kInvalid},
        RejectCase{"NotASignature", 200,
                   [](const Ed25519SecretKey&) { return QByteArray("signed, trust me"); }, false,
                   kNotValid, kInvalid},
        RejectCase{"Missing", 0, nullptr, false, kNotFetched, kUnfetched},
        RejectCase{"ErrorStatus", 500, [](const Ed25519SecretKey& k) { return k.sign(kPage); },
                   false, kNotFetched, kUnfetched},
        RejectCase{"TooLarge", 200,
                   [](const Ed25519SecretKey&) { return QByteArray(kSignatureBodyLimit + 1, 's'); },
                   false, kNotFetched, kUnfetched}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return info.param.what; });

TEST_F(SignedFetchTest, SilentSignatureServerEndsWithTheWait) {
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    server.setResponse(kSignaturePath, silent);
    stallSignature = true;
    EXPECT_EQ(fetch(key.publicKey()).failure, CatalogueFetchFailure::SignatureNotFetched);
    EXPECT_EQ(catalogueText, QString());
    EXPECT_EQ(dialogs.texts(), QStringList{kNotFetched});
}

TEST_F(SignedFetchTest, WithoutAKeyNothingChanges) {
    serveSignature("not even looked at");
    EXPECT_TRUE(fetch({}));
    EXPECT_EQ(catalogueText,
              QStringLiteral("<h2>zipped files</h2>caf\u00e9 (descending date order)..."));
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(signatureRequests(), 0);
}

TEST_F(SignedFetchTest, AFailedPageFetchStaysSilentAndAsksForNoSignature) {
    HttpTestServer::Response empty = HttpTestServer::ok("");
    server.setResponse(kPagePath, empty);
    serveSignature(key.sign(""));
    EXPECT_FALSE(fetch(key.publicKey()));
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(signatureRequests(), 0);
}

}  // namespace
}  // namespace corvana
