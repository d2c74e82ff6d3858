/*
 * Turns a saved catalogue page into a tab-separated listing on standard output. RunParseCommand
 * reads and decodes the page, has it parsed into zip sizes and file rows, warns on standard error
 * about repeated names and then passes both tables to WriteListing. The listing is gathered in an
 * Output, which reports a failed write only when finish() is called. No listing line is written
 * before the whole page has parsed, so a page that fails leaves no half listing behind.
 */
#include "commands.h"

#include "catalogue_page/URL_functions_simple.h"
#include "catalogue_page/catalogue_encoding.h"
#include "core/errors.h"

#include <QHash>
#include <QStringEncoder>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// Collects UTF-8 output and writes it in large pieces; remembers a failed write.
class Output {
public:
    // The buffer first grows by the most the encoder could need, as one UTF-16 unit can take three
    // UTF-8 bytes, and is then cut back to the end that was really written. From 64 KiB on it is
    // written out, which bounds the memory a long listing takes.
    void add(QStringView text) {
        const qsizetype used = buffer_.size();
        buffer_.resize(used + encoder_.requiredSpace(text.size()));
        char* end = encoder_.appendToBuffer(buffer_.data() + used, text);
        buffer_.truncate(end - buffer_.constData());
        if (buffer_.size() >= (1 << 16)) {
            write();
        }
    }
    // False when any write failed.
    bool finish() {
        // A successful fwrite may have reached only the C library's buffer, so a full disk can
        // show first in the fflush.
        write();
        return ok_ && std::fflush(stdout) == 0;
    }

private:
    void write() {
        const auto size = static_cast<std::size_t>(buffer_.size());
        // The write stands before ok_ in the condition, so it is tried even after an earlier
        // failure, while ok_ once false stays false. An empty buffer counts as written.
        ok_ = (size == 0 || std::fwrite(buffer_.constData(), 1, size, stdout) == size) && ok_;
        buffer_.clear();
    }

    QStringEncoder encoder_{QStringEncoder::Utf8};
    QByteArray buffer_;
    bool ok_ = true;
};

// The columns of the listing, for --header.
constexpr char16_t kHeaderLine[] =
    u"kind\tname\tarchive (zip: size in K)\tdescription\tversion\tsize\tbyte sum\t\n";

// "zip\tNAME\tSIZE" per zip size entry, then "file\tROW" per file row, both in page order, after
// the header line when asked.
bool WriteListing(const corvana::ZipSizeList& zipSizes, const corvana::CatalogueFileRows& rows,
                  bool header) {
    Output out;
    if (header) {
        out.add(kHeaderLine);
    }
    for (qsizetype i = 0; i < zipSizes.count(); ++i) {
        const corvana::ZipSizeEntry& entry = zipSizes.at(i);
        out.add(u"zip\t"_qs + entry.name + u'\t' + QString::number(entry.size->data) + u'\n');
    }
    for (const corvana::CatalogueFileRow& row : rows) {
        out.add(u"file\t");
        out.add(row.listingText());
        out.add(u"\n");
    }
    return out.finish();
}

// One warning per file name that more than one row lists: the checker marks only the first of
// them (names compared exactly, as it does), so the later rows' updates would be lost.
void WarnAboutRepeatedNames(const corvana::CatalogueFileRows& rows, const QString& shownName,
                            QTextStream& err) {
    // The keys are views into the rows, which must therefore outlive this table unchanged.
    QHash<QStringView, int> counts;
    counts.reserve(rows.size());  // no rehashing while tens of thousands of names go in
    for (const corvana::CatalogueFileRow& row : rows) {
        const QStringView name = row.fileName();
        // Testing for exactly 2 gives one warning per name: a third row raises the count to 3 and
        // adds nothing.
        if (++counts[name] == 2) {
            err << "corvana-catalogue: " << shownName << ": file " << name.toString()
                << " is listed twice; the checker marks only its first row\n";
        }
    }
    // Flushed here so that the warnings are out before the listing starts.
    err.flush();
}

}  // namespace

const char ParseUsage[] =
    "usage: corvana-catalogue parse [--header] PAGE\n"
    "       (PAGE: a regular file of at most 64 MiB; prints its zip sizes and file rows,\n"
    "       tab-separated, after a line naming the columns with --header)\n";

int RunParseCommand(const Arguments& arguments) {
    if (AsksForHelp(arguments)) {
        return PrintUsage(ParseUsage);
    }
    QTextStream err(stderr);
    std::optional<QByteArray> pageName;
    bool options = true;
    bool header = false;
    for (const QByteArray& argument : arguments) {
        // After "--" each argument is a page name, so a page called "--header" can still be given.
        // A lone "-" is taken as a name too, not as an option.
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "--header") {
            header = true;
        } else if (options && argument.startsWith('-') && argument.size() > 1) {
            return UsageError("parse", u"unknown option "_qs + ArgumentText(argument), ParseUsage);
        } else if (pageName) {
            return UsageError("parse", u"more than one page given"_qs, ParseUsage);
        } else {
            pageName = argument;
        }
    }
    if (!pageName) {
        return UsageError("parse", u"no page given"_qs, ParseUsage);
    }
    const QString shownName = ArgumentText(*pageName);
    QString problem;
    const std::optional<QByteArray> bytes = ReadPageFile(*pageName, problem);
    if (!bytes) {
        err << "corvana-catalogue: cannot read " << shownName << ": " << problem << '\n';
        return ExitCannotRead;
    }

    corvana::ZipSizeList zipSizes;
    std::optional<corvana::CatalogueFileRows> rows;
    try {
        rows = corvana::ParseCatalogue(corvana::DecodeCatalogueBody(*bytes, {}), zipSizes);
    } catch (const corvana::EConvertError& e) {
        err << "corvana-catalogue: " << shownName << ": zip size too large: " << e.message()
            << '\n';
        return ExitFailed;
    }
    // A page with only zip sizes or only file rows is still listed; it is refused when parsing
    // gave no result or both tables are empty.
    if (!rows || (rows->isEmpty() && zipSizes.count() == 0)) {
        err << "no catalogue\n";
        return ExitFailed;
    }
    WarnAboutRepeatedNames(*rows, shownName, err);
    if (!WriteListing(zipSizes, *rows, header)) {
        err << "corvana-catalogue: cannot write the listing\n";
        return ExitCannotRead;
    }
    return ExitDone;
}
