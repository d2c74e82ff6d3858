/*
 * Keeps one release serial as a single text line in the program folder. The reader takes only the
 * exact form the writer makes, and whatever else it finds counts as no record.
 */
#include "catalogue_access/accepted_serial.h"

#include "archives/part_files.h"
#include "core/paths.h"

#include <QFile>

namespace corvana {

namespace {

// "serial N" and a line end: a few dozen bytes; anything longer is no record of ours.
constexpr qint64 kRecordLimit = 64;
const QByteArray kPrefix = QByteArrayLiteral("serial ");

QString RecordPath(const QString& programFolder) {
    return WithTrailingDelimiter(programFolder) + QString::fromUtf16(AcceptedSerialFileName);
}

}  // namespace

std::optional<std::int64_t> ReadAcceptedSerial(const QString& programFolder) {
    QFile file(RecordPath(programFolder));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // One byte beyond the limit is asked for, so that a longer file shows itself.
    QByteArray text = file.read(kRecordLimit + 1);
    if (text.size() > kRecordLimit || !text.startsWith(kPrefix) || !text.endsWith('\n')) {
        return std::nullopt;
    }
    // Cuts prefix and line end: "serial 42\n" has 10 bytes, and 10 - 7 - 1 leaves the 2 digits.
    text = text.mid(kPrefix.size(), text.size() - kPrefix.size() - 1);
    if (text.isEmpty() || text.size() > 19) {
        return std::nullopt;
    }
    // toLongLong alone would also accept signs and surrounding spaces.
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Nineteen digits can still exceed 64 bits, as 9999999999999999999 does; the conversion then
    // fails.
    bool ok = false;
    const qlonglong serial = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(serial) : std::nullopt;
}

void RecordAcceptedSerial(const QString& programFolder, std::int64_t serial) {
    // The part file lies in the same folder as the record, so the commit can be a plain rename.
    PartFile part(WithoutTrailingDelimiter(programFolder), 0644);
    const QByteArray line = kPrefix + QByteArray::number(static_cast<qlonglong>(serial)) + '\n';
    part.Write({reinterpret_cast<const unsigned char*>(line.constData()),
                static_cast<std::size_t>(line.size())});
    part.CommitAs(RecordPath(programFolder));
}

}  // namespace corvana
