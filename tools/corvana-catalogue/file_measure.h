#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// A file's size, byte sum and SHA-256, taken in one read.
struct FileMeasure {
    std::uint64_t size = 0;
    std::uint64_t byteSum = 0;
    QByteArray sha256;
};

// Measures the open file from where it stands to its end; nullopt with the system's error in
// problem when a read fails.
std::optional<FileMeasure> MeasureOpenFile(int fd, QString& problem);
