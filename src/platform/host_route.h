#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

class QObject;

namespace corvana {

// Starts resolving host and returns at once; answer is called later, through the event loop, with
// the addresses found (none when the name does not resolve), unless context is gone by then.
using HostLookup = std::function<void(const QString& host, QObject* context,
                                      std::function<void(const QList<QHostAddress>&)> answer)>;

// A resolver that never answers must not hold the window: this long, then no route.
inline constexpr std::chrono::milliseconds kRouteLookupBound{10'000};

// The system's resolver, asynchronous (QHostInfo::lookupHost).
void LookUpHost(const QString& host, QObject* context,
                std::function<void(const QList<QHostAddress>&)> answer);

// True when lookup resolves host within bound and a UDP socket connects to one of its addresses
// (nothing is sent). The calling thread's events are processed while it waits; no answer within
// bound, or an empty host, is no route.
bool RouteExistsVia(const QString& host, const HostLookup& lookup, std::chrono::milliseconds bound);

// True when the system can pick a route to address (a UDP connect: nothing goes on the wire).
bool UdpConnects(const QHostAddress& address);

}  // namespace corvana
