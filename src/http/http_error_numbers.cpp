/*
 * Turns the outcome of a libcurl transfer into one of THttpCli's error numbers. CurlErrorNumber
 * looks at missing resources first, then at TLS trouble, and then at the individual result code;
 * connect and receive failures are split further by the socket's errno. No state is kept, so the
 * answer depends on the CurlFailure alone.
 */
#include "http/http_error_numbers.h"

#include "http/THttpCli.h"

#include <cerrno>

namespace corvana {

namespace {

bool IsCutConnection(int osErrno) {
    return osErrno == ECONNRESET || osErrno == EPIPE || osErrno == ECONNABORTED;
}

bool IsTls(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CLIENTCERT:
            return true;
        default:
            return false;
    }
}

quint16 ConnectErrorNumber(const CurlFailure& failure) {
    switch (failure.osErrno) {
        case ETIMEDOUT:
            return httpErrTimedOut;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return httpErrNoResources;
        case ECONNREFUSED:
        // A failed connect with no errno recorded counts as refused, while an errno not listed
        // here, such as EHOSTUNREACH, ends as httpErrOther.
        case 0:
            return httpErrRefused;
        default:
            return httpErrOther;
    }
}

// A receive failure is a cut connection, or (without a socket error) a malformed body.
quint16 ReceiveErrorNumber(const CurlFailure& failure) {
    if (IsCutConnection(failure.osErrno)) {
        return httpErrReset;
    }
    // Both arms are spelled as quint16 so that the conditional has the return type. An osErrno of
    // 0 gives httpErrBadFraming for a chunked body and httpErrReset otherwise.
    return failure.chunked ? quint16{httpErrBadFraming} : quint16{httpErrReset};
}

}  // namespace

quint16 CurlErrorNumber(const CurlFailure& failure) {
    // Has to precede the switch: noResources with CURLE_COULDNT_CONNECT and osErrno 0 would
    // otherwise come out as httpErrRefused.
    if (failure.noResources) {
        return httpErrNoResources;
    }
    if (IsTls(failure.code)) {
        return httpErrTls;
    }
    switch (failure.code) {
        case CURLE_OK:
            return httpErrNone;
        case CURLE_COULDNT_CONNECT:
            return ConnectErrorNumber(failure);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return httpErrHostNotFound;
        case CURLE_OPERATION_TIMEDOUT:
            return httpErrTimedOut;
        case CURLE_RECV_ERROR:
            return ReceiveErrorNumber(failure);
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return httpErrReset;
        case CURLE_ABORTED_BY_CALLBACK:
            return httpErrAborted;
        case CURLE_FILESIZE_EXCEEDED:
            return httpErrBodyTooLarge;
        case CURLE_OUT_OF_MEMORY:
            return httpErrNoResources;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return httpErrBadFraming;
        case CURLE_TOO_MANY_REDIRECTS:
            return httpErrRedirect;
        default:
            return httpErrOther;
    }
}

}  // namespace corvana
