#include "commands.h"

#include <QTextStream>

int RunFingerprintCommand(const QStringList& /*arguments*/)
{
    QTextStream(stderr) << "corvana-catalogue: 'fingerprint' is not available yet\n";
    return 2;
}
