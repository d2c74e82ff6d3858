/*
 * Turns the bytes of a release manifest into entries of archive, file and description, and
 * collects everything wrong with them. ReadManifest cuts the input into numbered lines and feeds
 * them in order to one ManifestReader, which decodes, splits and checks each. The reader remembers
 * the names from earlier lines, so that repeats and differing spellings can be traced to their
 * first use. An entry is kept only if it passes every check, and finish must run after the last
 * line to report the problems that exceeded the limit.
 */
#include "release_manifest.h"

#include "archives/zip_member_names.h"
#include "catalogue_page/catalogue_page_writer.h"
#include "local_installation/CV6_installable_files_types.h"

#include <QHash>
#include <QStringDecoder>

namespace {

// Archive names go into the download folder as they stand, beside the page and its signature.
bool IsPlainFileName(const QString& name) {
    // The checker takes only ".zip" archives, so that no download can stand in for a file.
    return name.size() > 4 && name.endsWith(u".zip", Qt::CaseInsensitive) && !name.contains(u'/') &&
           !name.contains(u'\\') &&
           name.compare(u"corvana_versions.htm", Qt::CaseInsensitive) != 0 &&
           name.compare(u"corvana_versions.htm.sig", Qt::CaseInsensitive) != 0 &&
           name.compare(u"corvana_release.txt", Qt::CaseInsensitive) != 0 &&
           name.compare(u"corvana_release.txt.minisig", Qt::CaseInsensitive) != 0;
}

// What is wrong with the file name; empty when it can be listed, found and extracted.
QString FileNameProblem(const QString& name) {
    // The name must come through SafeMemberPath unchanged; one that would be altered there is
    // refused instead of being listed under a different name.
    if (!corvana::IsContainedFileName(name) ||
        corvana::SafeMemberPath(SlashedFileName(name), true) != SlashedFileName(name)) {
        return QStringLiteral("is not a file name inside its folder");
    }
    // Both separators count: "sub\a.exe" becomes "sub/a.exe" and is refused here.
    if (SlashedFileName(name).contains(u'/')) {
        // The checker extracts without the member's folders, so such a file would land
        // directly in its destination folder, where its next Connect does not look for it.
        return QStringLiteral(
            "has a folder part, which installation drops: the file would land beside the "
            "others and be marked again at every Connect");
    }
    if (name.contains(u'*') || name.contains(u'?')) {
        return QStringLiteral(
            "holds a wildcard (\"*\" or \"?\"), which extraction would match "
            "against other files");
    }
    return {};
}

class ManifestReader {
public:
    ManifestReader(const QString& shownName, QStringList& errors)
        : shownName_(shownName), errors_(errors) {}

    void readLine(QByteArrayView bytes, int line) {
        // Lines are cut at the line feed alone, so a file with Windows line ends would otherwise
        // leave a carriage return at the end of each description.
        if (bytes.endsWith('\r')) {
            bytes.chop(1);
        }
        // A new decoder for each line keeps one bad line from affecting the next. Being stateless,
        // it also reports a character cut off at the end of the line. The error can be asked for
        // only after the result has been stored in a QString, because that is when the decoding
        // happens.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError()) {
            fail(line, QStringLiteral("is not UTF-8"));
            return;
        }
        // A byte order mark left in place would become part of the first archive name, or hide the
        // "#" of a comment.
        if (line == 1 && text.startsWith(u'\xFEFF')) {
            text.remove(0, 1);
        }
        // Only a "#" in the very first column makes a comment. Skipped lines still count in the
        // line numbers.
        if (text.trimmed().isEmpty() || text.startsWith(u'#')) {
            return;
        }
        // Empty fields are kept and nothing is trimmed: "a.zip", tab, "b.exe", tab gives three
        // fields with an empty description, while the same line without its last tab gives two and
        // is refused.
        const QStringList fields = text.split(u'\t');
        if (fields.size() != 3) {
            fail(line,
                 QStringLiteral("needs ARCHIVE, a tab, FILE, a tab, DESCRIPTION (found %1 fields)")
                     .arg(fields.size()));
            return;
        }
        ManifestEntry entry{fields[0], fields[1], fields[2], line};
        if (check(entry)) {
            entries_.append(entry);
        }
    }

