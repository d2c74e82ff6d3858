// The client's error numbers in the words a download warning shows.
#include "http/http_error_words.h"

#include "http/THttpCli.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

// Each row is checked against two functions: the words for the number and whether the number
// counts as an HTTP status. The last rows probe the edges: 100 and 999 still read as server
// answers, while 1000 and 65535, the largest quint16, fall back to the bare number.
TEST(HttpErrorWords, EveryNumberTheClientReports) {
    const struct {
        quint16 number;
        const char* words;
    } cases[] = {
        {httpErrNone, ""},
        {httpErrAborted, "the transfer was stopped"},
        {httpErrReset, "the connection was reset"},
        {httpErrTimedOut, "no answer for 60 s"},
        {httpErrRefused, "the connection was refused"},
        {httpErrHostNotFound, "the host name was not found"},
        {httpErrOther, "the request failed"},
        {httpErrBodyTooLarge, "the server sent more than was expected"},
        {httpErrTls, "the secure connection failed"},
        {httpErrNoResources, "no file descriptor or memory was left for the transfer"},
        {httpErrHeadersTooLarge,
         "the server's answer had too many or too long header lines, or too many interim "
         "answers"},
        {httpErrBadFraming,
         "the server's answer was malformed: its length or its chunks did not add up"},
        {httpErrRedirect, "the server redirected to another site, or more than 5 times"},
        {httpErrReleaseMismatch, "the archive is not the one the signed release names"},
        {404, "the server answered 404"},
        {503, "the server answered 503"},
        {100, "the server answered 100"},
        {999, "the server answered 999"},
        {1000, "error no. 1000"},
        {65535, "error no. 65535"},
    };
    // The loop goes on after a failed row, because EXPECT does not return. The trace names the
    // number that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(HttpErrorWords(c.number), QString::fromUtf8(c.words));
        // The expected value is worked out from the number itself, so a new row needs no extra
        // column: 404 gives true, 1000 gives false.
        EXPECT_EQ(IsHttpStatusError(c.number), c.number >= 100 && c.number <= 999);
    }
}

}  // namespace
}  // namespace corvana
