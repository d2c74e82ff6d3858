#include "whole_file.h"

#include "platform/part_files.h"

#include <QFileInfo>

#include <span>

void WriteWholeFile(const QString& path, const QByteArray& bytes) {
    corvana::PartFile part(QFileInfo(path).path(), 0666);
    part.Write(std::span(reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size())));
    part.CommitAs(path);
}
