#pragma once
// Small functions windows all over the program share: the title of every
// top-level window, the rich what's-this help of an action, the display form
// of a long path, and the message a second start hands the running program.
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

// Each argument between double quotes, nothing between them; an argument that
// is no key=value pair is made absolute against `startFolder` first, so the
// running program resolves nothing against its own folder.
QString forwardingMessage(const QStringList &arguments, const QString &startFolder);
// The arguments of such a message: split at double quotes, empty pieces dropped.
QStringList splitForwardingMessage(const QString &message);
// True for an argument of the form "key = value" (both sides trimmed).
bool isKeyValueArgument(const QString &argument, QString *key = nullptr, QString *value = nullptr);
