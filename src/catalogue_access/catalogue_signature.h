#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace corvana {

class Clock;

// The texts Connect shows when a signed catalogue cannot be trusted.
QString SignatureNotValidText();
QString SignatureNotFetchedText();

// A signature body beyond this is not a signature: the fetch ends and fails.
inline constexpr qsizetype kSignatureBodyLimit = 4096;

// corvana_versions.htm.sig beside the page at catalogueUrl.
QString SignatureUrl(const QString& catalogueUrl);

// One GET of url through proxy:proxyPort (direct when proxy is empty), calling messagePump
// until done, the catalogue wait's limit on clock, or *stopWaiting (when given) turned true; the
// body when a 2xx response of at most kSignatureBodyLimit bytes came whole in time, nullopt for
// every failure.
std::optional<QByteArray> FetchCatalogueSignature(const QString& proxy, const QString& proxyPort,
                                                  const std::function<void()>& messagePump,
                                                  const QString& url, const Clock& clock,
                                                  const bool* stopWaiting = nullptr);

enum class PageSignature { Valid, NotFetched, NotValid };

// Whether signature (nullopt: none came) is a valid Ed25519 signature of the page's bytes as
// served under publicKey.
PageSignature CheckPageSignature(QByteArrayView page, const std::optional<QByteArray>& signature,
                                 const QByteArray& publicKey);

}  // namespace corvana
