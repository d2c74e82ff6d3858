#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTemporaryDir>

namespace corvana::testing {

// A folder of its own for one test, removed with everything in it when the helper goes.
class TemporaryFolder {
public:
    // A folder that cannot be made fails the running test.
    TemporaryFolder();

    // False when the folder could not be made.
    bool isValid() const { return dir_.isValid(); }
    // The folder's absolute path, no trailing "/".
    QString path() const { return dir_.path(); }
    // Path of name (which may hold subfolders) inside the folder.
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    // Creates or replaces name inside the folder with bytes; returns its path. A failure fails
    // the running test.
    QString write(const QString& name, QByteArrayView bytes) const;
    // The whole content of name inside the folder; empty when it cannot be read.
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir dir_;
};

}  // namespace corvana::testing
