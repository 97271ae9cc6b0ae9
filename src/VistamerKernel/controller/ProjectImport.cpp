#include "VistamerKernel/controller/ProjectImport.h"

#include "VistamerKernel/kernel/CmdDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "ZTools/ZException.h"
#include "ZTools/ZMessageProvider.h"

void ExecuteImport(const CmdDef &request, QList<Group *> &, QList<PanoDef *> &panoramas, ZMessageProvider *reporter)
{
    for (const QString &project : request.projectFiles) {
        PanoDefFactory factory;
        try {
            QStringList stored, located;
            ReadProjectImages(project, stored, located);
            FactoryFromAppFile source(project, located, located != stored, 0);
            PanoDef *def = nullptr;
            if (factory.CreatePanoDef(&source, def) && def)
                panoramas.append(def);
            else if (reporter)
                reporter->setError(factory.lastErrorText());
        } catch (const ZException &e) {
            if (reporter)
                reporter->setError(QStringLiteral("%1\n%2").arg(e.message(), e.location()));
        }
    }
}
