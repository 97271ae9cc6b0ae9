#pragma once
// What panels ask of the main window they sit in: the folder browser, the
// open-project dialog, the report of an error, and the window itself as the
// parent of the dialogs they open over it. The main window implements it;
// AppServices::mainWindowRequests() gives it (null without a main window).
//
// Threads: GUI thread only.
class QString;
class QWidget;

class MainWindowRequests
{
public:
    virtual ~MainWindowRequests() = default;

    virtual void OnBrowseFolder() = 0;
    virtual void OnOpenPano() = 0;
    virtual void OnMessageError(const QString &message) = 0;
    virtual QWidget *asWidget() = 0;
};
