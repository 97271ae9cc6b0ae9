/*
 * Supplies the default answers to the editor's file questions: the main window's dialogs and a
 * loader that turns project paths into panorama definitions. The set is built once and shared by
 * reference, so replacing a member changes it for later callers.
 */
#include "Vistamer2/editor/EditorFileDialogs.h"

#include "Vistamer2/views/FileDialogs.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "Zui/ZuiListMessage.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("UIPanoEditor", text); }

EditorFileDialogs defaults()
{
    EditorFileDialogs d;
    // The main window's dialogs: one name for each file type, the suffix
    // each type carries, and the places remembered for it.
    d.saveProjectFileName = &FileDialogs::GetSaveProjectFileName;
    d.exportPanotoolsFileName = &FileDialogs::GetExportPanotoolsFileName;
    d.exportPapywizardFileName = &FileDialogs::GetExportPapywizardFileName;
    d.openProjectFileNames = &FileDialogs::GetOpenProjectFileNames;
    // Paths are read one by one, and a failure doesn't stop the rest: with three paths and the
    // second unreadable, the result holds two definitions in path order, so its indexes need not
    // match those of the paths.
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
            // A success that leaves def null counts as refused, so the result never holds a null
            // pointer.
            if (factory.CreatePanoDef(&source, def) && def)
                out.append(def);
            else
                refused.append(path + QStringLiteral(": ") + factory.lastErrorMessage());
        }
        // One message lists the refused projects, a line each; without a parent nothing is shown
        // and the caller sees only a shorter result.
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
