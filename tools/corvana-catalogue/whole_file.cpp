/*
 * Writes a byte array to a file by way of a part file in the destination's own folder, which takes
 * the final name only after all bytes are written. The two overloads differ in how the path is
 * given: as text, or as the raw bytes of a command line argument.
 */
#include "whole_file.h"

#include "command_line.h"

#include "archives/part_files.h"
#include "core/errors.h"

#include <QFileInfo>

#include <cerrno>
#include <span>

namespace {

void WriteTo(corvana::PartFile& part, const QByteArray& bytes) {
    part.Write(std::span(reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size())));
}

}  // namespace

void WriteWholeFile(const QString& path, const QByteArray& bytes) {
    corvana::PartFile part(QFileInfo(path).path(), 0666);
    WriteTo(part, bytes);
    part.CommitAs(path);
}

void WriteWholeFile(const QByteArray& name, const QByteArray& bytes) {
    const qsizetype slash = name.lastIndexOf('/');
    // x.pub gives ".", /x.pub gives "/" and a/x.pub gives "a". Without the middle case the root
    // folder would come out as an empty name.
    const QByteArray folderName = slash < 0    ? QByteArray(".")
                                  : slash == 0 ? QByteArray("/")
                                               : name.first(slash);
    // The part file goes beside the destination, so its folder must be reachable as text.
    const ReachablePath folder(folderName);
    if (folder.path().isEmpty()) {
        throw corvana::EFCreateError(QStringLiteral("Cannot create a temporary file in %1: %2")
                                         .arg(ArgumentText(folderName), SystemError(errno)));
    }
    corvana::PartFile part(folder.path(), 0666);
    WriteTo(part, bytes);
    // Commits under the bytes as given, so a name that is not valid text is still met exactly.
    part.CommitAsNative(name);
}
