#pragma once
// UIPano: the card of one open panorama in the panorama list. It shows the
// project's file name, the panorama's summary, its latest preview and the
// progress of its controller, and offers what is done to the panorama as a
// whole: edit, render, save (five ways), export and close. Pictures dropped
// on the card join the panorama. While a preview runs, Render, Save and Close
// are locked; after each preview the card carries out the automatic render,
// save and close the panorama asks for.
//
// Threads: GUI thread only. The definition and the preview image are read
// under the controller's definition lock, which is never held over a dialog
// or a save.
#include <QFrame>
#include <QPointer>
#include <QStringList>

class CardCaption;
class Pano;
class QAction;
class QLabel;
class QTextEdit;
class QToolBar;
class QToolButton;
class UIPanoEditor;
class WProgressBar;

class UIPano : public QFrame
{
    Q_OBJECT
public:
    explicit UIPano(QWidget *parent = nullptr);
    // Deletes the editor window, then hands the controller back to the
    // panorama manager, which deletes it.
    ~UIPano() override;

    void SetPano(Pano *pano);
    Pano *pano() const;
    // The controller's thread runs or a preview is running (Close locked).
    bool IsBusy() const;
    // The panorama differs from its project file, or has none.
    bool IsModified() const;
    // Ends a running preview (its results dropped) and joins the
    // controller's thread, then unlocks the card; true once idle.
    bool WaitUntilIdle();

    UIPanoEditor *editor() const;
    int runningPreviews() const { return m_previewCount; }

    // At least 300 x 260, and as high as the whole summary needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(300, 260); }

    // The summary's HTML for a view of device pixel ratio `ratio`: at 2 its
    // icons are the double-resolution "@2x.png" pictures.
    static QString SummaryHtml(QString html, qreal ratio);
    // The pictures a drop of `paths` adds: existing regular picture files,
    // sorted (case-sensitive).
    static QStringList DroppedPictures(const QStringList &paths);

    // The render of this card as with `modifiers` held: Ctrl queues it at
    // once, otherwise the render dialog asks for its settings.
    void Render(Qt::KeyboardModifiers modifiers);

public slots:
    void OnClose();
    void OnRender();
    void ShowUIPanoEditor();
    // Each answers true when a file was chosen and written (or a dialog was
    // run), false when the user cancelled or the write failed (the reason is
    // shown).
    bool OnSave();
    bool SaveOnClose();
    bool OnSaveAs();
    bool OnSaveOldAs();
    bool OnExtSaveAs();
    bool OnSaveAsTemplate();
    bool OnPTSaveAs();
    bool OnSaveAsPapywizard();

protected slots:
    void OnPanoUpdated();
    void OnWindowTitleChanged();
    void OnPreviewRenderStart();
    void OnPreviewRenderDone();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void refreshPreview();
    void setLocked(bool locked);
    // Asks for a project path (the generated one proposed); empty: cancelled.
    QString askProjectPath();
    // Writes the project; a failure is shown and answers false.
    bool write(const QString &path, bool legacyFormat);
    bool writeReported(bool ok);
    void runAutomaticActions();
    void reportError(const QString &text);

    QPointer<Pano> m_pano;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_preview = nullptr;
    QPointer<UIPanoEditor> m_editor;
    QToolButton *m_closeButton = nullptr;
    QTextEdit *m_summary = nullptr;
    CardCaption *m_title = nullptr;
    QString m_summaryHtml; // the text the summary view shows

    QAction *m_actEdit = nullptr;
    QAction *m_actRender = nullptr;
    QAction *m_actSave = nullptr;
    QAction *m_actSaveToolbar = nullptr;
    QAction *m_actSaveAs = nullptr;
    QAction *m_actSaveOldAs = nullptr;
    QAction *m_actExtSaveAs = nullptr;
    QAction *m_actSaveAsTemplate = nullptr;
    QAction *m_actPTSaveAs = nullptr;
    QAction *m_actPapywizard = nullptr;
    QAction *m_actClose = nullptr;

    WProgressBar *m_progress = nullptr;
    int m_previewCount = 0;
};
