#include "Vistamer2/editor/EditorFileDialogs.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("UIPanoEditor", text); }

EditorFileDialogs defaults()
{
    EditorFileDialogs d;
    d.saveProjectFileName = [](const QString &proposed, QWidget *parent) {
        return QFileDialog::getSaveFileName(parent, tr("Save project"), proposed, tr("Project (*.pano)"));
    };
    d.exportPanotoolsFileName = [](QWidget *parent) {
        return QFileDialog::getSaveFileName(parent, tr("Export to Panotools..."), QString(),
                                            tr("PTAssembler (*.ptp);;PTGui (*.pts);;Hugin (*.pto)"));
    };
    d.exportPapywizardFileName = [](QWidget *parent) {
        return QFileDialog::getSaveFileName(parent, tr("Export to Papywizard..."), QString(), tr("Papywizard (*.xml)"));
    };
    d.openProjectFileNames = [](QWidget *parent) {
        return QFileDialog::getOpenFileNames(parent, tr("Merge panoramas..."), QString(), tr("Project (*.pano)"));
    };
    d.loadPanoDefs = [](const QStringList &paths, QWidget *parent) {
        QVector<PanoDef *> out;
        QStringList refused;
        for (const QString &path : paths) {
            QStringList stored, located;
            QString error;
            ReadProjectImages(path, stored, located, &error);
            FactoryFromAppFile source(path, located, false, 0);
            PanoDefFactory factory;
            PanoDef *def = nullptr;
            if (factory.CreatePanoDef(&source, def) && def)
                out.append(def);
            else
                refused.append(path + QStringLiteral(": ") + factory.lastErrorText());
        }
        if (!refused.isEmpty() && parent)
            QMessageBox::warning(parent, tr("Merge panoramas..."), refused.join(QLatin1Char('\n')));
        return out;
    };
    return d;
}

} // namespace

EditorFileDialogs &EditorFileDialogs::current()
{
    static EditorFileDialogs dialogs = defaults();
    return dialogs;
}