    QList<ManifestEntry> entries() const { return entries_; }

private:
    // Runs all the tests instead of stopping at the first failure, so one pass reports everything
    // wrong with a line. The names are remembered even when the entry is refused, so later lines
    // are still compared with it.
    bool check(const ManifestEntry& entry) {
        const int line = entry.line;
        bool ok = true;
        if (!IsPlainFileName(entry.archive)) {
            ok = fail(
                line,
                QStringLiteral(
                    "archive \"%1\" is not a plain file name ending in \".zip\" beside the page")
                    .arg(entry.archive));
        }
        if (const QString problem = FileNameProblem(entry.fileName); !problem.isEmpty()) {
            ok = fail(line, QStringLiteral("file \"%1\" %2").arg(entry.fileName, problem));
        }
        const struct {
            const char* what;
            const QString& text;
        } cells[] = {{"archive", entry.archive},
                     {"file", entry.fileName},
                     {"description", entry.description}};
        for (const auto& cell : cells) {
            if (const QString problem = corvana::PageCellProblem(cell.text); !problem.isEmpty()) {
                ok = fail(line, QStringLiteral("the page cannot carry the %1 \"%2\": it holds %3")
                                    .arg(QLatin1StringView(cell.what), cell.text, problem));
            }
        }
        // Case and separators are levelled for the comparison, so "A.EXE" and "a.exe" count as the
        // same file.
        const QString fileKey = SlashedFileName(entry.fileName).toCaseFolded();
        if (const auto first = fileLines_.constFind(fileKey); first != fileLines_.cend()) {
            ok = fail(line, QStringLiteral("file \"%1\" is named twice (first on line %2)")
                                .arg(entry.fileName)
                                .arg(*first));
        } else {
            fileLines_.insert(fileKey, line);
        }
        const QString archiveKey = entry.archive.toCaseFolded();
        const auto spelling = archiveSpellings_.constFind(archiveKey);
        // Many files may share an archive, so a repeated name is fine if spelled alike. After
        // "Tools.zip", a line with "tools.zip" fails; the first spelling stays the reference.
        if (spelling == archiveSpellings_.cend()) {
            archiveSpellings_.insert(archiveKey, entry.archive);
        } else if (*spelling != entry.archive) {
            ok = fail(line, QStringLiteral("archive \"%1\" differs from \"%2\" only in letter case")
                                .arg(entry.archive, *spelling));
        }
        return ok;
    }

    // Returns false in every case, so that check can report a problem and clear its result in one
    // statement.
    bool fail(int line, const QString& problem) {
        if (errors_.size() < kShownProblems) {
            errors_.append(QStringLiteral("%1:%2: %3").arg(shownName_).arg(line).arg(problem));
        } else {
            ++unshown_;
        }
        return false;
    }

public:
    // Says how many problems were not kept, when any were not.
    void finish() {
        // The closing line is added past the limit, so errors_ can end up one longer than
        // kShownProblems. A second call would add it again.
        if (unshown_ > 0) {
            errors_.append(QStringLiteral("%1: %2 more problems").arg(shownName_).arg(unshown_));
        }
    }

private:
    // A reference, as is errors_, so both objects must outlive the reader.
    const QString& shownName_;
    QStringList& errors_;
    QList<ManifestEntry> entries_;
    // Maps the levelled file name to the line that first used it.
    QHash<QString, int> fileLines_;
    QHash<QString, QString> archiveSpellings_;
    qsizetype unshown_ = 0;
};

}  // namespace

QString SlashedFileName(const QString& fileName) {
    QString slashed = fileName;
    return slashed.replace(u'\\', u'/');
}

QList<ManifestEntry> ReadManifest(QByteArrayView bytes, const QString& shownName,
                                  QStringList& errors) {
    ManifestReader reader(shownName, errors);
    int line = 0;
    // A last line without a line feed is still read, and a final line feed adds no empty line:
    // "a\nb" and "a\nb\n" both give two lines. Empty input gives no entries and no errors.
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        reader.readLine(end < 0 ? bytes : bytes.first(end), ++line);
        bytes = end < 0 ? QByteArrayView() : bytes.sliced(end + 1);
    }
    reader.finish();
    return reader.entries();
}
