#pragma once
// Small functions windows all over the program share: the title of every
// top-level window, the rich what's-this help of an action, the help dialog,
// the picture viewer window and the display form of a long path.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAction;
class ImageDef;
class UIViewer;
class QWidget;
class QMainWindow;

// "Vistamer Oxel", " 64bits" when asked, then " 4.4.1" unless `noVersion`;
// with `removeVersionTitle` ("general/RemoveVersionTitle") the product title alone.
QString windowTitle(bool noVersion, bool mark64, bool removeVersionTitle);
// The same with "general/RemoveVersionTitle" of the application's settings
// (false, and registered as the default, when unset or without settings).
QString windowTitle(bool noVersion, bool mark64);

// The what's-this table of an action (icon, bold title and shortcut, text, an
// optional "learn more..." link); set on the action when one is given. An
// empty title takes the action's tool tip.
QString buildWhatsThis(QAction *action, const QString &text, const QString &iconPath, const QString &helpUrl,
                       const QString &title);

// The help dialog, modal, with the documentation of the interface language
// (French or English); `page` does not change what it shows. The addresses
// are settings ("help/..."), with the maker's pages as defaults.
void showHelpDialog(const QString &page, QMainWindow *parent);
// Opens the stand-alone picture viewer over `pictures` (`current` first shown,
// the list's first when null) as its own window that deletes itself when
// closed; nothing opens when the viewer refuses the list. The viewer, or null.
UIViewer *showImageViewer(const QList<QPointer<ImageDef>> &pictures, ImageDef *current, QWidget *parent);

// A display form of a path: the first component, "..." for what does not fit
// in `maxLength`, the last component always kept. An absolute path keeps its
// leading "/".
QString elidePath(const QString &path, int maxLength);
