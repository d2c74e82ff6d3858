#pragma once

#include <QString>

#include <cstdio>

namespace corvana {

// Lines for a stream that may be a terminal: there one live line is redrawn in place with "\r"
// (a download's progress), and the plain lines go above it; on anything else (a log, cron, the
// journal) the live line is never drawn and only plain lines are written.
class TerminalLine {
public:
    // live: the stream is a terminal (see IsTerminal).
    TerminalLine(std::FILE* stream, bool live);
    TerminalLine(const TerminalLine&) = delete;
    TerminalLine& operator=(const TerminalLine&) = delete;
    // Ends a live line that still stands.
    ~TerminalLine();

    bool live() const { return live_; }
    // Redraws the live line as text (a terminal only); empty text takes it away.
    void draw(const QString& text);
    // Writes line and a line end, above the live line, which is drawn again after it.
    void print(const QString& line);

private:
    void write(const QString& text);
    // Overwrites the live line with blanks and returns to its start.
    void clear();

    std::FILE* stream_;
    bool live_;
    QString shown_;  // the live line as it stands
};

// True when the stream is a terminal.
bool IsTerminal(std::FILE* stream);

}  // namespace corvana
