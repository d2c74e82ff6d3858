#include "commands.h"

#include "catalogue_page/URL_functions_simple.h"
#include "catalogue_page/catalogue_encoding.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

// "zip\tNAME\tSIZE" per zip size entry, then "file\tROW" per file row, both in page order.
QString Listing(const corvana::ZipSizeList& zipSizes, const QStringList& rows) {
    QString out;
    for (qsizetype i = 0; i < zipSizes.count(); ++i) {
        const corvana::ZipSizeEntry& entry = zipSizes.at(i);
        out += u"zip\t"_qs + entry.name + u'\t' + QString::number(entry.size->data) + u'\n';
    }
    for (const QString& row : rows) {
        out += u"file\t"_qs + row + u'\n';
    }
    return out;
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
    if (!page.open(QIODevice::ReadOnly)) {
        err << "corvana-catalogue: cannot read " << shownName << ": " << page.errorString() << '\n';
        return 2;
    }
    const QByteArray bytes = page.readAll();
    if (page.error() != QFileDevice::NoError) {
        err << "corvana-catalogue: cannot read " << shownName << ": " << page.errorString() << '\n';
        return 2;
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
    const QByteArray listing = Listing(zipSizes, *rows).toUtf8();
    if (std::fwrite(listing.constData(), 1, static_cast<std::size_t>(listing.size()), stdout) !=
            static_cast<std::size_t>(listing.size()) ||
        std::fflush(stdout) != 0) {
        err << "corvana-catalogue: cannot write the listing\n";
        return 2;
    }
    return 0;
}
