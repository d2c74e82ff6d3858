/*
 * Passes body bytes written to a QIODevice on to the partial download it owns, and turns both a
 * refusal and a thrown Exception into -1 with an error string.
 */
#include "archives/partial_download_device.h"

#include "core/errors.h"

namespace corvana {

PartialDownloadDevice::PartialDownloadDevice(std::unique_ptr<PartialDownload> partial,
                                             QObject* parent)
    : QIODevice(parent), partial_(std::move(partial)) {
    // Opened here, so the device takes writes as soon as it is constructed.
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

PartialDownloadDevice::~PartialDownloadDevice() = default;

qint64 PartialDownloadDevice::readData(char*, qint64) {
    return -1;
}

qint64 PartialDownloadDevice::writeData(const char* data, qint64 size) {
    // Append may throw, and the Qt code that calls writeData expects a result, not an exception.
    try {
        if (!partial_->Append(
                {reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(size)})) {
            setErrorString(
                QStringLiteral("The body is not taken: no response head was accepted, "
                               "or it grew past its cap"));
            return -1;
        }
    } catch (const Exception& e) {
        setErrorString(e.message());
        return -1;
    }
    return size;
}

}  // namespace corvana
