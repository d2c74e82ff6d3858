#include "support/temporary_folder.h"
#pragma once

#include <QProcess>
#include <QString>

namespace corvana::testing {

// Debian's tinyproxy on 127.0.0.1 on a free port, with its own config and log in a temporary
// folder; stopped when this goes.
class TinyproxyRunner {
public:
    TinyproxyRunner() = default;
    ~TinyproxyRunner();
    TinyproxyRunner(const TinyproxyRunner&) = delete;
    TinyproxyRunner& operator=(const TinyproxyRunner&) = delete;

    // Starts it and waits until it accepts connections; false with *why when it can't.
    bool start(QString* why);
    quint16 port() const { return port_; }
    // Config lines added as they are (set before start), e.g. "BasicAuth user secret".
    QString extraConfig;
    // The log as written so far.
    QString log() const;

private:
    bool startOn(quint16 port, QString* why);
    void stop();

    TemporaryFolder dir_;
    QProcess process_;
    quint16 port_ = 0;
};

}  // namespace corvana::testing
