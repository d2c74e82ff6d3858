/*
 * Turns the raw bytes of a catalogue page into text, with the Content-Type header taking
 * precedence over the body in choosing the charset. The header's charset parameter is extracted in
 * lower case, matched against a fixed set of labels and mapped to one decoder. For the Unicode
 * charsets, a byte order mark in the body is then cut off, and for UTF-16 it also settles the byte
 * order.
 */
#include "catalogue_page/catalogue_encoding.h"

#include "text/code_page.h"
#include "text/text_decoding.h"

#include <QList>
#include <QStringDecoder>

#include <optional>

namespace corvana {

namespace {

enum class BodyCharset { Utf8, Utf16, Utf16LE, Utf16BE, Windows1252 };

// Compares exactly, so the name must already be in lower case, as DeclaredCharset returns it; an
// empty name matches nothing.
std::optional<BodyCharset> KnownCharset(const QByteArray& name) {
    if (name == "utf-8" || name == "utf8") {
        return BodyCharset::Utf8;
    }
    if (name == "utf-16" || name == "utf16") {
        return BodyCharset::Utf16;
    }
    if (name == "utf-16le") {
        return BodyCharset::Utf16LE;
    }
    if (name == "utf-16be") {
        return BodyCharset::Utf16BE;
    }
    // Pages labelled Latin-1 or ASCII are Windows-1252 in practice; browsers read them so.
    static const QList<QByteArray> windows1252 = {
        "windows-1252", "cp1252",  "x-cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1",
        "latin1",       "latin-1", "l1",       "us-ascii",   "ascii",     "cp819",
    };
    if (windows1252.contains(name)) {
        return BodyCharset::Windows1252;
    }
    return std::nullopt;
}

bool StartsWith(QByteArrayView body, QByteArrayView prefix) {
    // The size test must come first, since first() may not ask for more bytes than there are; a
    // shorter body gives false.
    return body.size() >= prefix.size() && body.first(prefix.size()) == prefix;
}

const QByteArrayView Utf8Bom("\xEF\xBB\xBF");
const QByteArrayView Utf16LEBom("\xFF\xFE");
const QByteArrayView Utf16BEBom("\xFE\xFF");

QString DecodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    // Stateless: an unfinished sequence at the end becomes U+FFFD instead of vanishing.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QString DecodeUtf8(QByteArrayView body) {
    if (StartsWith(body, Utf8Bom)) {
        body = body.sliced(Utf8Bom.size());
    }
    return DecodeWith(QStringConverter::Utf8, body);
}

QString DecodeUtf16(QByteArrayView body, QStringConverter::Encoding byteOrder) {
    // A mark in the body overrides the caller's byte order: FE FF 00 41 decodes to "A" even when
    // little-endian was passed in.
    if (StartsWith(body, Utf16LEBom)) {
        byteOrder = QStringConverter::Utf16LE;
        body = body.sliced(2);
    } else if (StartsWith(body, Utf16BEBom)) {
        byteOrder = QStringConverter::Utf16BE;
        body = body.sliced(2);
    }
    return DecodeWith(byteOrder, body);
}

}  // namespace

QByteArray DeclaredCharset(const QByteArray& contentTypeHeader) {
    const QList<QByteArray> parameters = contentTypeHeader.split(';');
    // Part 0 is the media type. The first charset parameter wins, even when its value is empty.
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        const QByteArray parameter = parameters[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.first(equals).trimmed().toLower() != "charset") {
            continue;
        }
        QByteArray value = parameter.sliced(equals + 1).trimmed();
        // Needs two characters so that a lone quote does not count as both ends, which would make
        // the slice length negative.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
            value = value.sliced(1, value.size() - 2).trimmed();
        }
        return value.toLower();
    }
    return {};
}

QString DecodeCatalogueBody(QByteArrayView body, const QByteArray& contentTypeHeader) {
    if (const auto declared = KnownCharset(DeclaredCharset(contentTypeHeader))) {
        switch (*declared) {
            case BodyCharset::Utf8:
                return DecodeUtf8(body);
            case BodyCharset::Utf16:
            // Plain "utf-16" names no byte order, so without a mark it is read as little-endian.
            case BodyCharset::Utf16LE:
                return DecodeUtf16(body, QStringConverter::Utf16LE);
            case BodyCharset::Utf16BE:
                return DecodeUtf16(body, QStringConverter::Utf16BE);
            case BodyCharset::Windows1252:
                return DecodeWindows1252(body);
        }
    }
    // Reached both when no charset was declared and when its label is not in KnownCharset.
    return DecodeText(body, BomlessText::Utf8ElseWindows1252);
}

}  // namespace corvana
