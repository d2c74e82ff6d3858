#include "program/catalogue_table.h"

#include "catalogue_page/URL_functions_simple.h"
#include "core/paths.h"
#include "local_installation/CV6_installable_files_types.h"
#include "local_installation/file_version.h"
#include "program/update_decision.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>

namespace corvana {

namespace {

constexpr qsizetype FieldsPerRow = 8;  // the table's column count minus the mark column

void ShowLocalVersion(UpdateTable& table, int row, const QString& fileName,
                      const QString& programFolder) {
    if (!IsContainedFileName(fileName) || !IsVersionedKind(FileKindOf(ExtensionOf(fileName)))) {
        return;
    }
    const QString path = LocalPathOf(programFolder, fileName);
    if (QFileInfo(path).isFile()) {
        table.setCell(ColYours, row, FileVersionString(path));
    }
}

void FillRow(UpdateTable& table, int row, const QString& rowText, const ZipSizeList& zipSizes,
             const QString& programFolder) {
    const qsizetype maxFields = std::min<qsizetype>(FieldsPerRow, table.gridColumnCount() - 1);
    QStringView rest(rowText);
    for (qsizetype k = 1; k <= maxFields; ++k) {
        const qsizetype tab = rest.indexOf(u'\t');
        if (tab < 0) {
            return;  // text after the last tab is not a field
        }
        const QString field = rest.left(tab).toString();
        rest = rest.mid(tab + 1);
        switch (k) {
            case 1:
                table.setCell(ColFileName, row, field);
                ShowLocalVersion(table, row, field, programFolder);
                break;
            case 2:
            case 3:
            case 4:
                table.setCell(static_cast<int>(k), row, field);
                break;
            case 5:
                if (const TInt64Holder* size = zipSizes.find(table.cell(ColArchive, row))) {
                    table.setCell(ColZipSize, row, QString::number(size->data) + u'K');
                }
                table.setCell(ColUncompressedSize, row, DigitsOnly(field));
                break;
            case 6:
                table.setCell(ColChecksum, row, field);
                break;
            default:
                break;  // fields 7 and 8 have no column
        }
    }
}

void WidenColumnsForRow(const UpdateTable& table, int row, ColumnSizer* sizer) {
    if (sizer == nullptr) {
        return;
    }
    for (int column = 0; column < table.gridColumnCount(); ++column) {
        // The description keeps the width the user gave it.
        if (column != ColDescription) {
            sizer->widen(column, table.cell(column, row));
        }
    }
}

}  // namespace

void ResetUpdateTable(UpdateTable& table) {
    table.setGridSize(UpdateColumnCount, EmptyUpdateTableRows);
    for (int row = 0; row < EmptyUpdateTableRows; ++row) {
        for (int column = 0; column < UpdateColumnCount; ++column) {
            table.setCell(column, row, QString());
        }
    }
    static constexpr const char16_t* Headers[] = {
        u"filename", u"in",       u"description",       u"current",
        u"yours",    u"zip size", u"uncompressed size", u"checksum",
    };
    for (int column = ColFileName; column < UpdateColumnCount; ++column) {
        table.setCell(column, 0, QString::fromUtf16(Headers[column - 1]));
    }
}

QString DigitsOnly(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c.isDigit()) {
            digits += c;
        }
    }
    return digits;
}

QString LocalPathOf(const QString& folder, const QString& fileName) {
    // Catalogue names are Windows relative paths.
    return WithTrailingDelimiter(folder) + QString(fileName).replace(u'\\', PathDelimiter);
}

void SortCatalogueRows(QStringList& rows, const QLocale& locale) {
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so rows that the collator finds equal, such as two that differ only in
    // letter case, keep the order of the page.
    std::stable_sort(rows.begin(), rows.end(), [&collator](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
}

void FillUpdateTable(UpdateTable& table, const QStringList& rows, const ZipSizeList& zipSizes,
                     const QString& programFolder, ColumnSizer* sizer) {
    if (rows.isEmpty()) {
        return;
    }
    table.setGridSize(table.gridColumnCount(), static_cast<int>(rows.size()) + 1);
    if (sizer != nullptr) {
        sizer->resetMarkColumn();
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        FillRow(table, static_cast<int>(i) + 1, rows[i], zipSizes, programFolder);
    }
}

void SetRowMark(UpdateTable& table, const QString& fileName, RowMarkFlags flags) {
    const int row = table.firstRowNamed(fileName);
    if (row < 0) {
        return;
    }
    const char16_t* mark = MarkOk;
    if (flags.failed) {
        mark = MarkError;
    } else if (flags.skipped) {
        mark = MarkSkip;
    } else if (flags.needsUpdate) {
        mark = MarkUpdate;
    } else if (flags.installed) {
        mark = MarkNew;
    }
    table.setCell(ColMark, row, QString::fromUtf16(mark));
}

void MarkUpdateRows(UpdateTable& table, const QString& documentsFolder,
                    const QString& programFolder, const RunLog& runLog, ColumnSizer* sizer) {
    for (int row = 1; row < table.gridRowCount(); ++row) {
        const QString fileName = table.cell(ColFileName, row);
        if (fileName.isEmpty()) {
            continue;
        }
        SetRowMark(table, fileName, {});
        // Measured before a possible "*", so that column 0 fits "OK".
        WidenColumnsForRow(table, row, sizer);
        // A name that would leave its folder is passed over as the excluded library is: no
        // decision, nothing read, nothing logged.
        if (!IsContainedFileName(fileName)) {
            continue;
        }
        const QString localPath =
            LocalPathOf(DestinationFolder(fileName, documentsFolder, programFolder), fileName);
        if (FileNeedsUpdate(localPath, table.cell(ColCurrent, row), table.cell(ColYours, row),
                            table.cell(ColUncompressedSize, row), table.cell(ColChecksum, row),
                            runLog)) {
            SetRowMark(table, fileName, {.needsUpdate = true});
        }
    }
}

bool LoadCatalogueTable(UpdateTable& table, QString catalogueText, const QString& programFolder,
                        const QLocale& locale, ColumnSizer* sizer) {
    ZipSizeList zipSizes;
    std::optional<QStringList> rows = ParseCatalogue(std::move(catalogueText), zipSizes);
    if (!rows) {
        return false;
    }
    SortCatalogueRows(*rows, locale);
    FillUpdateTable(table, *rows, zipSizes, programFolder, sizer);
    return true;
}

bool LoadAndCompareCatalogue(UpdateTable& table, QString catalogueText,
                             const QString& documentsFolder, const QString& programFolder,
                             const RunLog& runLog, const QLocale& locale, ColumnSizer* sizer) {
    if (!LoadCatalogueTable(table, std::move(catalogueText), programFolder, locale, sizer)) {
        return false;
    }
    MarkUpdateRows(table, documentsFolder, programFolder, runLog, sizer);
    return true;
}

}  // namespace corvana
