#include "Vistamer2/editor/EditorFileDialogs.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "Zui/ZuiListMessage.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("UIPanoEditor", text); }

EditorFileDialogs defaults()
{
    EditorFileDialogs d;
    d.saveProjectFileName = [](const QString &proposed, QWidget *parent) {
        return QFileDialog::getSaveFileName(parent, tr(QT_TRANSLATE_NOOP("UIPanoEditor", "Save project")), proposed,
                                            tr(QT_TRANSLATE_NOOP("UIPanoEditor", "Project (*.pano)")));
    };
    d.exportPanotoolsFileName = [](QWidget *parent) {
        return QFileDialog::getSaveFileName(
            parent, tr(QT_TRANSLATE_NOOP("UIPanoEditor", "Export to Panotools...")), QString(),
            tr(QT_TRANSLATE_NOOP("UIPanoEditor", "PTAssembler (*.ptp);;PTGui (*.pts);;Hugin (*.pto)")));
    };
    d.exportPapywizardFileName = [](QWidget *parent) {
        return QFileDialog::getSaveFileName(parent, tr(QT_TRANSLATE_NOOP("UIPanoEditor", "Export to Papywizard...")),
                                            QString(), tr(QT_TRANSLATE_NOOP("UIPanoEditor", "Papywizard (*.xml)")));
    };
    d.openProjectFileNames = [](QWidget *parent) {
        return QFileDialog::getOpenFileNames(parent, tr(QT_TRANSLATE_NOOP("UIPanoEditor", "Merge panoramas...")),
                                             QString(), tr(QT_TRANSLATE_NOOP("UIPanoEditor", "Project (*.pano)")));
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
            ZuiListMessage::show(parent, QMessageBox::Warning,
                                 tr(QT_TRANSLATE_NOOP("UIPanoEditor", "Merge panoramas...")),
                                 refused.join(QLatin1Char('\n')));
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
