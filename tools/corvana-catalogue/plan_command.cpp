#include "commands.h"

#include <QTextStream>

int RunPlanCommand(const QStringList& /*arguments*/)
{
    QTextStream(stderr) << "corvana-catalogue: 'plan' is not available yet\n";
    return 2;
}
