/*
 * Builds the card of one panorama and turns the user's actions and the controller's signals into
 * reads, saves, exports and renders. SetPano ties the card to its controller. From then on updates
 * refresh title, summary and preview, while preview starts and ends drive a counter that locks and
 * unlocks the buttons. The saves that take a path from the card go through write and
 * writeReported, so that failures are shown and the title's mark is renewed in one place. Values
 * needed from the definition are mostly copied out in a short locked block, and dialogs or slow
 * work follow once the block has ended. Closing the card deletes it, and its destructor gives the
 * controller back to the manager.
 */
#include "Vistamer2/panos/UIPano.h"
#include "Vistamer2/views/CardCaption.h"
#include "Vistamer2/views/FileDialogs.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/views/MainWindowRequests.h"
#include "Vistamer2/views/OldFormatQuestion.h"
#include "Vistamer2/editor/UIExtSaveAsSettings.h"
#include "Vistamer2/editor/UIPanoEditor.h"
#include "Vistamer2/editor/UISaveAsTemplate.h"
#include "Vistamer2/groups/GroupSTDModel.h"
#include "Vistamer2/views/GroupsLayout.h"
#include "Vistamer2/render/PanoRenderLink.h"
#include "Vistamer2/render/UIRender_2.h"
#include "Vistamer2/views/WProgressBar.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "Zui/Zui.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gives one entry for each URL, in the order of the drag. A URL that is not a local file turns
// into an empty string and still takes its place in the list, so callers have to test the entries
// before they use them as paths.
QStringList localFiles(const QMimeData *data)
{
    QStringList out;
    for (const QUrl &url : data->urls())
        out << url.toLocalFile();
    return out;
}

bool hasRecords(const QMimeData *data) { return data->hasFormat(QString::fromLatin1(kFullFilenamesMime)); }

} // namespace

