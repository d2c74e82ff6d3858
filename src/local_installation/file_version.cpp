#include "local_installation/file_version.h"

#include "pe/pe_version_reader.h"

namespace corvana {

QString FileVersionString(const QString& path) {
    const auto version = ReadFixedFileVersionOfFile(path);
    if (!version) {
        return {};
    }
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version->fileVersionMS >> 16)
        .arg(version->fileVersionMS & 0xFFFF)
        .arg(version->fileVersionLS >> 16)
        .arg(version->fileVersionLS & 0xFFFF);
}

}  // namespace corvana
