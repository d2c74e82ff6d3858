/*
 * Remembers the text last drawn on the stream's live line, and from its length works out how many
 * characters a redraw or a clear must cover.
 */
#include "platform/terminal_line.h"

#include <unistd.h>

namespace corvana {

TerminalLine::TerminalLine(std::FILE* stream, bool live) : stream_(stream), live_(live) {}

TerminalLine::~TerminalLine() {
    clear();
}

void TerminalLine::draw(const QString& text) {
    if (!live_ || text == shown_) {
        return;
    }
    if (text.isEmpty()) {
        clear();
        return;
    }
    // Blanks cover what a longer earlier text left on the line.
    const qsizetype longer = shown_.size() - text.size();
    // With "100 kB" standing, "9 kB" is written with two blanks, then once more after a return, so
    // the cursor ends right behind it.
    write(u'\r' + text + (longer > 0 ? QString(longer, u' ') + u'\r' + text : QString()));
    shown_ = text;
}

void TerminalLine::print(const QString& line) {
    // Copied first, since clear() empties shown_.
    const QString live = shown_;
    clear();
    write(line + u'\n');
    draw(live);
}

void TerminalLine::clear() {
    if (!shown_.isEmpty()) {
        write(u'\r' + QString(shown_.size(), u' ') + u'\r');
        shown_.clear();
    }
}

void TerminalLine::write(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream_);
    std::fflush(stream_);
}

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

}  // namespace corvana
