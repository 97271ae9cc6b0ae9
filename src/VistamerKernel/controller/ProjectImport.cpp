/*
 * Runs an import command to its end inside the call and passes both its error messages and a
 * thrown exception to the optional reporter.
 */
#include "VistamerKernel/controller/ProjectImport.h"

#include "VistamerKernel/kernel/CmdDef.h"
#include "VistamerKernel/managers/Cmd.h"
#include "ZTools/ZException.h"
#include "ZTools/ZMessageProvider.h"

void ExecuteImport(CmdDef &request, QList<GroupDef *> &groups, QList<PanoDef *> &panoramas,
                   ZMessageProvider *reporter)
{
    Cmd command(&request);
    // The handler refers to the local command. The direct connection runs it inside the emit,
    // while command still exists.
    if (reporter)
        QObject::connect(
            &command.connector, &ZMessageConnector::errorMessage, &command.connector,
            [reporter, &command](const QString &shown) { reporter->setError(command.lastErrorText(), shown); },
            Qt::DirectConnection);
    // The command's thread is never started: it runs here.
    try {
        command.Execute(groups, panoramas);
    } catch (...) {
        // Without a reporter the exception ends here, and the lists keep whatever was added before
        // it.
        if (reporter)
            reporter->setCaughtError(ZLOC("ProjectImport", 1));
    }
}
