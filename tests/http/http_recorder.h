#pragma once

#include "http/THttpCli.h"
#include "support/wait_until.h"

#include <QByteArray>
#include <QStringList>

namespace corvana::testing {

// Records a client's events as short texts: "data" once per run of data, "end", "done".
struct Recorder {
    QStringList events;
    QByteArray data;
    THttpRequest rqType = httpCLOSE;
    quint16 errCode = 0xFFFF;
    bool done = false;

    void attach(THttpCli& client) {
        client.OnDocData = [this](THttpCli*, const char* buffer, qint64 len) {
            if (events.isEmpty() || events.last() != u"data") {
                events.append(QStringLiteral("data"));
            }
            data.append(buffer, len);
        };
        client.OnDocEnd = [this](THttpCli*) { events.append(QStringLiteral("end")); };
        client.OnRequestDone = [this](THttpCli*, THttpRequest rq, quint16 err) {
            events.append(QStringLiteral("done"));
            rqType = rq;
            errCode = err;
            done = true;
        };
    }
};

// GETs url with recorder attached; true once the request is done.
inline bool GetToTheEnd(THttpCli& client, const QString& url, Recorder& recorder) {
    client.URL = url;
    recorder.attach(client);
    client.GetASync();
    return WaitUntil([&] { return recorder.done; });
}

}  // namespace corvana::testing
