/*
 * Reads and writes whole files for tests and makes repeatable noise; WriteFile and TestData report
 * trouble as non-fatal failures, so the test runs on, while ReadFile keeps silent.
 */
#include "support/test_files.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace corvana::testing {

void WriteFile(const QString& path, QByteArrayView bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), bytes.size()) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": "
                      << file.errorString().toStdString();
    }
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TestData(const QString& name) {
    QFile file(QStringLiteral(CORVANA_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no test data " << file.fileName().toStdString() << ": "
                      << file.errorString().toStdString();
        return {};
    }
    return file.readAll();
}

QByteArray RandomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& byte : bytes) {
        // Keeps the low eight bits of each draw, one draw per byte, so with the same seed a
        // shorter result is the beginning of a longer one.
        byte = static_cast<char>(random.generate());
    }
    return bytes;
}

}  // namespace corvana::testing
