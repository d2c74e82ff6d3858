#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvana::testing {

// Creates or replaces the file at path with bytes; a failure fails the running test.
void WriteFile(const QString& path, QByteArrayView bytes);

// The whole content of the file at path; empty when it cannot be read.
QByteArray ReadFile(const QString& path);

// The bytes of the shared fixture tests/data/name; a missing file fails the running test.
QByteArray TestData(const QString& name);

// size bytes that do not compress, the same for the same seed.
QByteArray RandomBytes(qsizetype size, quint32 seed);

// RandomBytes seeded by the size itself.
inline QByteArray RandomBytes(qsizetype size) {
    return RandomBytes(size, static_cast<quint32>(size));
}

}  // namespace corvana::testing
