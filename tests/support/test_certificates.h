#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

namespace corvana::testing {

// A certificate for a TLS test server with its private key.
struct ServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// A throw-away certificate authority made with Debian's openssl at test time, kept in a
// temporary folder for the object's life.
class TestCertificateAuthority {
public:
    // Makes the CA's key and self-signed certificate; isValid() tells whether that worked.
    explicit TestCertificateAuthority(
        const QString& commonName = QStringLiteral("Corvana test CA"));

    bool isValid() const { return !certificate_.isNull(); }
    const QSslCertificate& certificate() const { return certificate_; }
    // A server certificate signed by this CA for the names in subjectAltName (OpenSSL syntax,
    // e.g. "IP:127.0.0.1,DNS:localhost"); a null certificate when openssl failed.
    ServerIdentity issueServer(const QString& subjectAltName);

private:
    QTemporaryDir dir_;
    QSslCertificate certificate_;
    int issued_ = 0;
};

// While it lives, the process's default TLS configuration and every HTTP client made
// afterwards also trust ca: a test's stand-in for a CA installed on the machine. The production
// path keeps verifying against the system's CAs.
class TrustedCa {
public:
    explicit TrustedCa(const QSslCertificate& ca);
    ~TrustedCa();
    TrustedCa(const TrustedCa&) = delete;
    TrustedCa& operator=(const TrustedCa&) = delete;

private:
    QSslConfiguration saved_;
};

}  // namespace corvana::testing
