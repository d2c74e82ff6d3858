#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to path through a temporary file beside it, put in place only when complete and
// flushed; throws corvana::Exception saying why it cannot, path then as it was.
void WriteWholeFile(const QString& path, const QByteArray& bytes);
