// Connect's fetch with the maker's public key: the page counts only when the release manifest's
// signature verifies and the manifest's page line is the bytes as served.
#include "catalogue_access/catalogue_signature.h"
#include "catalogue_access/version_check_utils.h"

#include "support/fake_clock.h"
#include "support/http_test_server.h"
#include "support/scripted_dialogs.h"
#include "support/signed_release.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace corvana {
namespace {

using testing::FakeClock;
using testing::HttpTestServer;
using testing::KeySetting;
using testing::ReleaseManifestFor;
using testing::ScriptedDialogs;
using testing::SignRelease;

const QString kPagePath = QStringLiteral("/downloads/version6/corvana_versions.htm");
const QString kManifestPath = QStringLiteral("/downloads/version6/corvana_release.txt");
// The signature's name is the manifest's name plus a suffix, so both paths have to change
// together.
const QString kSignaturePath = kManifestPath + QStringLiteral(".minisig");
// Windows-1252 bytes with their charset declared: the text differs from the bytes signed.
const QByteArray kPage = "<h2>zipped files</h2>caf\xe9 (descending date order)...";
// In this charset the byte E9 is an accented e, which the fetch turns into U+00E9. Encoded again
// as UTF-8 that would be C3 A9, so a check made on the decoded text would fail for a good page.
const QByteArray kContentType = "text/html; charset=windows-1252";

// Serves the page in SetUp and leaves manifest and signature to each test, which then calls fetch
// and looks at the outcome, the text, the boxes shown and the requests that reached the server.
class SignedFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        server.setResponse(kPagePath, HttpTestServer::ok(kPage, kContentType));
    }
    void TearDown() override {
        // Deferred deletions have no event loop to run them between tests, so they are carried out
        // here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    CatalogueFetch fetch(const QByteArray& publicKey) {
        QElapsedTimer safety;
        safety.start();
        // Should a request never end, the clock jumps past the limit so the test fails.
        const auto pump = [&] {
            WaitingMessagePump();
            // The clock stands still while the page is fetched and moves only once a release file
            // has been asked for. The limit therefore runs out in the signature's wait, not in the
            // page's.
            if (stallSignature && signatureRequests() > 0) {
                clock.advance(10);
            }
            if (safety.elapsed() > 10'000) {
                clock.advance(100);
            }
        };
        CatalogueResult result = FetchCatalogue({.clock = clock,
                                                 .serverBaseUrl = server.url(""),
                                                 .messagePump = pump,
                                                 .publicKey = publicKey},
                                                dialogs);
        catalogueText = result.text;
        return result.fetch;
    }
    // The manifest of kPage and its signature by key.
    void serveRelease() {
        serveManifest(ReleaseManifestFor(kPage));
        // The signature covers the manifest, not the page. The page is tied to it only through its
        // line in the manifest, so both links have to hold.
        serveSignature(SignRelease(ReleaseManifestFor(kPage), key));
    }
    void serveManifest(const QByteArray& manifest) {
        server.setResponse(kManifestPath, HttpTestServer::ok(manifest, "text/plain"));
    }
    void serveSignature(const QByteArray& signature) {
        server.setResponse(kSignaturePath,
                           HttpTestServer::ok(signature, "application/octet-stream"));
    }
    // Requests for the manifest or its signature.
    int signatureRequests() const {
        int count = 0;
        for (const HttpTestServer::Request& request : server.requests()) {
            count += request.path == kSignaturePath || request.path == kManifestPath ? 1 : 0;
        }
        return count;
    }

    // Made anew for each test, since each one gets its own fixture object; no secret key has to be
    // stored with the tests.
    const MinisignSecretKey key = MinisignSecretKey::Generate();
    HttpTestServer server;
    ScriptedDialogs dialogs;
    FakeClock clock;
    QString catalogueText;
    bool stallSignature = false;  // each pass of the signature's wait takes ten seconds
};

