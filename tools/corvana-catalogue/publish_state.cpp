/*
 * Keeps a small line-based text file in the site folder that records, for each destination, the
 * archives listed there and those that have left, with the time. Read builds the state line by
 * line and throws at the first line it does not accept, so a caller gets the whole state or
 * nothing. write is its mirror: both use the same header and the same time text, so a change to
 * one side of the format needs the other.
 */
#include "publish_state.h"

#include "command_line.h"
#include "whole_file.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>

namespace {

constexpr char kHeader[] = "corvana-publish-state 1";

bool IsDestinationId(const QString& text) {
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{16}$"));
    return id.match(text).hasMatch();
}

}  // namespace

QString UtcText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QDateTime UtcFromText(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    // The pattern fixes only the shape; ranges are left to fromString, so 2027-13-04T07:00:00Z
    // passes here and still comes out invalid.
    if (!form.match(text).hasMatch()) {
        return {};
    }
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    // The quoted Z is plain text to the parser, which therefore yields a local time. This relabels
    // the same clock reading as UTC without converting it: 07:00 stays 07:00.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

PublishState PublishState::Read(const QString& site) {
    PublishState state;
    const QString path = QDir(site).filePath(QLatin1StringView(kFileName));
    if (!QFile::exists(path)) {
        return state;
    }
    QString problem;
    const std::optional<QByteArray> bytes =
        ReadBoundedFile(QFile::encodeName(path), kLimit, problem);
    if (!bytes) {
        throw corvana::Exception(QStringLiteral("%1 cannot be read: %2").arg(path, problem));
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty()) {
        lines.removeLast();
    }
    const auto damaged = [&](qsizetype line) {
        return corvana::Exception(
            QStringLiteral("%1 is damaged (line %2); remove it to start afresh (archives that "
                           "left a release are then kept for their days from now on)")
                .arg(path)
                .arg(line + 1));
    };
    if (decoder.hasError() || lines.isEmpty() || lines.first() != QLatin1StringView(kHeader)) {
        throw damaged(0);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(u' ');
        // A name may hold spaces: it is whatever follows the fixed fields, joined again with the
        // spaces it was split at.
        if (fields.size() >= 3 && fields[0] == u"listed" && IsDestinationId(fields[1])) {
            state.listed_[fields[1]].append(fields.sliced(2).join(u' '));
        } else if (fields.size() >= 4 && fields[0] == u"left" && IsDestinationId(fields[1]) &&
                   UtcFromText(fields[2]).isValid()) {
            state.left_[fields[1]].insert(fields.sliced(3).join(u' '), UtcFromText(fields[2]));
        } else {
            throw damaged(i);
        }
    }
    return state;
}

void PublishState::write(const QString& site) const {
    QString text = QLatin1StringView(kHeader) + u'\n';
    // A destination may be in both hashes, hence removeDuplicates. Sorting is needed because QHash
    // has no fixed order; with it, equal states give equal bytes.
    QStringList destinations = listed_.keys() + left_.keys();
    destinations.sort();
    destinations.removeDuplicates();
    for (const QString& dest : destinations) {
        for (const QString& name : listed_.value(dest)) {
            text += QStringLiteral("listed %1 %2\n").arg(dest, name);
        }
        const QHash<QString, QDateTime> left = left_.value(dest);
        QStringList names = left.keys();
        names.sort();
        for (const QString& name : names) {
            text += QStringLiteral("left %1 %2 %3\n").arg(dest, UtcText(left[name]), name);
        }
    }
    WriteWholeFile(QDir(site).filePath(QLatin1StringView(kFileName)), text.toUtf8());
}
