#pragma once
// WorkspaceFile: the ".vmw" file that records every open group and
// panorama. Saving first has the projects with unsaved changes saved (a
// project only opened is not written again), then writes the
// groups and panoramas parts; opening queues one import request per group
// and hands the listed projects to the project loader. The main window's own
// steps come in as callbacks.
//
// Saving goes through a temporary file committed once the document is
// complete, so a failed write leaves the old workspace as it was. A
// workspace is untrusted input: the paths it lists only reach the import
// and project readers, which check them; nothing is written at them.
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <functional>

class GroupsManager;
class PanosManager;
class SettingsManager;

class WorkspaceFile
{
public:
    struct Steps
    {
        std::function<void()> saveAll;                          // saves the projects with unsaved changes
        std::function<void(const QStringList &)> openProjects;  // the main window's project loader
        std::function<void(const QString &)> showError;         // the main window's error display
    };

    WorkspaceFile(GroupsManager *groups, PanosManager *panos, SettingsManager *settings, Steps steps);

    // `name` ending in ".vmw": a last dot followed by word characters or
    // blanks is replaced, otherwise ".vmw" is appended.
    static QString WithSuffix(const QString &name);
    // The non-empty `attribute` values of the `tag` children of `parent`, in order.
    static QStringList ChildAttributes(const QDomElement &parent, const QString &tag, const QString &attribute);

    // The save action for a chosen name: the suffix rule, then Write; the
    // name is remembered as the last workspace path. False, with the error
    // shown, when the file could not be written; true, with the panoramas
    // left out shown, when some project was not written.
    bool Save(const QString &chosenName);
    // The open action: reads each path in turn and remembers it; the first
    // failure is shown and the paths after it are not opened.
    bool Open(const QStringList &paths);

    // Throw ZException: "Can't create file: %1" and the system's reason on
    // the next line; "Can't open file: %1" (with the parse error's line and
    // column when the file is no XML; with the attribute, its element, line
    // and value on the next line when a number is outside what it may hold,
    // before anything of the file is opened).
    // Write returns the project files of the open panoramas it left out,
    // which are not on the disk (Save shows them).
    QStringList Write(const QString &path);
    // What a save says of the panoramas Write left out.
    static QString LeftOutNotice(const QString &path, const QStringList &notWritten);
    void Read(const QString &path);

private:
    GroupsManager *groups;
    PanosManager *panos;
    SettingsManager *settings;
    Steps steps;
};