TEST_F(SignedFetchTest, AValidSignatureOfTheServedBytesPasses) {
    serveRelease();
    EXPECT_TRUE(fetch(KeySetting(key)));
    EXPECT_EQ(catalogueText,
              QStringLiteral("<h2>zipped files</h2>caf\u00e9 (descending date order)..."));
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    // One request for the manifest and one for its signature: neither is asked for twice.
    EXPECT_EQ(signatureRequests(), 2);
}

struct RejectCase {
    const char* what;
    const char* path;  // the answer changed: the manifest's or the signature's
    int status;        // of that answer; 0: no answer for its path (404)
    // A function rather than finished bytes, because the signing key exists only once the fixture
    // is built, after the table of cases. Rows with status 0 hold a null pointer here, and the
    // test must not call it.
    QByteArray (*body)(const MinisignSecretKey& key);
    bool otherKey;  // check against a key that did not sign
    // Also decides which failure the test expects, by comparison with the "not valid" sentence. A
    // change of that wording has to be made in the test body too.
    const char* message;
};

void PrintTo(const RejectCase& rejectCase, std::ostream* os) {
    *os << rejectCase.what;
}

// The base fixture is already a GoogleTest test, so only the parameter interface is added. The
// separate class keeps the TEST_F cases of SignedFetchTest free of parameters.
class SignedFetchRejects : public SignedFetchTest,
                           public ::testing::WithParamInterface<RejectCase> {};

TEST_P(SignedFetchRejects, ShowTheirMessageAndGoOnWithoutTables) {
    const RejectCase& c = GetParam();
    // Starts from a release that would pass and then replaces one answer, or checks with another
    // key, so each case fails for its own reason only.
    serveRelease();
    const QString path = QString::fromLatin1(c.path);
    if (c.status != 0) {
        HttpTestServer::Response response = HttpTestServer::ok(c.body(key), "text/plain");
        response.status = c.status;
        server.setResponse(path, response);
    } else {
        HttpTestServer::Response missing = HttpTestServer::ok("no such page");
        missing.status = 404;
        server.setResponse(path, missing);
    }
    // The other key is well formed too, so the refusal comes from the mismatch and not from a
    // setting that cannot be read.
    const QByteArray publicKey =
        c.otherKey ? KeySetting(MinisignSecretKey::Generate()) : KeySetting(key);
    const CatalogueFetch fetched = fetch(publicKey);
    EXPECT_EQ(fetched.failure,
              QByteArrayView(c.message) == "The catalogue page's signature is not valid."
                  ? CatalogueFetchFailure::SignatureNotValid
                  : CatalogueFetchFailure::SignatureNotFetched);
    EXPECT_EQ(CatalogueFetchFailureText(fetched, server.url("")), QString::fromUtf8(c.message))
        << "the status bar repeats the box";
    // The page itself did arrive, but its text must not reach the caller when the check fails.
    EXPECT_EQ(catalogueText, QString());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[0].text, QString::fromUtf8(c.message));
}

const char kNotValid[] = "The catalogue page's signature is not valid.";
const char kNotFetched[] = "The catalogue page's signature could not be fetched.";

// These repeat kManifestPath and kSignaturePath as plain characters, because the rows hold char
// pointers. If they drifted apart, the changed answer would be set on a path nobody asks for and
// the good release would pass.
constexpr char kManifest[] = "/downloads/version6/corvana_release.txt";
constexpr char kSignature[] = "/downloads/version6/corvana_release.txt.minisig";

