#include "catalogue_page/text_scan.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvana {
namespace {

// The plain search FindText must agree with.
const QChar* Reference(const QChar* begin, const QChar* end, QStringView pattern) {
    return std::search(begin, end, pattern.begin(), pattern.end());
}

struct FindTextCase {
    QStringView pattern;
    QStringView decoy;  // the pattern's first and last characters around a wrong middle
};

// Every length of text up to a few blocks, the pattern or its decoy at every place in it, and
// every start and end inside it: blocks of eight, their tails and the end of the text all meet
// the pattern somewhere.
TEST(TextScanTest, FindTextFindsTheFirstOccurrenceWhereverItLies) {
    const FindTextCase cases[] = {
        {u" BGCOLOR=#", u" BGCOLOX=#"},
        {u"&nbsp", u"&nbxp"},
        {u"</STRONG", u"</STRONx"},
        {u"ab", u"aa"},
        {u"<", u"x"},
    };
    for (const FindTextCase& c : cases) {
        for (qsizetype size = 0; size <= 40; ++size) {
            for (qsizetype place = -1; place <= size; ++place) {
                for (const QStringView planted : {c.pattern, c.decoy}) {
                    QString text(size, u'.');
                    if (place >= 0) {
                        text.replace(place, planted.size(), planted.toString());
                        text.truncate(size);
                    }
                    const QChar* data = text.constData();
                    for (qsizetype from = 0; from <= 3 && from <= size; ++from) {
                        for (qsizetype cut = 0; cut <= 2 && cut <= size - from; ++cut) {
                            const QChar* begin = data + from;
                            const QChar* end = data + size - cut;
                            EXPECT_EQ(text_scan::FindText(begin, end, c.pattern),
                                      Reference(begin, end, c.pattern))
                                << c.pattern.toString().toStdString() << " in "
                                << text.toStdString() << " from " << from << " cut " << cut;
                        }
                    }
                }
            }
        }
    }
}

TEST(TextScanTest, FindTextReturnsTheFirstOfSeveralInOneBlock) {
    const QString text = u"xx&nbsp&nbsp&nbspxx"_qs;
    EXPECT_EQ(text_scan::FindText(text.constBegin(), text.constEnd(), u"&nbsp") - text.constBegin(),
              2);
    EXPECT_EQ(
        text_scan::FindText(text.constBegin() + 3, text.constEnd(), u"&nbsp") - text.constBegin(),
        7);
}

TEST(TextScanTest, FindTextComparesWholeCodeUnits) {
    // Same low bytes as the pattern, other high bytes: not an occurrence.
    const QString text = u"\u013C\u0153TRONG<STRONG"_qs;
    EXPECT_EQ(
        text_scan::FindText(text.constBegin(), text.constEnd(), u"<STRONG") - text.constBegin(), 7);
}

}  // namespace
}  // namespace corvana