UIPano::UIPano(QWidget *parent) : QFrame(parent)
{
    // Each action is a child of the card and goes with it. The last argument is the state before
    // the first preview: Render, the toolbar's Save and Close begin disabled, the same three that
    // setLocked switches, so a new card counts as busy until something unlocks it.
    auto make = [this](const QString &text, const char *icon, const QString &tip, bool enabled) {
        auto *a = new QAction(this);
        a->setText(text);
        a->setIcon(QIcon(ZuiLoadPixmap(QString::fromLatin1(icon))));
        a->setToolTip(tip);
        a->setStatusTip(tip);
        a->setEnabled(enabled);
        return a;
    };
    m_actEdit = make(tr("Edit..."), "UI:pano_edit.png", tr("Edit panorama"), true);
    m_actRender = make(tr("Render..."), "UI:render.png", tr("Render panorama"), false);
    m_actSave = make(tr("Save"), "UI:pano_save.png", tr("Save project"), true);
    // A second Save action is needed because this one carries the save menu and m_actSave is an
    // entry of that menu; one action for both would make the menu contain its own opener. Both run
    // OnSave.
    m_actSaveToolbar = make(tr("Save"), "UI:pano_save.png", tr("Save project"), false);
    m_actSaveAs = make(tr("Save as..."), "UI:pano_save.png", tr("Save project as"), true);
    m_actSaveOldAs = make(tr("Save in old format as..."), "UI:pano_save.png", tr("Save project in old format as"), true);
    m_actExtSaveAs = make(tr("Extended save as..."), "UI:pano_save.png", tr("Save project and pictures"), true);
    m_actSaveAsTemplate = make(tr("Save as Template ..."), "UI:pano_save.png", tr("Save project as a template"), true);
    m_actPTSaveAs = make(tr("Export to Panotools..."), "UI:pano_save_pt.png", tr("Export to Panotools"), true);
    m_actPapywizard = make(tr("Export to Papywizard..."), "UI:pano_save.png", tr("Export to a Papywizard XML"), true);
    m_actClose = make(tr("Close"), "UI:close_bar.png", tr("Close"), false);

    connect(m_actEdit, &QAction::triggered, this, &UIPano::ShowUIPanoEditor);
    connect(m_actRender, &QAction::triggered, this, &UIPano::OnRender);
    connect(m_actSave, &QAction::triggered, this, &UIPano::OnSave);
    connect(m_actSaveToolbar, &QAction::triggered, this, &UIPano::OnSave);
    connect(m_actSaveAs, &QAction::triggered, this, &UIPano::OnSaveAs);
    connect(m_actSaveOldAs, &QAction::triggered, this, &UIPano::OnSaveOldAs);
    connect(m_actExtSaveAs, &QAction::triggered, this, &UIPano::OnExtSaveAs);
    connect(m_actSaveAsTemplate, &QAction::triggered, this, &UIPano::OnSaveAsTemplate);
    connect(m_actPTSaveAs, &QAction::triggered, this, &UIPano::OnPTSaveAs);
    connect(m_actPapywizard, &QAction::triggered, this, &UIPano::OnSaveAsPapywizard);
    connect(m_actClose, &QAction::triggered, this, &UIPano::OnClose);

    auto *saveMenu = new QMenu(this);
    for (QAction *a : {m_actSave, m_actSaveAs, m_actExtSaveAs, m_actSaveOldAs, m_actSaveAsTemplate, m_actPTSaveAs,
                       m_actPapywizard})
        saveMenu->addAction(a);
    m_actSaveToolbar->setMenu(saveMenu);

    m_toolBar = new QToolBar(tr("Pano toolbar"), this);
    m_toolBar->setObjectName(QStringLiteral("UIPano_ToolBar"));
    m_toolBar->setIconSize(QSize(24, 24));
    // The title gives way to the buttons, never the other way round.
    m_toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_toolBar->addAction(m_actEdit);
    m_toolBar->addAction(m_actRender);
    m_toolBar->addAction(m_actSaveToolbar);
    // widgetForAction finds the button only after addAction has put the action into the toolbar,
    // so this has to follow the calls above.
    if (auto *editButton = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_actEdit)))
        editButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    buildWhatsThis(m_actEdit,
                   tr("Opens the editor window. The editor helps you, for example, to tweak the geometry and colors of "
                      "a panorama, helps you to adjust control points, and crop the completed image."),
                   QStringLiteral("UI:pano_edit.png"), QString(), m_actEdit->toolTip());
    buildWhatsThis(m_actRender, tr("Opens the rendering dialog box, to produce the final panorama."),
                   QStringLiteral("UI:render.png"), QString(), m_actRender->toolTip());
    buildWhatsThis(m_actSaveToolbar, tr("Save an Vistamer project file (*.pano)"), QStringLiteral("UI:pano_save.png"),
                   QString(), m_actSaveToolbar->toolTip());

    // OnClose ends in close(), and this attribute turns that into the deletion of the card, which
    // in turn releases the controller. Without it a closed card would only be hidden and would
    // keep its panorama.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setAcceptDrops(true);

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("m_lbPreview"));
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setBackgroundRole(QPalette::Base);
    m_preview->setAutoFillBackground(true);
    m_preview->setFrameShape(QFrame::StyledPanel);
    // The label gets no subclass of its own: its double-clicks and resizes are seen in
    // eventFilter.
    m_preview->installEventFilter(this);
    // The preview is scaled to the label, so its pixmap must not set the
    // label's minimum: a wide preview would keep the card wider than its list.
    m_preview->setMinimumSize(1, 1);

    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("m_tbClose"));
    m_closeButton->setDefaultAction(m_actClose);

    m_summary = new QTextEdit(this);
    m_summary->setObjectName(QStringLiteral("m_teSummary"));
    m_summary->setReadOnly(true);
    m_summary->setTextInteractionFlags(Qt::NoTextInteraction);
    m_summary->setFont(QFont(QStringLiteral("Arial"), 8));
    m_summary->setLineWrapMode(QTextEdit::NoWrap);
    m_summary->setFixedWidth(150);
    // A text view shows a text cursor over its viewport, which would suggest a selection that the
    // flags above rule out.
    m_summary->viewport()->unsetCursor();

    m_title = new CardCaption(this);
    m_title->setObjectName(QStringLiteral("m_lbTitle"));

    // The bar is a child of the card but is added to no layout on purpose. It lies over the bottom
    // edge and is placed by resizeEvent, so showing or hiding it does not move the summary or the
    // preview.
    m_progress = new WProgressBar(this);
    m_progress->setObjectName(QStringLiteral("m_progressBar"));
    m_progress->hide();
    m_progress->setMaximumHeight(16);
    m_progress->setFont(QFont(QStringLiteral("Arial"), 8));

    // The frame around the button lets it stay at the top of the row when the toolbar or the title
    // makes that row taller than the button.
    auto *closeFrame = new QFrame(this);
    auto *closeLayout = new QVBoxLayout(closeFrame);
    closeLayout->setSpacing(0);
    closeLayout->setContentsMargins(0, 0, 0, 0);
    closeLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    closeLayout->addWidget(m_closeButton);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_toolBar);
    top->addWidget(m_title);
    top->addWidget(closeFrame);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(m_summary);
    bottom->addWidget(m_preview);
    auto *card = new QVBoxLayout(this);
    card->setSpacing(0);
    card->setContentsMargins(0, 0, 0, 0);
    card->addLayout(top);
    card->addLayout(bottom);
}

