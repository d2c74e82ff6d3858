#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace corvana {

// The run log: one line per update decision. Writes go to a file beside the program (opened
// and closed per line) or, for the maker's tool, to a callback. A failed write is dropped: the
// log never reports its own failures.
class RunLog {
public:
    using Sink = std::function<void(const QString& line)>;

    // A log that is switched off: LogLine does nothing.
    RunLog() = default;
    // A file log at path, written only while logging is true.
    RunLog(bool logging, const QString& path);
    // A log that hands every line to sink (logging is on).
    static RunLog ToSink(Sink sink);

    bool logging() const { return logging_; }
    // The log file's path; empty for a sink log.
    const QString& path() const { return path_; }

    // Appends line and CR LF to the log when logging is on; never fails visibly.
    void LogLine(const QString& line) const;

private:
    bool logging_ = false;
    QString path_;
    Sink sink_;
};

// The run log's path for the program file programPath: its extension replaced by ".log", or
// ".log" appended when the file name has none.
QString RunLogPathFor(const QString& programPath);

// What one update decision compared: the five texts as the update table gives them (P C Y S
// K of the log lines) and the local file's byte sum (H).
struct ComparedFacts {
    QString localPath;
    QString currentVersion;
    QString yourVersion;
    QString uncompressedSize;
    QString checksum;  // as written on the catalogue page
    std::uint64_t byteSum = 0;
};

// H of the log lines: upper-case hexadecimal, at least 12 digits.
QString ByteSumText(std::uint64_t byteSum);

// "***** P C Y S K --DIFFERENT CHECKSUMS-- H"
QString DifferentChecksumsLine(const ComparedFacts& facts);

// "P not found"
QString NotFoundLine(const QString& localPath);

// "  OK P C Y S K = H"
QString ChecksumsEqualLine(const ComparedFacts& facts);

// The decision's line: equal checksums "OK", else "*****" or, with a byte sum of 0, "not found".
QString DecisionLine(const ComparedFacts& facts, bool checksumDiffers);

}  // namespace corvana
