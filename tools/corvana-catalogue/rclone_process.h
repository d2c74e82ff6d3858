#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How one run of rclone ended.
struct RcloneRun {
    bool started = false;  // false: rclone could not be started (problem says why)
    int exitCode = -1;     // rclone's exit code; -1 when it crashed or was killed
    QByteArray out;        // standard output, when it was asked for
    QString problem;       // why it did not succeed, in words; empty when it did
    bool ok() const { return started && exitCode == 0 && problem.isEmpty(); }
};

// rclone's exit code for "directory not found" (and 4: "file not found").
inline constexpr int kRcloneDirectoryNotFound = 3;
inline constexpr int kRcloneFileNotFound = 4;

// Runs Debian's rclone (found on PATH) with arguments as a list, never through a shell; its
// standard error (progress, its own messages) goes to ours. With outLimit > 0 its standard output
// is kept, and more than outLimit bytes of it end the run as a failure; else it goes to ours.
RcloneRun RunRclone(const QStringList& arguments, qint64 outLimit = 0);
