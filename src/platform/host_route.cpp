/*
 * Decides whether the system has a route to a host: the name is resolved asynchronously, then the
 * addresses found are tried with a UDP connect until one succeeds. A local event loop, ended by
 * the answer or by the time limit, turns the asynchronous lookup into a blocking call.
 */
#include "platform/host_route.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QObject>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace corvana {

void LookUpHost(const QString& host, QObject* context,
                std::function<void(const QList<QHostAddress>&)> answer) {
    QHostInfo::lookupHost(host, context, [answer = std::move(answer)](const QHostInfo& info) {
        answer(info.addresses());
    });
}

bool RouteExistsVia(const QString& host, const HostLookup& lookup,
                    std::chrono::milliseconds bound) {
    if (host.isEmpty()) {
        return false;
    }
    QEventLoop wait;
    // Gone when we return, so that a late answer reaches nobody.
    const auto context = std::make_unique<QObject>();
    std::optional<QList<QHostAddress>> addresses;
    lookup(host, context.get(), [&addresses, &wait](const QList<QHostAddress>& found) {
        addresses = found;
        wait.quit();
    });
    // A lookup may answer before it returns. Its quit then has no effect, as the loop is not
    // running yet, and exec would wait out the whole bound.
    if (!addresses) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        limit.start(bound);
        wait.exec();
    }
    // No answer in time leaves the optional empty, and a name that does not resolve gives an empty
    // list; both come out false.
    return addresses && std::any_of(addresses->begin(), addresses->end(), UdpConnects);
}

bool UdpConnects(const QHostAddress& address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(80);
        // toIPv4Address returns host byte order and needs htonl; the IPv6 bytes below are already
        // in network order and are copied as they are.
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(80);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof(bytes.c));
        length = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A UDP connect only picks a route; nothing goes on the wire.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
    ::close(fd);
    return connected;
}

}  // namespace corvana
