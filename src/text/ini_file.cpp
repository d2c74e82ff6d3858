/*
 * Turns a file, a byte array or a text into a list of lines once, when the object is made, and
 * answers each lookup by scanning that list from the top. Later changes to the file on disk are
 * therefore not seen. Nothing is indexed, so a lookup costs one pass up to its match, and a line
 * in the wanted section without "=" is passed over in silence.
 */
#include "text/ini_file.h"
#include "text/text_trim.h"

#include "text/text_decoding.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace corvana {

namespace {

// "[name]" gives name; any other line gives nothing.
std::optional<QStringView> SectionName(QStringView line) {
    if (!line.startsWith(u'[')) {
        return std::nullopt;
    }
    const qsizetype close = line.indexOf(u']');
    if (close < 0) {
        return std::nullopt;
    }
    // close is at least 1 because the line starts with "[", so the length cannot be negative: "[]"
    // gives 0 characters, an empty name that still counts as a section.
    return TrimBlanks(line.sliced(1, close - 1));
}

QString Unquoted(QStringView value) {
    // One character cannot hold a pair; a lone quote would match itself at both ends and ask for a
    // length of -1.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) {
            return value.sliced(1, value.size() - 2).toString();
        }
    }
    return value.toString();
}

QByteArray ReadPrefix(const QString& fileName) {
    // Devices and pipes could block or never end; only regular files are read.
    if (!QFileInfo(fileName).isFile()) {
        return {};
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(IniFile::MaxBytes);
}

}  // namespace

IniFile::IniFile(const QString& fileName)
    : lines_(SplitLines(DecodeText(ReadPrefix(fileName), BomlessText::Utf8ElseWindows1252))) {}

IniFile IniFile::FromBytes(const QByteArray& bytes) {
    return FromText(DecodeText(bytes.first(std::min(bytes.size(), MaxBytes)),
                               BomlessText::Utf8ElseWindows1252));
}

IniFile IniFile::FromText(const QString& text) {
    IniFile ini;
    ini.lines_ = SplitLines(text);
    return ini;
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    bool inSection = false;
    for (const QString& raw : lines_) {
        const QStringView line = TrimBlanks(raw);
        if (const auto name = SectionName(line)) {
            if (inSection) {
                break;  // only the first section of that name counts
            }
            inSection = name->compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection) {
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        if (TrimBlanks(line.first(equals)).compare(key, Qt::CaseInsensitive) == 0) {
            return Unquoted(TrimBlanks(line.sliced(equals + 1)));
        }
    }
    return defaultValue;
}

}  // namespace corvana
