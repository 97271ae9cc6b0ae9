#pragma once
// The program's only open and save dialogs: projects, exports, batches,
// pictures and workspaces. Each starts at the place last used for its kind
// (the default folder while none is stored or it is gone) and remembers
// where the answer lies in the application's settings; an empty answer
// means cancelled.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

class QWidget;

class FileDialogs
{
    Q_DECLARE_TR_FUNCTIONS(VistamerQT)
public:
    static QString GetSaveProjectFileName(const QString &proposed, QWidget *parent);
    static QStringList GetOpenProjectFileNames(QWidget *parent);
    static QString GetExportPanotoolsFileName(QWidget *parent);
    static QString GetExportPapywizardFileName(QWidget *parent);
    static QString GetOpenBatchFileName(QWidget *parent);
    static QString GetSaveBatchFileName(const QString &proposed, QWidget *parent);
    static QStringList GetOpenPictureFileNames(QWidget *parent);
    static QString GetSaveWorkspaceFileName(const QString &proposed, QWidget *parent);
    static QString GetOpenWorkspaceFileName(QWidget *parent);

    // While it lives, a project never saved is offered in `folder` (the
    // workspace being saved keeps its projects beside it) rather than in
    // the last project's folder or the folder its templates name.
    class UnsavedProjectsIn
    {
    public:
        explicit UnsavedProjectsIn(const QString &folder);
        ~UnsavedProjectsIn();
        UnsavedProjectsIn(const UnsavedProjectsIn &) = delete;
        UnsavedProjectsIn &operator=(const UnsavedProjectsIn &) = delete;

    private:
        QString m_previous;
    };

private:
    static QString s_unsavedProjectsFolder;
};

// The path with its last extension replaced by `suffix`, or `suffix` added
// when it has none; a dot inside a folder name is no extension.
QString ForceFileSuffix(const QString &path, const QString &suffix);
// The suffixes a file-dialog filter names, lower case, in order ("*" for "*.*").
QStringList FilterSuffixes(const QString &filter);
