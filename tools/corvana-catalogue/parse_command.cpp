#include "commands.h"

#include <QTextStream>

int RunParseCommand(const QStringList& /*arguments*/)
{
    QTextStream(stderr) << "corvana-catalogue: 'parse' is not available yet\n";
    return 2;
}
