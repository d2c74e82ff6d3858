#include "commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

int Usage() {
    QTextStream(stderr)
        << "usage: corvana-catalogue parse PAGE\n"
           "       corvana-catalogue fingerprint FILE...\n"
           "       corvana-catalogue plan PAGE --program DIR --documents DIR [--log]\n";
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        return Usage();
    }
    const QString command = arguments.takeFirst();
    if (command == u"parse") {
        return RunParseCommand(arguments);
    }
    if (command == u"fingerprint") {
        return RunFingerprintCommand(arguments);
    }
    if (command == u"plan") {
        return RunPlanCommand(arguments);
    }
    return Usage();
}
