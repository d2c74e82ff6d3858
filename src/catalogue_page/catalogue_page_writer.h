#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace corvana {

// One archive of the zip table.
struct PageArchive {
    QString name;
    std::uint64_t bytes = 0;  // written as kilobytes, rounded up
};

// One file of the file table, in the order the page lists it.
struct PageFile {
    QString name;
    QString archive;
    QString description;
    QString version;  // empty for files of kinds without a version
    QString date;     // the unread fifth cell, for the maker's eye
    std::uint64_t size = 0;
    std::uint64_t byteSum = 0;
};

// Why text cannot stand in a cell so that the parser reads it back unchanged ("a \"<\"", "a
// tab", "a control character", "two spaces in a row", a text the clean-up removes, a marker of
// the page); empty when it can.
QString PageCellProblem(QStringView text);

// Kilobytes of 1024 bytes, rounded up: what the zip table says of an archive.
std::uint64_t KilobytesRoundedUp(std::uint64_t bytes);

// The catalogue page in UTF-8 in the layout ParseCatalogue reads: the zip table, then the file
// table with the files in the given order. Every text must pass the problem checks above.
QByteArray WriteCataloguePage(const QList<PageArchive>& archives, const QList<PageFile>& files);

}  // namespace corvana
