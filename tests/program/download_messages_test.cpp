// What a failed download and a run with failures say.
#include "program/download/download_messages.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

// Each expected text has two parts joined by a carriage return: a first line that holds only the
// number, then the archive and the cause. Most rows pass no cause, so the words must follow from
// the number alone.
TEST(DownloadWarningText, KeepsItsFirstLineAndNamesTheArchiveAndTheCause) {
    const struct {
        quint16 number;
        const char* writeError;
        const char* text;
    } cases[] = {
        {10054, "", "error no. 10054 reported\rcorvana_main.zip: the connection was reset"},
        {10061, "", "error no. 10061 reported\rcorvana_main.zip: the connection was refused"},
        {10060, "", "error no. 10060 reported\rcorvana_main.zip: no answer for 60 s"},
        {11001, "", "error no. 11001 reported\rcorvana_main.zip: the host name was not found"},
        {404, "", "error no. 404 reported\rcorvana_main.zip: the server answered 404"},
        {20001, "",
         "error no. 20001 reported\rcorvana_main.zip: the server sent more than was expected"},
        {10053, "No space left on device",
         "error no. 10053 reported\rcorvana_main.zip: it could not be written (No space left on "
         "device)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // Only the 10053 row has a write error. The other rows pass an empty cause, which leaves
        // the choice of words to the number.
        const QString cause = *c.writeError != '\0' ? NotWrittenWords(c.writeError) : QString();
        EXPECT_EQ(DownloadWarningText("corvana_main.zip", c.number, cause).toStdString(), c.text);
    }
}

// The first line still carries 20010; the given cause replaces only the words after the archive
// name.
TEST(DownloadWarningText, ACauseInWordsStandsForTheNumbers) {
    EXPECT_EQ(DownloadWarningText("tools.zip", 20010, "SHA-256 differs from the release manifest")
                  .toStdString(),
              "error no. 20010 reported\rtools.zip: SHA-256 differs from the release manifest");
}

// A single planned archive drops the "of" part and takes the singular. Otherwise the noun follows
// the total, so one failure out of three reads "1 of 3 archives", and the total stays even when
// all three failed.
TEST(DownloadsFailedText, HowManyAndThatConnectStartsAgain) {
    EXPECT_EQ(DownloadsFailedText(1, 1).toStdString(),
              "1 archive failed to download; press Connect to start again.");
    EXPECT_EQ(DownloadsFailedText(1, 3).toStdString(),
              "1 of 3 archives failed to download; press Connect to start again.");
    EXPECT_EQ(DownloadsFailedText(3, 3).toStdString(),
              "3 of 3 archives failed to download; press Connect to start again.");
}

}  // namespace
}  // namespace corvana
