#pragma once

#include "support/fake_system_services.h"
#include "support/scripted_dialogs.h"
#include "support/temporary_folder.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace corvana::testing {

// An installation for either face: a program folder holding the program file and a documents
// folder, in a temporary folder, with the doubles of the boxes and the system over them.
class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        programFolder = root.filePath(QStringLiteral("prog")) + u'/';
        documents = root.filePath(QStringLiteral("Documents"));
        ASSERT_TRUE(QDir().mkpath(programFolder));
        QFile program(programFolder + QStringLiteral("Corvana_version_check6"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        system.programFile = program.fileName();
        system.documents = documents;
    }

    // The suite's documents folder, without trailing "/".
    QString docs() const { return documents + QStringLiteral("/corvan6"); }

    TemporaryFolder root;
    QString programFolder;  // with trailing "/"
    QString documents;
    ScriptedDialogs dialogs;
    FakeSystemServices system;
};

}  // namespace corvana::testing
