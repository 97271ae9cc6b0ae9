#pragma once
// Base of the program's own dialogs and tool windows: a checkable show/hide
// action that carries the window title and icon and follows the dialog's
// explicit visibility, closing together with the parent, and the geometry
// store used by the derived dialogs ("<Class>/Rect").
#include <QDialog>
#include <QRect>

class QAction;

class WDialog : public QDialog
{
    Q_OBJECT
public:
    explicit WDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WDialog() override;

    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

    // Stores / restores `w`'s saveGeometry bytes under `key`. Restoring with
    // nothing stored and no default applies `fallback` when it is valid.
    static void SaveGeometry(QWidget *w, const QString &key);
    static void RestoreGeometry(QWidget *w, const QString &key, const QRect &fallback = QRect());

    QAction *m_showHideAction;
    bool m_wasShown = false;

protected slots:
    void OnShowHide(bool b);
};
