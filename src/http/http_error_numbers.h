#pragma once

#include <QtGlobal>

#include <curl/curl.h>

namespace corvana {

// What besides libcurl's result code decides a transfer's error number.
struct CurlFailure {
    CURLcode code = CURLE_OK;
    int osErrno = 0;           // libcurl's CURLINFO_OS_ERRNO, or the socket opener's errno
    bool chunked = false;      // the final response's body came in chunks
    bool noResources = false;  // opening a socket failed for want of descriptors or memory
};

// The THttpCli error number (see THttpError) of a transfer that libcurl ended with failure.
quint16 CurlErrorNumber(const CurlFailure& failure);

}  // namespace corvana
