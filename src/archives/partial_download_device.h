#pragma once

#include "archives/partial_download.h"

#include <QIODevice>

#include <memory>

namespace corvana {

// A write-only device over a partial download, for an HTTP client's body stream. It takes body
// bytes only once the response's head was accepted (Begin said Append or Restart) and refuses
// them otherwise (-1, errorString() saying why), so that an error page or a refused range never
// lands in the partial.
class PartialDownloadDevice : public QIODevice {
    Q_OBJECT

public:
    // Takes the partial (from PartialDownload::Open) and opens for writing.
    explicit PartialDownloadDevice(std::unique_ptr<PartialDownload> partial,
                                   QObject* parent = nullptr);
    // The partial is kept unless it was finished or dropped (see PartialDownload::Keep).
    ~PartialDownloadDevice() override;

    // For Begin, Finish, Keep and Drop, and the request's Range and If-Range.
    PartialDownload& partial() { return *partial_; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    std::unique_ptr<PartialDownload> partial_;
};

}  // namespace corvana
