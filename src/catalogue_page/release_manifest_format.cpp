/*
 * Writes a release manifest as lines of text and reads such text back, accepting a single spelling
 * for each number, digest and time. Parser splits the bytes into lines, takes the head lines in
 * fixed order, then archives, then files, and stops at the first line that does not fit. The line
 * number it keeps is set before each check, so that the problem text names the right line. The
 * small readers ahead of it know nothing of lines and answer nullopt. A parsed manifest holds its
 * own copies of names and digests, not views of the input.
 */
#include "catalogue_page/release_manifest_format.h"

#include <QStringDecoder>

#include <limits>

namespace corvana {
namespace {

constexpr QByteArrayView kFormatLine = "corvana-release 1";
constexpr qsizetype kSha256Bytes = 32;
// The quoted T and Z are plain letters to Qt: the format carries no time zone, so its users must
// see to UTC themselves.
constexpr char kExpiresFormat[] = "yyyy-MM-dd'T'HH:mm:ss'Z'";

// A decimal number without sign, blank or leading zero, that fits the type; nullopt otherwise.
std::optional<std::uint64_t> Decimal(QByteArrayView digits) {
    // 20 digits is the length of 18446744073709551615, the largest value. "0" passes but "07" does
    // not.
    if (digits.isEmpty() || digits.size() > 20 || (digits.size() > 1 && digits[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a digit 5 still gives the maximum; for a digit 6 the bound drops to
        // 1844674407370955160 and the number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<QByteArray> LowerHexDigest(QByteArrayView hex) {
    if (hex.size() != 2 * kSha256Bytes) {
        return std::nullopt;
    }
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    // fromHex skips characters that are not hex digits, so it is the checks above that guarantee
    // 32 bytes here.
    return QByteArray::fromHex(hex.toByteArray());
}

std::optional<QDateTime> ExpiresTime(QByteArrayView text) {
    // Qt's parser takes some variants; only the one form written counts.
    const QDateTime read =
        QDateTime::fromString(QString::fromLatin1(text), QLatin1StringView(kExpiresFormat));
    if (!read.isValid()) {
        return std::nullopt;
    }
    // The date and clock time were read without a zone; they are labelled UTC here, not converted
    // from local time.
    const QDateTime time(read.date(), read.time(), Qt::UTC);
    if (time.toString(QLatin1StringView(kExpiresFormat)).toLatin1() != text) {
        return std::nullopt;
    }
    return time;
}

// "START DAYS" of a rollout line.
std::optional<ReleaseRollout> Rollout(QByteArrayView text) {
    const qsizetype space = text.indexOf(' ');
    if (space < 0) {
        return std::nullopt;
    }
    const auto start = ExpiresTime(text.first(space));
    const auto days = Decimal(text.sliced(space + 1));
    // The bound is checked on the 64-bit number, before the cast to int could cut it down into
    // range. A second space ends up in the days text, where Decimal refuses it.
    if (!start || !days || *days < 1 || *days > static_cast<std::uint64_t>(kMostRolloutDays)) {
        return std::nullopt;
    }
    return ReleaseRollout{*start, static_cast<int>(*days)};
}

// A name: UTF-8 without control characters, not empty.
std::optional<QString> NameText(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call. The decoding runs on conversion to QString, so hasError must be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (bytes.isEmpty() || decoder.hasError()) {
        return std::nullopt;
    }
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return std::nullopt;
        }
    }
    return text;
}

// Serves one parse call: the maps of seen names are not cleared between calls.
class Parser {
public:
    explicit Parser(QString& problem) : problem_(problem) {}

    std::optional<ReleaseManifest> parse(QByteArrayView bytes) {
        if (bytes.size() > kReleaseManifestLimit) {
            problem_ = QStringLiteral("larger than 1 MiB");
            return std::nullopt;
        }
        if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
            line_ = static_cast<int>(bytes.count('\n')) + 1;
            return fail(QStringLiteral("the last line has no line end"));
        }
        ReleaseManifest manifest;
        QList<QByteArrayView> lines;
        for (qsizetype start = 0; start < bytes.size();) {
            const qsizetype end = bytes.indexOf('\n', start);
            lines.append(bytes.sliced(start, end - start));
            start = end + 1;
        }
        if (lines.size() < 4) {
            line_ = static_cast<int>(lines.size()) + 1;
            return fail(QStringLiteral("the manifest ends before its page line"));
        }
        line_ = 1;
        if (lines[0] != kFormatLine) {
            return fail(QStringLiteral("not \"corvana-release 1\""));
        }
        line_ = 2;
        if (!keyed(lines[1], "serial ", [&](QByteArrayView v) {
                const auto serial = Decimal(v);
                const bool fits =
                    serial &&
                    *serial <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                manifest.serial = fits ? static_cast<std::int64_t>(*serial) : 0;
                return fits;
            })) {
            return fail(QStringLiteral("not \"serial N\""));
        }
        line_ = 3;
        if (!keyed(lines[2], "expires ", [&](QByteArrayView v) {
                const auto time = ExpiresTime(v);
                manifest.expires = time.value_or(QDateTime());
                return time.has_value();
            })) {
            return fail(QStringLiteral("not \"expires YYYY-MM-DDTHH:MM:SSZ\" (UTC)"));
        }
        qsizetype next = 3;
        if (lines[next].startsWith("rollout ")) {
            line_ = 4;
            manifest.rollout = Rollout(lines[next].sliced(8));
            if (!manifest.rollout) {
                return fail(QStringLiteral("not \"rollout YYYY-MM-DDTHH:MM:SSZ DAYS\" (UTC, DAYS "
                                           "from 1 to %1)")
                                .arg(kMostRolloutDays));
            }
            ++next;
        }
        line_ = static_cast<int>(next) + 1;
        // Matters after a rollout line: if that was the fourth and last line, next is 4 and
        // lines[next] would be past the end.
        if (next >= lines.size()) {
            return fail(QStringLiteral("the manifest ends before its page line"));
        }
        if (!item(lines[next], "page", manifest.page)) {
            return std::nullopt;
        }
        for (qsizetype i = next + 1; i < lines.size(); ++i) {
            line_ = static_cast<int>(i) + 1;
            const bool isFile = lines[i].startsWith("file ");
            // Once a file has been read, only files may follow. Before that, anything else must
            // read as an archive, so item refuses a blank line or a second page line.
            if (!isFile && !manifest.files.isEmpty()) {
                return fail(QStringLiteral("not \"file SIZE SHA256 NAME\""));
            }
            ReleaseItem read;
            if (!item(lines[i], isFile ? "file" : "archive", read)) {
                return std::nullopt;
            }
            // An archive and a file may share a name, hence two maps. "Map.pak" and "MAP.PAK" fold
            // to the same key and clash; the stored value is the line of the first.
            auto& seen = isFile ? fileNames_ : archiveNames_;
            const QString key = read.name.toCaseFolded();
            if (const auto first = seen.constFind(key); first != seen.cend()) {
                return fail(QStringLiteral("\"%1\" is listed twice (first on line %2)")
                                .arg(read.name)
                                .arg(*first));
            }
            seen.insert(key, line_);
            (isFile ? manifest.files : manifest.archives).append(std::move(read));
        }
        // The lookups find nothing until the index is built.
        manifest.index();
        return manifest;
    }

private:
    template <typename Check>
    bool keyed(QByteArrayView line, QByteArrayView key, Check check) {
        return line.startsWith(key) && check(line.sliced(key.size()));
    }

    // "KIND SIZE SHA256 NAME" into item.
    bool item(QByteArrayView line, QByteArrayView kind, ReleaseItem& item) {
        const QString shape =
            QStringLiteral("not \"%1 SIZE SHA256 NAME\"").arg(QLatin1StringView(kind));
        // The length is tested before the character after the kind is read; that character must be
        // a space, so "pages" does not pass as "page".
        if (!line.startsWith(kind) || line.size() <= kind.size() || line[kind.size()] != ' ') {
            fail(shape);
            return false;
        }
        QByteArrayView rest = line.sliced(kind.size() + 1);
        const qsizetype sizeEnd = rest.indexOf(' ');
        // Two spaces in a row give sizeEnd 0 and an empty size, which Decimal refuses.
        const std::optional<std::uint64_t> size =
            sizeEnd < 0 ? std::nullopt : Decimal(rest.first(sizeEnd));
        if (!size || *size > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            fail(shape + QStringLiteral(": the size is not a decimal number"));
            return false;
        }
        rest = rest.sliced(sizeEnd + 1);
        // The digest takes places 0 to 63, the space place 64, and the name starts at 65. The
        // length test comes first so that place 64 exists. Any further space belongs to the name.
        const std::optional<QByteArray> digest =
            rest.size() > 2 * kSha256Bytes && rest[2 * kSha256Bytes] == ' '
                ? LowerHexDigest(rest.first(2 * kSha256Bytes))
                : std::nullopt;
        if (!digest) {
            fail(shape + QStringLiteral(": the SHA-256 is not 64 lower-case hex digits"));
            return false;
        }
        const std::optional<QString> name = NameText(rest.sliced(2 * kSha256Bytes + 1));
        if (!name) {
            fail(shape + QStringLiteral(": the name is empty, not UTF-8 or holds a control "
                                        "character"));
            return false;
        }
        // Assigned only after every check, so a refused line leaves the caller's item unchanged.
        item = {*name, *size, *digest};
        return true;
    }

    // Returning nullopt_t lets parse hand the failure straight on as its result; item ignores it
    // and returns false.
    std::nullopt_t fail(const QString& problem) {
        problem_ = QStringLiteral("line %1: %2").arg(line_).arg(problem);
        return std::nullopt;
    }

    QString& problem_;
    int line_ = 0;
    QHash<QString, int> archiveNames_;
    QHash<QString, int> fileNames_;
};

// Checks nothing: for item to read the line back, sha256 must hold 32 bytes and the name must be
// neither empty nor hold control characters.
QByteArray ItemLine(QByteArrayView kind, const ReleaseItem& item) {
    return kind.toByteArray() + ' ' + QByteArray::number(static_cast<qulonglong>(item.size)) + ' ' +
           item.sha256.toHex() + ' ' + item.name.toUtf8() + '\n';
}

}  // namespace

const ReleaseItem* ReleaseManifest::archive(const QString& name) const {
    // Letter case counts here, unlike in the parser's duplicate check. The pointer leads into the
    // list, so changing the list can invalidate it.
    const auto found = archiveIndex_.constFind(name);
    return found == archiveIndex_.cend() ? nullptr : &archives[*found];
}

const ReleaseItem* ReleaseManifest::file(const QString& name) const {
    const auto found = fileIndex_.constFind(name);
    return found == fileIndex_.cend() ? nullptr : &files[*found];
}

// Stores positions, so it must run again after items are inserted, removed or reordered. If a name
// occurs twice, the later item wins.
void ReleaseManifest::index() {
    archiveIndex_.clear();
    fileIndex_.clear();
    for (qsizetype i = 0; i < archives.size(); ++i) {
        archiveIndex_.insert(archives[i].name, i);
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        fileIndex_.insert(files[i].name, i);
    }
}

QByteArray WriteReleaseManifest(const ReleaseManifest& manifest) {
    QByteArray bytes = kFormatLine.toByteArray() + '\n';
    bytes += "serial " + QByteArray::number(static_cast<qlonglong>(manifest.serial)) + '\n';
    // toUTC comes first because the format's Z is written whatever the zone of the time.
    bytes += "expires " +
             manifest.expires.toUTC().toString(QLatin1StringView(kExpiresFormat)).toLatin1() + '\n';
    if (manifest.rollout) {
        bytes +=
            "rollout " +
            manifest.rollout->start.toUTC().toString(QLatin1StringView(kExpiresFormat)).toLatin1() +
            ' ' + QByteArray::number(manifest.rollout->days) + '\n';
    }
    bytes += ItemLine("page", manifest.page);
    for (const ReleaseItem& archive : manifest.archives) {
        bytes += ItemLine("archive", archive);
    }
    for (const ReleaseItem& file : manifest.files) {
        bytes += ItemLine("file", file);
    }
    return bytes;
}

// problem is written only on failure; after a success it still holds what the caller had in it.
std::optional<ReleaseManifest> ParseReleaseManifest(QByteArrayView bytes, QString& problem) {
    return Parser(problem).parse(bytes);
}

}  // namespace corvana