// In the first six rows both files arrive but do not fit together, to the page or to the key: not
// valid. In the other five one file cannot be had: not fetched. ErrorStatus sends a good signature
// with status 500, so the status counts before the body. The too large rows are one byte over the
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignedFetchRejects,
    ::testing::Values(
        RejectCase{"TamperedPage", kManifest, 200,
                   [](const MinisignSecretKey&) { return ReleaseManifestFor(kPage + " "); }, false,
                   kNotValid},
        RejectCase{"ManifestOfAnotherPage", kSignature, 200,
                   [](const MinisignSecretKey& k) {
                       // The served manifest still describes the right page. The signature is made
                       // with the right key, but over the manifest of a page that is one space
                       // longer.
                       return SignRelease(ReleaseManifestFor(kPage + " "), k);
                   },
                   false, kNotValid},
        RejectCase{
            "WrongKey", kSignature, 200,
            [](const MinisignSecretKey& k) { return SignRelease(ReleaseManifestFor(kPage), k); },
            true, kNotValid},
        RejectCase{
            "SerialDiffersFromTheSigned", kSignature, 200,
            [](const MinisignSecretKey& k) { return SignRelease(ReleaseManifestFor(kPage), k, 8); },
            false, kNotValid},
        RejectCase{"NotASignature", kSignature, 200,
                   [](const MinisignSecretKey&) { return QByteArray("signed, trust me"); }, false,
                   kNotValid},
        RejectCase{"NotAManifest", kManifest, 200,
                   [](const MinisignSecretKey&) { return QByteArray("corvana-release 2\n"); },
                   false, kNotValid},
        RejectCase{"MissingSignature", kSignature, 0, nullptr, false, kNotFetched},
        RejectCase{"MissingManifest", kManifest, 0, nullptr, false, kNotFetched},
        RejectCase{
            "ErrorStatus", kSignature, 500,
            [](const MinisignSecretKey& k) { return SignRelease(ReleaseManifestFor(kPage), k); },
            false, kNotFetched},
        RejectCase{
            "TooLargeSignature", kSignature, 200,
            [](const MinisignSecretKey&) { return QByteArray(kReleaseFileBodyLimit + 1, 's'); },
            false, kNotFetched},
        RejectCase{
            "TooLargeManifest", kManifest, 200,
            [](const MinisignSecretKey&) { return QByteArray(kReleaseFileBodyLimit + 1, 'm'); },
            false, kNotFetched}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return info.param.what; });

TEST_F(SignedFetchTest, SilentSignatureServerEndsWithTheWait) {
    HttpTestServer::Response silent;
    silent.behaviour = HttpTestServer::Behaviour::NeverAnswer;
    serveManifest(ReleaseManifestFor(kPage));
    server.setResponse(kSignaturePath, silent);
    // Makes each pass count as ten seconds once the manifest is asked for, so the test need not
    // wait for the real-time safety net in fetch.
    stallSignature = true;
    EXPECT_EQ(fetch(KeySetting(key)).failure, CatalogueFetchFailure::SignatureNotFetched);
    EXPECT_EQ(catalogueText, QString());
    EXPECT_EQ(dialogs.texts(), QStringList{kNotFetched});
}

TEST_F(SignedFetchTest, WithoutAKeyNothingChanges) {
    // These bytes could not pass as a signature, so a check made in spite of the missing key would
    // show up as a failure.
    serveSignature("not even looked at");
    EXPECT_TRUE(fetch({}));
    EXPECT_EQ(catalogueText,
              QStringLiteral("<h2>zipped files</h2>caf\u00e9 (descending date order)..."));
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // With an empty key the release files are not even requested, so such a setup works with a
    // server that has none.
    EXPECT_EQ(signatureRequests(), 0);
}

TEST_F(SignedFetchTest, AFailedPageFetchStaysSilentAndAsksForNoSignature) {
    HttpTestServer::Response empty = HttpTestServer::ok("");
    server.setResponse(kPagePath, empty);
    // The release is in place, so the count of zero shows that the fetch stopped at the empty
    // page. A box appears only for a failed signature step, not for a failed page.
    serveRelease();
    EXPECT_FALSE(fetch(KeySetting(key)));
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(signatureRequests(), 0);
}

}  // namespace
}  // namespace corvana
