#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to path through a temporary file beside it, put in place only when complete and
// flushed; throws corvana::Exception saying why it cannot, path then as it was.
void WriteWholeFile(const QString& path, const QByteArray& bytes);

// WriteWholeFile for a name given as the system's bytes, which text may not carry.
void WriteWholeFile(const QByteArray& name, const QByteArray& bytes);
