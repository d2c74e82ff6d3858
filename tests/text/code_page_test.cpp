/*
 * Checks that the Windows-1252 conversions undo each other and replace what the page cannot hold.
 */
#include "text/code_page.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

TEST(CodePage, RoundTripsEveryByte) {
    QByteArray all;
    // The range includes bytes the page leaves unassigned, such as 0x81, which must survive the
    // trip as well.
    for (int b = 0; b < 256; ++b) {
        all.append(static_cast<char>(b));
    }
    EXPECT_EQ(EncodeWindows1252(DecodeWindows1252(all)), all);
}

TEST(CodePage, MapsTheHighControlsToTheirCharacters) {
    EXPECT_EQ(DecodeWindows1252("\x80\x99\xE9"), QString::fromUtf8("€™é"));
    EXPECT_EQ(EncodeWindows1252(QString::fromUtf8("€ ™ é")), QByteArray("\x80 \x99 \xE9"));
}

TEST(CodePage, CharactersOutsideThePageBecomeQuestionMarks) {
    EXPECT_EQ(EncodeWindows1252(QString::fromUtf8("a\u0416b")), QByteArray("a?b"));
}

}  // namespace
}  // namespace corvana
