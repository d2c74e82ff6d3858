// One live line on a terminal, redrawn in place; plain lines only anywhere else.
#include "platform/terminal_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace corvana {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Everything written to stream so far.
QByteArray Written(std::FILE* stream) {
    std::fflush(stream);
    const long size = std::ftell(stream);
    std::rewind(stream);
    QByteArray bytes(size, '\0');
    EXPECT_EQ(std::fread(bytes.data(), 1, static_cast<size_t>(size), stream),
              static_cast<size_t>(size));
    return bytes;
}

TEST(TerminalLine, OnATerminalTheLiveLineIsRedrawnAndPlainLinesGoAboveIt) {
    const std::unique_ptr<std::FILE, FileCloser> stream(std::tmpfile());
    {
        TerminalLine line(stream.get(), true);
        line.draw(QStringLiteral("2 to download, = 2,048K   1.2 MB/s, 12 s left"));
        line.draw(QStringLiteral("2 to download, = 2,048K   3 MB/s, 1 s left"));
        line.print(QStringLiteral("fetched a.zip"));
        line.draw(QString());
        line.print(QStringLiteral("installed a.txt in /opt"));
    }
    const QByteArray first = "2 to download, = 2,048K   1.2 MB/s, 12 s left";
    const QByteArray second = "2 to download, = 2,048K   3 MB/s, 1 s left";
    EXPECT_EQ(Written(stream.get()),
              "\r" + first +
                  // the shorter text, blanks over the rest, the text again
                  "\r" + second + QByteArray(first.size() - second.size(), ' ') + "\r" + second +
                  // a plain line: the live one blanked, the line, the live one again
                  "\r" + QByteArray(second.size(), ' ') + "\rfetched a.zip\n\r" + second +
                  // taken away, then a plain line alone
                  "\r" + QByteArray(second.size(), ' ') + "\rinstalled a.txt in /opt\n");
}

TEST(TerminalLine, ElsewhereOnlyPlainLinesAreWritten) {
    const std::unique_ptr<std::FILE, FileCloser> stream(std::tmpfile());
    {
        TerminalLine line(stream.get(), false);
        line.draw(QStringLiteral("2 to download, = 2,048K   1.2 MB/s, 12 s left"));
        line.print(QStringLiteral("fetched a.zip"));
        line.draw(QStringLiteral("1 to download"));
    }
    EXPECT_EQ(Written(stream.get()), "fetched a.zip\n");
    EXPECT_FALSE(IsTerminal(stream.get()));
}

}  // namespace
}  // namespace corvana
