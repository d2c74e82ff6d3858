// Arbitrary bytes as a list file and as a settings file: no crash, and what is kept holds up.
#include "list_files/standard_stringlists.h"
#include "text/ini_file.h"
#include "text/text_decoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const QStringList entries = corvana::StandardListEntries(bytes);
    for (const QString& entry : entries) {
        // Loading drops comment and empty lines and splits at every break.
        if (entry.isEmpty() || entry.front() == u';' || entry.front() == u'[' ||
            entry.contains(u'\r') || entry.contains(u'\n')) {
            __builtin_trap();
        }
        (void)corvana::TDownLoadsList::FileFromURL(entry);
        (void)corvana::TDownLoadsList::URLFromFile(entry);
    }
    // Saved entries read back as they were written; lone surrogates (from a broken UTF-16
    // file) are no text and cannot survive any encoding.
    const bool wellFormed = std::all_of(entries.begin(), entries.end(), [](const QString& e) {
        return QString::fromUtf8(e.toUtf8()) == e;
    });
    const QByteArray saved = corvana::StandardListBytes(QString(), entries);
    if (wellFormed && corvana::StandardListEntries(saved) != entries) {
        __builtin_trap();
    }
    const corvana::IniFile ini = corvana::IniFile::FromText(
        corvana::DecodeText(bytes, corvana::BomlessText::Utf8ElseWindows1252));
    (void)ini.ReadString(QStringLiteral("Settings"), QStringLiteral("folder"), QString());
    return 0;
}
