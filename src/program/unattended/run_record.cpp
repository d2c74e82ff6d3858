/*
 * Stores the run record as a small INI file and reads it back. ReadRunRecord and WriteRunRecord
 * mirror each other key by key, so a new field has to be added to both. A value that is absent or
 * unreadable comes back as unset, which lets a first run and a damaged file take the same path.
 * Writing replaces the whole file, so callers read the record, change their fields and write it
 * all back.
 */
#include "program/unattended/run_record.h"

#include "archives/part_files.h"
#include "core/errors.h"
#include "core/paths.h"
#include "platform/file_system.h"
#include "text/ini_file.h"

#include <QFile>
#include <QTimeZone>

namespace corvana {

namespace {

// T and Z are quoted, hence plain characters to Qt: the Z sets no time zone when text is parsed.
constexpr char kTimeFormat[] = "yyyy-MM-dd'T'HH:mm:ss'Z'";

QString RecordPath(const QString& folder) {
    return WithTrailingDelimiter(folder) + QString::fromUtf16(RunRecordFileName);
}

QDateTime TimeOf(const QString& text) {
    QDateTime time = QDateTime::fromString(text, QLatin1StringView(kTimeFormat));
    // The parsed value counts as local time, so the zone is replaced without moving the clock:
    // "10:00:00Z" stays 10:00 UTC, where toUTC() would make it 08:00 on a machine two hours ahead.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

QString TimeText(const QDateTime& time) {
    // An invalid time becomes empty text, which TimeOf turns back into an invalid time.
    return time.isValid() ? time.toUTC().toString(QLatin1StringView(kTimeFormat)) : QString();
}

// Gives a serial for "0" or "41"; empty text, "-1", "+41" and numbers too large for 64 bits give
// none.
std::optional<std::int64_t> SerialOf(const QString& text) {
    bool ok = false;
    const qlonglong serial = text.toLongLong(&ok);
    return ok && serial >= 0 && !text.startsWith(u'+') ? std::optional<std::int64_t>(serial)
                                                       : std::nullopt;
}

// An outcome is one line of our own words; a line end would start a key of its own.
QString OneLine(QString text) {
    return text.replace(u'\n', u' ').replace(u'\r', u' ');
}

}  // namespace

// The unattended runs and the rollback both choose the folder here, so a serial skipped by one is
// found by the other.
QString RunRecordFolder(const QString& programFolder, const std::function<QString()>& stateFolder) {
    const QString folder = WithoutTrailingDelimiter(programFolder);
    return fs::MayWriteInFolder(QFile::encodeName(folder)) ? folder : stateFolder();
}

RunRecord ReadRunRecord(const QString& folder) {
    RunRecord record;
    if (folder.isEmpty()) {
        return record;
    }
    // Read as every record is: a FIFO or a link there counts as no record and never blocks.
    const fs::RecordFile file =
        fs::ReadRecordFile(QFile::encodeName(RecordPath(folder)), IniFile::MaxBytes);
    // A file that could not be read is parsed as empty bytes, so each key below falls back to its
    // unset value.
    const IniFile ini = IniFile::FromBytes(file.read() ? file.bytes : QByteArray());
    const auto read = [&](const char* section, const char* key) {
        return ini.ReadString(QLatin1StringView(section), QLatin1StringView(key), QString());
    };
    record.lastCheck = TimeOf(read("check", "time"));
    record.lastCheckOutcome = read("check", "outcome");
    record.lastUpdate = TimeOf(read("update", "time"));
    record.lastUpdateOutcome = read("update", "outcome");
    record.skippedSerial = SerialOf(read("skip", "serial"));
    record.rolloutSerial = SerialOf(read("rollout", "serial"));
    record.rolloutDue = TimeOf(read("rollout", "due"));
    // Skipping empty parts matters for "pending=": a plain split would yield one empty file name
    // instead of an empty list.
    record.pending = read("check", "pending").split(u'\t', Qt::SkipEmptyParts);
    record.releaseExpires = TimeOf(read("release", "expires"));
    return record;
}

bool WriteRunRecord(const QString& folder, const RunRecord& record) {
    if (folder.isEmpty()) {
        return false;
    }
    // File names hold no tab: the page's rows are tab-ended fields.
    QString text =
        QStringLiteral("[check]\ntime=%1\noutcome=%2\npending=%3\n[update]\ntime=%4\noutcome=%5\n")
            .arg(TimeText(record.lastCheck), OneLine(record.lastCheckOutcome),
                 OneLine(record.pending.join(u'\t')), TimeText(record.lastUpdate),
                 OneLine(record.lastUpdateOutcome));
    // The optional sections are written only when set; a cleared value disappears from the file
    // because the text is built anew each time.
    if (record.releaseExpires.isValid()) {
        text += QStringLiteral("[release]\nexpires=%1\n").arg(TimeText(record.releaseExpires));
    }
    if (record.skippedSerial) {
        text += QStringLiteral("[skip]\nserial=%1\n").arg(*record.skippedSerial);
    }
    if (record.rolloutSerial) {
        text += QStringLiteral("[rollout]\nserial=%1\ndue=%2\n")
                    .arg(*record.rolloutSerial)
                    .arg(TimeText(record.rolloutDue));
    }
    try {
        // The part is made in the record's own folder because a rename can replace a file in one
        // step only within one file system.
        PartFile part(WithoutTrailingDelimiter(folder), 0644);
        const QByteArray bytes = text.toUtf8();
        part.Write({reinterpret_cast<const unsigned char*>(bytes.constData()),
                    static_cast<std::size_t>(bytes.size())});
        part.CommitAs(RecordPath(folder));
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace corvana
