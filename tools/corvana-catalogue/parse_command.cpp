#include "commands.h"

#include "catalogue_page/URL_functions_simple.h"
#include "catalogue_page/catalogue_encoding.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTextStream>

#include <cstdio>

namespace {

// Collects UTF-8 output and writes it in large pieces; remembers a failed write.
class Output {
public:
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
        write();
        return ok_ && std::fflush(stdout) == 0;
    }

private:
    void write() {
        const auto size = static_cast<std::size_t>(buffer_.size());
        ok_ = (size == 0 || std::fwrite(buffer_.constData(), 1, size, stdout) == size) && ok_;
        buffer_.clear();
    }

    QStringEncoder encoder_{QStringEncoder::Utf8};
    QByteArray buffer_;
    bool ok_ = true;
};

// "zip\tNAME\tSIZE" per zip size entry, then "file\tROW" per file row, both in page order.
bool WriteListing(const corvana::ZipSizeList& zipSizes, const QStringList& rows) {
    Output out;
    for (qsizetype i = 0; i < zipSizes.count(); ++i) {
        const corvana::ZipSizeEntry& entry = zipSizes.at(i);
        out.add(u"zip\t"_qs + entry.name + u'\t' + QString::number(entry.size->data) + u'\n');
    }
    for (const QString& row : rows) {
        out.add(u"file\t");
        out.add(row);
        out.add(u"\n");
    }
    return out.finish();
}

}  // namespace

int RunParseCommand(const QStringList& arguments) {
    QTextStream err(stderr);
    if (arguments.size() != 1) {
        err << "usage: corvana-catalogue parse PAGE\n";
        return 2;
    }
    const QString shownName = QDir::toNativeSeparators(arguments.first());
    QFile page(arguments.first());
    auto cannotRead = [&] {
        err << "corvana-catalogue: cannot read " << shownName << ": " << page.errorString() << '\n';
        return 2;
    };
    if (!page.open(QIODevice::ReadOnly)) {
        return cannotRead();
    }
    // Mapped rather than copied when it can be; empty files and pipes are read.
    QByteArray readBytes;
    QByteArrayView bytes;
    if (const uchar* mapped = page.size() > 0 ? page.map(0, page.size()) : nullptr) {
        bytes = QByteArrayView(mapped, page.size());
    } else {
        readBytes = page.readAll();
        if (page.error() != QFileDevice::NoError) {
            return cannotRead();
        }
        bytes = readBytes;
    }

    corvana::ZipSizeList zipSizes;
    std::optional<QStringList> rows;
    try {
        rows = corvana::ParseCatalogue(corvana::DecodeCatalogueBody(bytes, {}), zipSizes);
    } catch (const corvana::EConvertError& e) {
        err << "corvana-catalogue: " << shownName << ": zip size too large: " << e.message()
            << '\n';
        return 1;
    }
    if (!rows || (rows->isEmpty() && zipSizes.count() == 0)) {
        err << "no catalogue\n";
        return 1;
    }
    if (!WriteListing(zipSizes, *rows)) {
        err << "corvana-catalogue: cannot write the listing\n";
        return 2;
    }
    return 0;
}
