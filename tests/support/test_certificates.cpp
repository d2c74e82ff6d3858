/*
 * Creates throwaway certificates with the openssl command line and makes the process trust them.
 * The authority's constructor leaves ca.key and ca.pem in its own folder, and issueServer() signs
 * with these files, so it depends on that step having worked. TrustedCa then installs a CA
 * certificate for the length of a scope.
 */
#include "support/test_certificates.h"

#include "http/http_transfer.h"
#include "support/process_run.h"

#include <QFile>

namespace corvana::testing {

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Openssl(const QStringList& arguments, const QString& folder) {
    return RunProcess(QStringLiteral("openssl"), arguments, folder).exitCode == 0;
}

// -nodes leaves the private key unencrypted, so openssl asks for no passphrase and the key can be
// loaded without one.
const QStringList kEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const QString& commonName) {
    const QString folder = dir_.path();
    // If openssl fails or its output holds no certificate, certificate_ keeps its default value.
    if (Openssl(QStringList{"req", "-x509"} + kEcKey +
                    QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                "/CN=" + commonName, "-addext", "basicConstraints=critical,CA:TRUE",
                                "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                folder)) {
        const auto certificates = QSslCertificate::fromData(ReadAll(dir_.filePath("ca.pem")));
        if (!certificates.isEmpty()) {
            certificate_ = certificates.first();
        }
    }
}

ServerIdentity TestCertificateAuthority::issueServer(const QString& subjectAltName) {
    const QString folder = dir_.path();
    // The counter goes up on every call, even a failing one, so each identity gets file names of
    // its own.
    const QString name = QStringLiteral("server%1").arg(++issued_);
    QFile extensions(dir_.filePath(name + ".ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        return ServerIdentity();
    }
    extensions.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
                     subjectAltName.toUtf8() + "\n");
    extensions.close();
    // The first command makes the key and a signing request, the second has the CA sign it; &&
    // skips the signing when there is no request.
    const bool made =
        Openssl(QStringList{"req"} + kEcKey +
                    QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj",
                                "/CN=Corvana test server"},
                folder) &&
        Openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"},
                folder);
    if (!made) {
        return ServerIdentity();
    }
    const auto certificates = QSslCertificate::fromData(ReadAll(dir_.filePath(name + ".pem")));
    // value(0) gives a null certificate if the file held none, where first() would need a
    // non-empty list.
    return ServerIdentity{certificates.value(0),
                          QSslKey(ReadAll(dir_.filePath(name + ".key")), QSsl::Ec, QSsl::Pem)};
}

TrustedCa::TrustedCa(const QSslCertificate& ca)
    : saved_(QSslConfiguration::defaultConfiguration()) {
    // The CA is added to a copy, so saved_ stays as it was for the destructor. It is registered
    // twice: in Qt's default configuration and, as PEM, with the HTTP transfer code.
    QSslConfiguration trusting = saved_;
    trusting.addCaCertificate(ca);
    QSslConfiguration::setDefaultConfiguration(trusting);
    SetAdditionalCaCertificates(ca.toPem());
}

TrustedCa::~TrustedCa() {
    QSslConfiguration::setDefaultConfiguration(saved_);
    SetAdditionalCaCertificates({});
}

}  // namespace corvana::testing
