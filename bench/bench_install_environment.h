#pragma once

// What the window needs to run Install offscreen in a bench driver: boxes answered Yes, no
// folder picker, the machine's services with the program file placed in the installation.
#include "platform/dialogs.h"
#include "platform/folder_picker.h"
#include "platform/linux_system_services.h"

#include <QStringList>

#include <optional>
#include <utility>

namespace corvana::bench {

// Answers Yes and counts every box.
class YesDialogs final : public Dialogs {
public:
    void showMessage(const QString& text) override { boxes << text; }
    DialogButton messageDlg(const QString& text, DialogType, DialogButtons) override {
        boxes << text;
        return DialogButton::Yes;
    }
    QStringList boxes;
};

class NoPicker final : public FolderPicker {
public:
    std::optional<QString> pickFolder(const QString&, const QString&) override { return {}; }
};

// The machine's services with the program file placed in the installation; starts nothing.
class BenchSystem final : public SystemServices {
public:
    BenchSystem(QString programFile, QString documents)
        : programFile_(std::move(programFile)), documents_(std::move(documents)) {}
    QString documentsFolder() const override { return documents_; }
    QString programFilePath() const override { return programFile_; }
    QString proxyText() const override { return {}; }
    bool isOnNetworkFileSystem(const QString& path) const override {
        return real_.isOnNetworkFileSystem(path);
    }
    int storageBusTypeOf(const QString& path) const override {
        return real_.storageBusTypeOf(path);
    }
    bool startProgram(const QString&, const QString&, const QString&, bool) override {
        return false;
    }
    int dialUpConnectionCount() const override { return 0; }
    bool routeExists(const QString&) const override { return false; }

private:
    LinuxSystemServices real_;
    QString programFile_;
    QString documents_;
};

}  // namespace corvana::bench