// The editor is made without a parent, so Qt's ownership does not delete it with the card. It
// works on the same controller and therefore has to go before RemovePano. Both pointers are
// guarded: an editor or controller that is already gone reads as null and is passed over.
UIPano::~UIPano()
{
    delete m_editor.data();
    if (PanosManager *panos = AppServices::panosManager())
        if (Pano *pano = m_pano.data())
            panos->RemovePano(pano);
}

// Meant to be called once for each card: the connections are added to whatever is there, and none
// of an earlier controller are taken away. With null the card stays unbound, and the methods that
// need a controller return early.
void UIPano::SetPano(Pano *pano)
{
    m_pano = pano;
    if (!pano)
        return;
    connect(pano, &Pano::Updated, this, &UIPano::OnPanoUpdated);
    connect(pano, &Pano::PreviewRenderStart, this, &UIPano::OnPreviewRenderStart);
    connect(pano, &Pano::PreviewRenderDone, this, &UIPano::OnPreviewRenderDone);
    // These four are connected by their signatures as text, so a changed parameter list in a
    // signal or slot still compiles and shows up only as a warning at run time and a bar that no
    // longer moves.
    connect(pano, SIGNAL(ProgressOpen(QString, QString)), m_progress, SLOT(OnOpen(QString, QString)));
    connect(pano, SIGNAL(ProgressClose()), m_progress, SLOT(OnClose()));
    connect(pano, SIGNAL(ProgressNextStage(int, int, QString)), m_progress, SLOT(OnNextStage(int, int, QString)));
    connect(pano, SIGNAL(ProgressStep()), m_progress, SLOT(OnStep()));
}

QSize UIPano::sizeHint() const { return QSize(300, summaryCardHeight(this, m_summary, 260)); }

Pano *UIPano::pano() const { return m_pano.data(); }
UIPanoEditor *UIPano::editor() const { return m_editor.data(); }

// The state of the Close action serves as the lock flag, so whatever enables or disables
// m_actClose also changes which cards the commands for all panoramas pass over.
bool UIPano::IsBusy() const
{
    const Pano *pano = m_pano.data();
    return (pano && pano->isRunning()) || !m_actClose->isEnabled();
}

// Wider than the dirty flag alone: a new panorama that was never written counts as modified even
// when dirty is false. OnClose looks at dirty only and closes such a panorama without a question.
bool UIPano::IsModified() const
{
    Pano *pano = m_pano.data();
    if (!pano)
        return false;
    PanoDef *def = nullptr;
    PanoLocker lock(pano, &def);
    return def->dirty || def->projectFile.isEmpty();
}

