#pragma once
// The file questions of the editor's project commands: a project path to
// save, export paths, projects to merge and reading them. Each is a
// replaceable function, so that the main window's own dialogs (and tests)
// can answer; an empty answer means the user cancelled.
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class PanoDef;
class QWidget;

struct EditorFileDialogs
{
    std::function<QString(const QString &proposed, QWidget *parent)> saveProjectFileName;
    std::function<QString(QWidget *parent)> exportPanotoolsFileName;
    std::function<QString(QWidget *parent)> exportPapywizardFileName;
    std::function<QStringList(QWidget *parent)> openProjectFileNames;
    // One definition (owned by the caller) per project that could be read.
    std::function<QVector<PanoDef *>(const QStringList &paths, QWidget *parent)> loadPanoDefs;

    // The dialogs in use (file dialogs by default).
    static EditorFileDialogs &current();
};
