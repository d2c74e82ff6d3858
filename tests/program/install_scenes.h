#pragma once

#include "support/catalogue_pages.h"
#include "support/scripted_dialogs.h"
#include "support/test_files.h"
#include "support/zip_fixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace corvana::testing {

// What either face's Install fixture adds to its Connect fixture Base (which gives
// programFolder, dialogs and serveCatalogue()): a catalogue of files and their archives.
template <typename Base>
class InstallScene : public Base {
protected:
    static FileLine line(const QString& name, const QString& archive, const QByteArray& fresh,
                         const QString& version = {}) {
        return FreshFileLine(name, archive, fresh, version);
    }
    // Serves a catalogue listing files, with a zip-table entry for each of their archives.
    void serve(const QList<FileLine>& files) { this->serveCatalogue(CatalogueOfFiles(files)); }
    // Writes an archive into the download folder.
    void archive(const QString& name, const std::vector<ZipMember>& members) {
        WriteZip(this->programFolder + name, members);
    }
    // The boxes shown after the confirmation, as "type: text" ("plain: text" for plain ones).
    QStringList boxesAfterConfirmation() const { return this->dialogs.described(1); }
};

// The scenes both faces' Install tests start from. Face is either face's Install fixture:
// it gives programFolder, docs(), serve(), archive() and line().

// An installation with an outdated main program, an outdated read-me and the user's own
// settings, and the two archives that bring their new copies.
template <typename Face>
class OutdatedSuiteTest : public Face {
protected:
    void SetUp() override {
        Face::SetUp();
        WriteFile(this->programFolder + "corvana6.exe", oldMain);
        QFile(this->programFolder + "corvana6.exe")
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteFile(this->docs() + "/readme.txt", "old readme\n");
        WriteFile(this->docs() + "/settings.ini", "[mine]\n");
        this->serve({Face::line("corvana6.exe", "main.zip", newMain),
                     Face::line("readme.txt", "docs.zip", newReadme),
                     Face::line("settings.ini", "Docs.ZIP", "[theirs]\n")});
        this->archive("main.zip", {{.name = "corvana6.exe", .data = newMain, .executable = true}});
        this->archive("docs.zip",
                      {{.name = "readme.txt", .data = newReadme, .method = ZipMethod::Stored},
                       {.name = "settings.ini", .data = "[theirs]\n"}});
    }

    // The one confirmation, for the two marked files, and no box after it; the new main
    // program (its mode kept) and read-me in place, the user's .ini kept, no part file left.
    void expectTwoFilesConfirmedAndInPlace() {
        const ScriptedDialogs& dialogs = this->dialogs;
        const QString& programFolder = this->programFolder;
        ASSERT_FALSE(dialogs.shown().isEmpty());
        const ScriptedDialogs::Shown& confirmation = dialogs.shown().front();
        EXPECT_EQ(confirmation.text, u"Install the 2 checked files?");
        EXPECT_EQ(confirmation.type, DialogType::Confirmation);
        EXPECT_EQ(confirmation.buttons, DialogButton::Yes | DialogButton::Cancel);
        EXPECT_EQ(this->boxesAfterConfirmation(), QStringList());

        EXPECT_EQ(ReadFile(programFolder + "corvana6.exe"), newMain);
        EXPECT_TRUE(QFileInfo(programFolder + "corvana6.exe").isExecutable()) << "its mode stays";
        EXPECT_EQ(ReadFile(this->docs() + "/readme.txt"), newReadme);
        EXPECT_EQ(ReadFile(this->docs() + "/settings.ini"), "[mine]\n") << "an existing .ini stays";
        EXPECT_EQ(QDir(programFolder).entryList({"*.part"}, QDir::Files | QDir::Hidden),
                  QStringList());
    }

    const QByteArray oldMain = "#!/bin/sh\necho 250\n";
    const QByteArray newMain = "#!/bin/sh\necho 252\n";
    const QByteArray newReadme = "Corvana Tools 6\nBuild 252\n";
};

// A documents folder with an outdated read-me and guide; every fault must leave them as
// they were.
template <typename Face>
class OldDocumentsTest : public Face {
protected:
    void SetUp() override {
        Face::SetUp();
        WriteFile(this->docs() + "/readme.txt", oldReadme);
        WriteFile(this->docs() + "/guide.txt", oldGuide);
    }

    void expectOldFilesKept() {
        EXPECT_EQ(ReadFile(this->docs() + "/readme.txt"), oldReadme);
        EXPECT_EQ(ReadFile(this->docs() + "/guide.txt"), oldGuide);
        EXPECT_EQ(QDir(this->docs()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"guide.txt", "readme.txt"}))
            << "no temporary file is left";
    }

    const QByteArray oldReadme = "old readme\n";
    const QByteArray oldGuide = "old guide\n";
    const QByteArray newReadme = "new readme, longer\n";
    const QByteArray newGuide = "new guide\n";
};

}  // namespace corvana::testing