// The order matters: the calculation is told to end first, since wait() blocks the calling thread
// until the controller's thread has finished. The counter is then set to 0 by hand. A preview end
// delivered later takes it to -1, which OnPreviewRenderDone brings back to 0.
bool UIPano::WaitUntilIdle()
{
    Pano *pano = m_pano.data();
    if (!pano)
        return true;
    // Closing does not wait for a whole calculation: the running one ends at
    // its next check, its results dropped, and its thread is joined.
    if (pano->isRunning()) {
        pano->EndCalculation();
        pano->wait();
    }
    m_previewCount = 0;
    setLocked(false);
    return true;
}

// ---- title, summary, preview ----

QString UIPano::SummaryHtml(QString html, qreal ratio)
{
    if (ratio == 2.0)
        html.replace(QLatin1String(".png"), QLatin1String("@2x.png"));
    return html;
}

// Called directly after saves as well as from OnPanoUpdated, because the star follows the dirty
// flag and a save can change that flag while the controller's signals are blocked. The inner block
// ends the lock before the caption is touched.
void UIPano::OnWindowTitleChanged()
{
    Pano *pano = m_pano.data();
    if (!pano)
        return;
    QString title;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano, &def);
        title = def->GetProjectFilename();
        if (def->dirty)
            title += QStringLiteral(" *");
    }
    m_title->setCaption(title);
}

void UIPano::OnPanoUpdated()
{
    Pano *pano = m_pano.data();
    if (!pano)
        return;
    OnWindowTitleChanged();
    QString html;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano, &def);
        html = def->GetInfoHtml();
    }
    // Laying out the summary costs more than the rest of a refresh: it is
    // set again only when its text changed.
    html = SummaryHtml(html, m_summary->devicePixelRatioF());
    if (html != m_summaryHtml) {
        m_summaryHtml = html;
        m_summary->setHtml(html);
        updateGeometry(); // the card's height follows its summary
    }
    refreshPreview();
}

// The lock is held just long enough to copy the QImage, which shares its pixels and is cheap;
// scaling happens afterwards, so the controller is not held up. With no image yet the label keeps
// what it shows. The ratio of the sides is kept: an image of 2000 x 1000 in a label of 400 x 300
// is drawn at 400 x 200. Each resize starts again from the full image, so repeated resizing does
// not add up losses.
void UIPano::refreshPreview()
{
    Pano *pano = m_pano.data();
    if (!pano)
        return;
    QImage image;
    {
        PanoLocker lock(pano);
        image = pano->previewImage;
    }
    if (image.isNull())
        return;
    m_preview->setPixmap(QPixmap::fromImage(
        image.scaled(m_preview->width(), m_preview->height(), Qt::KeepAspectRatio, Qt::FastTransformation)));
}

// ---- preview runs and automatic actions ----

void UIPano::setLocked(bool locked)
{
    for (QAction *a : {m_actRender, m_actSaveToolbar, m_actClose})
        a->setEnabled(!locked);
}

void UIPano::OnPreviewRenderStart()
{
    show();
    // Previews can overlap, hence a counter and not a flag: after two starts the first end leaves
    // 1 and the card stays locked, and the second end leaves 0 and unlocks it.
    ++m_previewCount;
    setLocked(true);
}

void UIPano::OnPreviewRenderDone()
{
    if (--m_previewCount <= 0) {
        m_previewCount = 0;
        setLocked(false);
    }
    // Runs after each preview end, even if another preview is still counted.
    runAutomaticActions();
}

