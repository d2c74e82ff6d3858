#include "local_installation/user_and_system_utils.h"

#include "core/errors.h"
#include "core/paths.h"
#include "local_installation/Drive_Utils.h"
#include "platform/build_settings.h"
#include "platform/file_system.h"
#include "platform/system_services.h"
#include "text/ini_file.h"

#include <QFile>

namespace corvana {

using namespace Qt::StringLiterals;

QString MyDocumentsFolder(const SystemServices& system) {
    const QString folder = system.documentsFolder();
    if (folder.isEmpty()) {
        throw Exception(u"Couldn't find My Documents folder location."_s);
    }
    return WithoutTrailingDelimiter(folder);
}

QString DefaultDocsFolder(const SystemServices& system) {
    return WithTrailingDelimiter(MyDocumentsFolder(system)) + "corvan"_L1 +
           QString::number(SuiteMajorVersion);
}

QString ProgramFolder(const SystemServices& system) {
    const QString program = system.programFilePath();
    // Cuts after the last slash: "/opt/app/prog" gives "/opt/app/".
    return WithTrailingDelimiter(program.left(program.lastIndexOf(u'/') + 1));
}

QString SettingsFilePath(const SystemServices& system) {
    if (RunningFromUSBDrive(system)) {
        return ProgramFolder(system) + SettingsFileName;
    }
    return WithTrailingDelimiter(DefaultDocsFolder(system)) + SettingsFileName;
}

QString ReadSettingsFolder(const SystemServices& system) {
    // A link, FIFO, device or socket there reads as no settings file: nothing can block here.
    const fs::RecordFile file =
        fs::ReadRecordFile(QFile::encodeName(SettingsFilePath(system)), IniFile::MaxBytes);
    if (!file.read() && file.state != fs::RecordFile::State::TooLarge) {
        return {};
    }
    const QString value =
        IniFile::FromBytes(file.bytes).ReadString(u"Settings"_s, u"folder"_s, QString());
    if (value == "self"_L1) {
        return ProgramFolder(system);
    }
    return value;
}

}  // namespace corvana
