// tools/package's options: a package carries the maker's key unless --unsigned asks for one
// without, whose help says what such a checker does not check. Only answers that come before
// any build are run here.
#include "support/process_run.h"

#include <gtest/gtest.h>

namespace corvana {
namespace {

using namespace Qt::StringLiterals;

constexpr auto Key = "RWRGP6slqG4azq0z29kLEpoMDnltJgkQVU8JfH4jMMURWuXR3WthlFh2"_L1;

TEST(PackageScript, MakesAPackageWithoutTheMakersKeyOnlyOnRequest) {
    const struct {
        QStringList arguments;
        int exitCode;
        const char* says;  // on standard output for 0, else on standard error
    } cases[] = {
        {{}, 2, "tools/package: no public key: set CORVANA_CATALOGUE_PUBLIC_KEY or give --key"},
        {{u"--unsigned"_s, u"--key"_s, Key}, 2, "--unsigned and a public key exclude each other"},
        {{u"--key"_s}, 2, "--key needs a value"},
        {{u"--signed"_s}, 2, "unknown argument --signed"},
        {{u"--help"_s},
         0,
         "such a checker reads any catalogue page the server sends, with no signed release "
         "manifest, no serial check and no expiry check"},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"CORVANA_CATALOGUE_PUBLIC_KEY"_s);
    for (const auto& c : cases) {
        const std::string shown = c.arguments.join(u' ').toStdString();
        const testing::ProcessRun run = testing::RunProcess(
            QString::fromUtf8(CORVANA_TOOLS_PACKAGE), c.arguments, {}, environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << ": " << run.errText().toStdString();
        // Its lines as one: the help's breaks are the script's to choose.
        const QString said = (c.exitCode == 0 ? run.outText() : run.errText()).simplified();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says)))
            << shown << ": " << said.toStdString();
    }
}

}  // namespace
}  // namespace corvana