// Works in two steps. Under the lock it starts the render, clears the render and save requests and
// notes what is left to do in local variables; after the lock it writes, reports and closes, which
// may open dialogs. Clearing the bits keeps the next preview from rendering or saving again. The
// close bit is only read here.
void UIPano::runAutomaticActions()
{
    Pano *pano = m_pano.data();
    if (!pano)
        return;
    QString savePath;
    bool save = false, close = false, clash = false;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano, &def);
        if (def->autoFlags & PanoDatas::AutoRender) {
            def->GetRenderFileType(); // settles a Photoshop output to "psd" or "psb"
            if (RendersManager *renders = AppServices::rendersManager())
                renders->Render(def);
            def->autoFlags &= ~uint32_t(PanoDatas::AutoRender);
        }
        if (def->autoFlags & PanoDatas::AutoSave) {
            savePath = def->GetProjectFullFilename();
            def->autoFlags &= ~uint32_t(PanoDatas::AutoSave);
            save = true;
            // Never over a file that is not this panorama's own project (the
            // project is written with the ".pano" ending).
            QString target = savePath;
            if (!target.endsWith(QLatin1String(".pano")))
                target += QLatin1String(".pano");
            // With a path of "D:/p/trip" the target is "D:/p/trip.pano". If that file exists and
            // the project was loaded from it, the two names are equal and the save goes ahead; if
            // the project has another file or none, it is a clash. The names are compared as text,
            // so case and separators count.
            clash = target != def->projectFile && QFileInfo::exists(target);
        }
        close = def->autoFlags & PanoDatas::AutoClose;
    }
    if (save) {
        if (clash) {
            reportError(tr("%1 already exists: the panorama was not saved over it.").arg(savePath));
            close = false; // the panorama stays modified, and open
        } else if (!write(savePath, false)) {
            close = false;
        } else {
            // Has to come before OnClose below, which would otherwise find the panorama dirty and
            // ask about changes that were just written.
            pano->SetDirty(false);
        }
    }
    if (close)
        OnClose();
}

// ---- saving and exports ----

void UIPano::reportError(const QString &text)
{
    if (MainWindowRequests *window = AppServices::mainWindowRequests())
        window->OnMessageError(text);
    else
        QMessageBox::critical(this, tr("Error"), text, QMessageBox::Ok);
}

// Passes the result through, so callers can return it directly. The title is renewed after a
// failure too, since it has to show the state the attempt left behind.
bool UIPano::writeReported(bool ok)
{
    if (!ok)
        if (Pano *pano = m_pano.data())
            reportError(pano->lastErrorMessage());
    OnWindowTitleChanged();
    return ok;
}

bool UIPano::write(const QString &path, bool legacyFormat)
{
    Pano *pano = m_pano.data();
    return pano && writeReported(pano->SaveAs(path, legacyFormat));
}

// An empty result stands for a cancelled dialog as well as for a card without controller or main
// window, so callers treat all of these as nothing to do and show no error. The proposed name is
// read before the dialog opens, which keeps the lock away from it.
QString UIPano::askProjectPath()
{
    Pano *pano = m_pano.data();
    VistamerQT *window = AppServices::mainWindow();
    if (!pano || !window)
        return QString();
    QString proposed;
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano, &def);
        proposed = def->GetProjectFullFilename();
    }
    return FileDialogs::GetSaveProjectFileName(proposed, this);
}

bool UIPano::OnSave()
{
    Pano *pano = m_pano.data();
    if (!pano)
        return false;
    // The controller decides whether a name is needed; the callback gives it the dialog for that
    // case. NoName returns false in silence, since the user simply chose no file. Any other
    // outcome but Saved is shown as an error by writeReported.
    const Pano::SaveOutcome outcome = pano->SaveInPlaceOrAs([this] { return askProjectPath(); });
    return outcome != Pano::SaveOutcome::NoName && writeReported(outcome == Pano::SaveOutcome::Saved);
}

bool UIPano::SaveOnClose()
{
    Pano *pano = m_pano.data();
    if (!pano)
        return false;
    // With its signals blocked, the controller cannot start a refresh or a preview reaction on a
    // card that is about to go. The former state is put back, not simply false, so a block set by
    // a caller survives. The title still changes, as writeReported calls it directly.
    const bool blocked = pano->blockSignals(true);
    const bool saved = OnSave();
    pano->blockSignals(blocked);
    return saved;
}

