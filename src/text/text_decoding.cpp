/*
 * Decodes bytes of uncertain encoding into text and cuts text into lines. A byte order mark
 * decides the encoding; without one, the caller's choice settles whether UTF-8 is tried before
 * Windows-1252, which accepts any bytes and so comes last.
 */
#include "text/text_decoding.h"

#include "core/huge_pages.h"
#include "text/code_page.h"

#include <QStringDecoder>

#include <optional>
#include <utility>

namespace corvana {

namespace {

// decoder.decode(bytes), into a text allocated here so that a large one gets huge pages.
QString DecodeWhole(QStringDecoder& decoder, QByteArrayView bytes) {
    // requiredSpace is an upper bound, so the text is cut to the characters really written. The
    // advice on huge pages comes before the decoder first fills the memory.
    QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
    AdviseHugePages(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    const QChar* const end = decoder.appendToBuffer(text.data(), bytes);
    text.truncate(end - text.constData());
    return text;
}

QString Decode(QByteArrayView bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return DecodeWhole(decoder, bytes);
}

// The bytes as UTF-8, decoded once; nullopt when they are not valid UTF-8.
std::optional<QString> DecodeValidUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = DecodeWhole(decoder, bytes);
    // The error state is known only after the whole input has been decoded, so a failed attempt
    // discards its text.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

QString DecodeText(QByteArrayView bytes, BomlessText bomless) {
    // The marks are cut off, 3 bytes for UTF-8 and 2 for UTF-16, so they never reach the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return Decode(bytes.sliced(3), QStringConverter::Utf8);
    }
    if (bytes.startsWith("\xFF\xFE")) {
        return Decode(bytes.sliced(2), QStringConverter::Utf16LE);
    }
    if (bytes.startsWith("\xFE\xFF")) {
        return Decode(bytes.sliced(2), QStringConverter::Utf16BE);
    }
    if (bomless == BomlessText::Utf8ElseWindows1252) {
        if (auto text = DecodeValidUtf8(bytes)) {
            return *std::move(text);
        }
    }
    return DecodeWindows1252(bytes);
}

QStringList SplitLines(QStringView text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            continue;
        }
        lines.append(text.sliced(start, i - start).toString());
        // A carriage return and line feed together are one line end; "a\r\n\nb" gives "a", "" and
        // "b".
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    // Text that ends with a line end gets no extra empty line: "a\n" gives just "a".
    if (start < size) {
        lines.append(text.sliced(start).toString());
    }
    return lines;
}

}  // namespace corvana
