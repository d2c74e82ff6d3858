#pragma once

#include <QString>

namespace corvana {

// Why a catalogue fetch gave no page.
enum class CatalogueFetchFailure {
    None,                 // the page arrived
    ProxyWithoutPort,     // a proxy named without its port (a box said so); nothing was sent
    NoAnswer,             // no end of the request within the catalogue wait
    Transfer,             // the client reported errorNumber (never a status)
    HttpStatus,           // the server answered with the status in errorNumber
    EmptyBody,            // the answer came whole but held no text
    Interrupted,          // starting or waiting raised an error
    Stopped,              // the caller ended the wait (the window went)
    SignatureNotFetched,  // the page came, its signature did not
    SignatureNotValid,    // the signature does not verify over the page's bytes
    ReleaseRefused,       // a verified release that is older or expired (detail: why)
};

// How a catalogue fetch ended: one value, tested like the old Boolean.
struct CatalogueFetch {
    CatalogueFetchFailure failure = CatalogueFetchFailure::None;
    quint16 errorNumber = 0;  // THttpCli's number for Transfer, the status for HttpStatus
    QString detail;  // the client's own words for a Transfer failure; ReleaseRefused: the box text

    bool ok() const { return failure == CatalogueFetchFailure::None; }
    explicit operator bool() const { return ok(); }
};

// The cause of a failed fetch in plain words ("connection refused", "no answer in 40 s", the
// signature's box text); empty when there is nothing to say (success, a stopped wait).
QString CatalogueFetchCause(const CatalogueFetch& fetch);
// The same for a fetch through proxy:proxyPort (when proxy is set): a 407 answer is "the proxy
// H:P asks for a login".
QString CatalogueFetchCause(const CatalogueFetch& fetch, const QString& proxy,
                            const QString& proxyPort);

// The status-bar text of a failed fetch of the catalogue on serverBaseUrl, through
// proxy:proxyPort when proxy is set ("Could not reach www.corvana.example: connection refused");
// the signature's box texts for its failures; empty when there is nothing to say (success, a
// stopped wait).
QString CatalogueFetchFailureText(const CatalogueFetch& fetch, const QString& serverBaseUrl,
                                  const QString& proxy = {}, const QString& proxyPort = {});

// A page that came but holds no catalogue tables, for the status bar and the unattended error
// line alike: "www.corvana.example/downloads/version6/corvana_versions.htm holds no catalogue
// tables".
QString NoCatalogueTablesText(const QString& serverBaseUrl);

// The box for a server base that is no usable URL, shown without user information: "The server
// address CORVANA_SERVER=http://[::1 is not a valid URL: ..." (origin as BuildSettings names
// it; empty: the build setting).
QString InvalidServerAddressText(const QString& serverBaseUrl, const QString& origin,
                                 const QString& problem);

}  // namespace corvana