bool UIPano::OnSaveAs()
{
    const QString path = askProjectPath();
    return !path.isEmpty() && write(path, false);
}

bool UIPano::OnSaveOldAs()
{
    // The question comes first, so that no file name is asked for when the user turns the old
    // format down.
    if (!confirmOldFormatSave(this, m_pano.data()))
        return false;
    const QString path = askProjectPath();
    return !path.isEmpty() && write(path, true);
}

bool UIPano::OnExtSaveAs()
{
    // The project path first, then the save-project-and-images dialog with it.
    Pano *pano = m_pano.data();
    const QString path = pano ? askProjectPath() : QString();
    if (path.isEmpty())
        return false;
    UIExtSaveAsSettings dialog(pano, path, this);
    dialog.exec();
    // True means that the dialog ran, not that anything was written; how the dialog ended is not
    // looked at.
    return true;
}

bool UIPano::OnSaveAsTemplate()
{
    if (Pano *pano = m_pano.data()) {
        auto *dialog = new UISaveAsTemplate(pano, this);
        dialog->exec();
        delete dialog;
    }
    return true;
}

bool UIPano::OnPTSaveAs()
{
    Pano *pano = m_pano.data();
    VistamerQT *window = AppServices::mainWindow();
    if (!pano || !window)
        return false;
    const QString path = FileDialogs::GetExportPanotoolsFileName(this);
    if (path.isEmpty())
        return false;
    if (!pano->ExportPanoTools(path))
        reportError(pano->lastErrorMessage());
    return true;
}

bool UIPano::OnSaveAsPapywizard()
{
    Pano *pano = m_pano.data();
    VistamerQT *window = AppServices::mainWindow();
    if (!pano || !window)
        return true;
    const QString path = FileDialogs::GetExportPapywizardFileName(this);
    if (!path.isEmpty() && !pano->ExportPapywizard(path))
        reportError(pano->lastErrorMessage());
    return true;
}

// ---- render, editor, close ----

void UIPano::OnRender() { Render(QGuiApplication::keyboardModifiers()); }

// The modifiers are an argument so that the command for all panoramas can pass the keys it read at
// the start, when they may have been released since.
void UIPano::Render(Qt::KeyboardModifiers modifiers)
{
    Pano *pano = m_pano.data();
    if (!pano)
        return;
    MainWindowRequests *window = AppServices::mainWindowRequests();
    UIRender_2::RenderFromCard(window ? window->asWidget() : nullptr, pano, modifiers);
}

void UIPano::ShowUIPanoEditor()
{
    Pano *pano = m_pano.data();
    if (!pano)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    UIPanoEditor *editor = m_editor.data();
    if (!editor) {
        // Made on first use and without a parent, which gives a window of its own. A later call
        // finds it through m_editor and only brings it to the front; if it has been deleted
        // meanwhile, the guarded pointer is null and a new one is made.
        editor = new UIPanoEditor(pano, nullptr, Qt::WindowFlags());
        m_editor = editor;
        // An editor opened in the middle of a calculation has missed the progress signals sent so
        // far, so its bar takes over the state of the card's bar.
        if (WProgressBar *bar = editor->progressBar())
            bar->CopyState(m_progress);
    }
    editor->show();
    editor->raise();
    QApplication::restoreOverrideCursor();
}

// Name and flag are copied under the lock, and the question is asked after it. Cancel keeps the
// card, and so does Yes when the save fails or no file is chosen; No goes on to close() and drops
// the changes.
void UIPano::OnClose()
{
    Pano *pano = m_pano.data();
    if (pano) {
        bool modified = false;
        QString name;
        {
            PanoDef *def = nullptr;
            PanoLocker lock(pano, &def);
            modified = def->dirty;
            name = def->GetProjectFilename();
        }
        if (modified) {
            QMessageBox box(QMessageBox::Warning, tr("Warning"),
                            tr("Do you want to save changes to %0 ?").replace(QLatin1String("%0"), name),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::Cancel);
            const int answer = box.exec();
            if (answer == QMessageBox::Cancel)
                return;
            if (answer == QMessageBox::Yes && !SaveOnClose())
                return;
        }
    }
    close();
}

