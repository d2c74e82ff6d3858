/*
 * Writes the lines that record update decisions and builds their text. DecisionLine picks one of
 * three forms from the compared facts, and LogLine hands the finished line to the sink or appends
 * it to the file. The text functions keep no state.
 */
#include "program/run_log.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace corvana {

RunLog::RunLog(bool logging, const QString& path) : logging_(logging), path_(path) {}

RunLog RunLog::ToSink(Sink sink) {
    RunLog log;
    log.logging_ = true;
    log.sink_ = std::move(sink);
    return log;
}

void RunLog::LogLine(const QString& line) const {
    if (!logging_) {
        return;
    }
    // A sink takes precedence over the path, so a sink log touches no file.
    if (sink_) {
        sink_(line);
        return;
    }
    if (path_.isEmpty()) {
        return;
    }
    // Opened per line so that a crash loses nothing and other tools may read it meanwhile.
    // UTF-8 keeps every character of a local path; the lines are otherwise plain ASCII.
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    file.write((line + QStringLiteral("\r\n")).toUtf8());
    file.flush();
    file.close();
}

QString RunLogPathFor(const QString& programPath) {
    const QFileInfo info(programPath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype nameStart = programPath.size() - name.size();
    // The dot is sought in the file name alone, so "/opt/v1.2/tool" gets ".log" appended. For
    // "/opt/v1.2/tool.bin" the name starts at 10 and its dot is at 4, so 14 characters are kept.
    if (dot < 0) {
        return programPath + QStringLiteral(".log");
    }
    return programPath.left(nameStart + dot) + QStringLiteral(".log");
}

QString ByteSumText(std::uint64_t byteSum) {
    // 0x1A2B becomes "000000001A2B"; a sum of more than 12 digits is kept whole.
    return QString::number(byteSum, 16).toUpper().rightJustified(12, u'0');
}

namespace {

QString ComparedFields(const ComparedFacts& facts) {
    return facts.localPath + u' ' + facts.currentVersion + u' ' + facts.yourVersion + u' ' +
           facts.uncompressedSize + u' ' + facts.checksum;
}

}  // namespace

QString DifferentChecksumsLine(const ComparedFacts& facts) {
    return QStringLiteral("***** ") + ComparedFields(facts) +
           QStringLiteral(" --DIFFERENT CHECKSUMS-- ") + ByteSumText(facts.byteSum);
}

QString NotFoundLine(const QString& localPath) {
    return localPath + QStringLiteral(" not found");
}

QString ChecksumsEqualLine(const ComparedFacts& facts) {
    return QStringLiteral("  OK ") + ComparedFields(facts) + QStringLiteral(" = ") +
           ByteSumText(facts.byteSum);
}

QString DecisionLine(const ComparedFacts& facts, bool checksumDiffers) {
    if (!checksumDiffers) {
        return ChecksumsEqualLine(facts);
    }
    // A sum of 0 reads as "not found" only when the checksums differ; an equal one has already
    // returned as OK.
    return facts.byteSum != 0 ? DifferentChecksumsLine(facts) : NotFoundLine(facts.localPath);
}

}  // namespace corvana
