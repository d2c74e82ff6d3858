#pragma once

#include <QString>
#include <QStringList>

namespace corvana {

// Read-only INI file with the Windows profile reader's rules: section and key names ignore
// case, a value is the text after the first "=" trimmed with one pair of enclosing quotes
// dropped, and the first section and the first key of a name win. Not QSettings, which
// rewrites backslashes, commas and "%" in values.
class IniFile {
public:
    // Only this much of a file is read, so a huge or endless file cannot stall the caller.
    static constexpr qsizetype MaxBytes = 1024 * 1024;

    // Reads fileName now; a missing, unreadable or non-regular file reads as empty.
    explicit IniFile(const QString& fileName);
    // Parses a file's bytes (at most MaxBytes are read), decoded as the file would be.
    static IniFile FromBytes(const QByteArray& bytes);
    // Parses text already in memory (for callers that hold the bytes themselves).
    static IniFile FromText(const QString& text);

    // The value of key in section, or defaultValue when either is absent.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

private:
    IniFile() = default;
    QStringList lines_;
};

}  // namespace corvana