// ---- events ----

bool UIPano::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_preview) {
        if (event->type() == QEvent::MouseButtonDblClick
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            ShowUIPanoEditor();
        else if (event->type() == QEvent::Resize)
            refreshPreview();
    }
    // The base class gets the event in any case and normally answers false, so the label still
    // handles its own resize and double-click.
    return QFrame::eventFilter(watched, event);
}

// A double-click on the preview has already opened the editor through eventFilter and then rises
// to the card, where it ends because it stays accepted. Elsewhere on the card it is ignored and so
// goes on to the parent widgets, which may have their own use for it.
void UIPano::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint at = m_preview->mapFromGlobal(event->globalPos());
    if (!m_preview->rect().contains(at))
        event->ignore();
}

void UIPano::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const int h = m_progress->minimumSizeHint().height();
    // Puts the bar along the bottom edge over the full width: with a card height of 260 and a bar
    // height of 16 it begins at 244.
    m_progress->setGeometry(0, height() - h, width(), h);
}

// The type is tested before the disk is asked. Folders, missing files and the empty entries
// localFiles can return all drop out. Sorting makes the result independent of the order of
// selection; by character codes "Z.jpg" comes before "a.jpg".
QStringList UIPano::DroppedPictures(const QStringList &paths)
{
    QStringList pictures;
    for (const QString &path : paths)
        if (ImageDef::IsImageFile(path) && QFileInfo(path).isFile())
            pictures << path;
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

void UIPano::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (mime->hasUrls()) {
        const QStringList files = localFiles(mime);
        const bool all = std::all_of(files.begin(), files.end(), [](const QString &f) { return ImageDef::IsImageFile(f); });
        event->setDropAction(all ? Qt::CopyAction : Qt::IgnoreAction);
        event->accept();
    } else if (hasRecords(mime)) {
        event->acceptProposedAction();
    }
}

void UIPano::dragMoveEvent(QDragMoveEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (mime->hasUrls()) {
        const QStringList files = localFiles(mime);
        if (std::any_of(files.begin(), files.end(), [](const QString &f) { return ImageDef::IsImageFile(f); }))
            event->acceptProposedAction();
    } else if (hasRecords(mime)) {
        event->acceptProposedAction();
    }
}

void UIPano::dragLeaveEvent(QDragLeaveEvent *event) { event->accept(); }

void UIPano::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    QStringList paths;
    // URLs are looked at first, so a drag that offers both forms is taken as files. Those are
    // sorted, while pictures from records keep the order of the records.
    if (mime->hasUrls()) {
        paths = DroppedPictures(localFiles(mime));
        // Set to copy whatever the source proposed: after a move, the source could remove the
        // files the panorama now refers to.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else if (hasRecords(mime)) {
        // Records checked as they are read; only existing picture files stay.
        const QVector<QStringList> records =
            existingPictureRecords(readFullFilenames(mime->data(QString::fromLatin1(kFullFilenamesMime))));
        for (const QStringList &record : records)
            paths += record;
        event->acceptProposedAction();
    }
    Pano *pano = m_pano.data();
    if (paths.isEmpty() || !pano)
        return;
    QVector<ImageDef *> pictures;
    for (const QString &path : qAsConst(paths)) {
        ImageDef *picture = nullptr;
        // A picture that cannot be obtained is left out without a message, and the others are
        // still added. They go to the controller in a single call, and there is no call at all
        // when none is left.
        if (ImageDef::Get(path, picture, true) && picture)
            pictures << picture;
    }
    if (!pictures.isEmpty())
        pano->LinkAddPicture(pictures, 0);
}
