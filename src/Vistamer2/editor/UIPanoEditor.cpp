/*
 * Builds the main window of the panorama editor around one panorama: the view in the centre, the
 * tool panels, history and layers in docks, and the actions that drive them. The constructor makes
 * panels, actions, tool layers, tool bars, docks and menus in that order, as each step uses what
 * the earlier ones made, and then hands the panorama to the parts. A tool's action runs through
 * ToolTriggered, which settles the tool being left, and then shows a panel in the tool dock.
 * Commands go to the panorama, whose update signal comes back to OnPanoUpdated, where the layers'
 * items are rebuilt under its lock. A second concern is the window's place: tool bars are folded
 * into rows for the current width, and the normal rectangle is kept inside the screen and stored
 * on destruction.
 */
#include "Vistamer2/editor/UIPanoEditor.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/views/OldFormatQuestion.h"
#include "Vistamer2/views/WPano5.h"
#include "Vistamer2/views/WProgressBar.h"
#include "Vistamer2/views/WindowPlacement.h"
#include "Vistamer2/editor/EditorFileDialogs.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/editor/UIDirtyQuestion.h"
#include "Vistamer2/editor/UIExtSaveAsSettings.h"
#include "Vistamer2/editor/UIHistory.h"
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/editor/UILevel.h"
#include "Vistamer2/editor/UILinkEditor2.h"
#include "Vistamer2/editor/UIProjectionSettings.h"
#include "Vistamer2/editor/UIQuickPreviewSettings.h"
#include "Vistamer2/render/UIRender_2.h"
#include "Vistamer2/settings/UIPreviewSettings.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/editor/UISaveAsTemplate.h"
#include "Vistamer2/tools/WHColor2.h"
#include "Vistamer2/tools/WHGrid.h"
#include "Vistamer2/tools/WHMovePicture.h"
#include "Vistamer2/tools/WHPointOfView.h"
#include "Vistamer2/editor/WHQuickPreview.h"
#include "Vistamer2/tools/WHAdvisor.h"
#include "Vistamer2/tools/WHLinkEditor.h"
#include "Vistamer2/tools/WHMaskEdit.h"
#include "Vistamer2/tools/WHRectangularCrop.h"
#include "Vistamer2/tools/WHVerticalLine.h"
#include "Vistamer2/tools/WHYawPitchRoll.h"
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZException.h"
#include "Zui/ZuiScrollArea.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QDockWidget>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMetaMethod>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWhatsThis>
#include <QWhatsThisClickedEvent>
#include <QWindow>

#include <algorithm>

#include <cmath>

namespace {

constexpr char kGroup[] = "UIPanoEditor/";

// Puts the editor's prefix before a setting's name, so key("Dock") gives "UIPanoEditor/Dock". The
// stored functions and store() go through it; changing the prefix makes existing settings
// unreachable.
QString key(const char *name) { return QLatin1String(kGroup) + QLatin1String(name); }

// Stored window state is outside input: a value of another type reads as absent.
QByteArray storedBytes(const char *name, bool defaultTable)
{
    // Without a settings object the state reads as absent, which callers take as a null array.
    SettingsManager *s = appSettings();
    if (!s)
        return QByteArray();
    const QString k = key(name);
    // A key that exists but holds another type gives an empty array and does not fall through to
    // the default table; the table is asked for a missing key alone.
    if (s->contains(k)) {
        const QVariant v = s->settings.value(k);
        return v.userType() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
    }
    return defaultTable ? s->byteArrayValue(k) : QByteArray();
}

int storedInt(const char *name, int fallback)
{
    SettingsManager *s = appSettings();
    return s ? s->value(key(name), fallback) : fallback;
}

// The conversion writes into its output argument, so a failed one is followed by setting the
// fallback again: whatever it left there does not count. storedColor works the same way.
bool storedBool(const char *name, bool fallback)
{
    SettingsManager *s = appSettings();
    bool out = fallback;
    if (s && s->contains(key(name)) && !ZSettingsManager::toBool(s->settings.value(key(name)), out))
        out = fallback;
    return out;
}

QColor storedColor(const char *name, const QColor &fallback)
{
    SettingsManager *s = appSettings();
    QColor out = fallback;
    if (s && s->contains(key(name)) && !ZSettingsManager::toColor(s->settings.value(key(name)), out))
        out = fallback;
    return out;
}

// Without a settings object the value is dropped silently, matching the readers, which then give
// their fallback.
void store(const char *name, const QVariant &value)
{
    if (SettingsManager *s = appSettings())
        s->setValue(key(name), value);
}

// Makes an action owned by parent. A null icon gives a text-only action, and an empty tip leaves
// Qt's own tool tip, made from the text, in place.
QAction *newAction(QObject *parent, const QString &text, const char *icon, const QString &tip)
{
    auto *a = icon ? new QAction(QIcon(QString::fromLatin1(icon)), text, parent) : new QAction(text, parent);
    if (!tip.isEmpty()) {
        a->setToolTip(tip);
        a->setStatusTip(tip);
    }
    return a;
}

// The window context makes the key work wherever the focus is inside this window, but not while
// another window is active. The action also has to be added to a widget, which CreateActions does
// at its end.
void setShortcut(QAction *a, const QKeySequence &seq)
{
    a->setShortcut(seq);
    a->setShortcutContext(Qt::WindowShortcut);
}

} // namespace

UIPanoEditor::UIPanoEditor(Pano *pano, QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    // Closing destroys the window, so a pointer to it is dead after a close; the destructor is
    // where the window state is saved.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral("UI:pano_edit.png")));
    // Has no parent, so the destructor deletes it. The view, the Layers panel, the link window and
    // several tool layers share this one object, which is what keeps their picture selections in
    // step.
    m_selection = new SelectionManager;
    m_wPano = new WPano5(m_selection, this);
    m_uiRender = new UIRender_2(this);
    m_uiLayer = new UILayer(m_selection, this);
    m_uiLevel = new UILevel(this);
    m_uiLevel->SetBlackPointAction(m_wPano->GetBlackPointAction());
    m_uiLevel->SetWhitePointAction(m_wPano->GetWhitePointAction());
    // Made without a parent, unlike the panels beside it, so the window must delete it itself.
    // CreateToolLayers needs it to exist, as it creates the link layer on the view.
    m_uiLinkEditor = new UILinkEditor2(m_selection, nullptr);
    m_uiHistory = new UIHistory(this);
    setCentralWidget(m_wPano);
    // The order of these steps matters: the tool bars take the actions of the tool layers, the
    // menus copy the tool bars and the docks' toggle actions, and BuildToolMaps and ConnectActions
    // need the finished actions.
    CreateActions();
    CreateToolLayers();
    CreateToolbars();
    connect(m_wPano, qOverload<QString, int>(&WPano5::StatusMessage), statusBar(), &QStatusBar::showMessage);
    m_coordinatesLabel = new QLabel(this);
    m_coordinatesLabel->setObjectName(QStringLiteral("m_coordinatesLabel"));
    m_coordinatesLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    statusBar()->addPermanentWidget(m_coordinatesLabel, 0);
    // The bar is a plain child of the status bar and is not added to its layout, so its place and
    // size are set by hand: 400 by 14 pixels, 2 pixels from the corner.
    m_progressBar = new WProgressBar(nullptr);
    m_progressBar->setParent(statusBar());
    m_progressBar->setObjectName(QStringLiteral("m_progressBar"));
    m_progressBar->setTextVisible(true);
    m_progressBar->resize(400, 14);
    m_progressBar->move(2, 2);
    SetWhatsThisHelp();
    CreateDocks();
    CreateMenus();
    BuildToolMaps();
    ConnectActions();
    // Both tools stay off until the first preview is finished; OnPreviewRenderDone switches them
    // on.
    m_actUILevel->setEnabled(false);
    m_actExposureWeight->setEnabled(false);
    m_whAdvisor->setEnabled(true);
    // Holds 0 or 1 for a remembered answer to the question about unapplied tool changes, and 2 for
    // asking each time. RestoreWindowState may replace this start value with the stored one.
    m_toolsValidation = 2;
    // Set once here and used without a null check by most methods, so the panorama must be valid
    // and outlive the window.
    m_pano = pano;
    connect(m_pano, &Pano::Updated, this, &UIPanoEditor::OnPanoUpdated);
    // Both signals end in the same slot, since items carry picture indices that are out of date as
    // soon as pictures are removed.
    connect(m_pano, &Pano::DeleteReindexing, this, &UIPanoEditor::OnPanoUpdated);
    m_wPano->SetPano(pano);
    m_uiRender->SetPano(pano);
    m_uiLayer->SetPano(pano);
    m_uiHistory->SetPano(pano);
    m_uiLevel->SetPano(pano);
    m_uiLinkEditor->SetPano(pano);
    m_whAdvisor->SetPano(pano);
    // The list type is written out because the pointers are of different classes and the compiler
    // could not deduce a common type from bare braces.
    for (EditorToolLayer *l : std::initializer_list<EditorToolLayer *>{
             m_whColor, m_whGrid, m_whMovePicture, m_whMove2Picture, m_whPointOfView, m_whCrop,
             m_whVerticalLine, m_whYawPitchRoll})
        l->SetPano(pano);
    m_whMaskEdit->SetPano(pano);
    m_whQuickPreview->SetPano(pano);
    m_uiQuickPreview->SetPano(pano);
    m_uiProjection->SetPano(pano);
    connect(m_whAdvisor, &WHAdvisor::ControlPointCommand, this, &UIPanoEditor::OnControlPointCommand);
    connect(m_pano, &Pano::PreviewRenderStart, this, &UIPanoEditor::OnPreviewRenderStart);
    connect(m_pano, &Pano::PreviewRenderDone, this, &UIPanoEditor::OnPreviewRenderDone);
    connect(m_pano, qOverload<QString, QString>(&Pano::ProgressOpen), m_progressBar, &WProgressBar::OnOpen);
    connect(m_pano, qOverload<int, int, QString>(&Pano::ProgressNextStage), m_progressBar,
            &WProgressBar::OnNextStage);
    connect(m_pano, &Pano::ProgressStep, m_progressBar, &WProgressBar::OnStep);
    connect(m_pano, &Pano::ProgressClose, m_progressBar, &WProgressBar::OnClose);
    UpdateWindowTitle();
    // Comes last: restoring needs the docks and tool bars with their object names, and the layers
    // whose grid, crop and vertical line states are read back.
    RestoreWindowState();
}

UIPanoEditor::~UIPanoEditor()
{
    // Must come first, while the docks, tool bars and layers whose state is read are still alive.
    SaveWindowState();
    // The children signal while the base class deletes them (docks hiding,
    // panels closing): none of that may reach this half-destroyed window.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    // The link window holds the selection manager, so it goes before the manager does. The pointer
    // is cleared because ShowTool tests it.
    delete m_uiLinkEditor;
    m_uiLinkEditor = nullptr;
    // The tree's selection model goes with the Layers panel; unbind first.
    delete m_selection;
    m_selection = nullptr;
}

// Turns the normalised crop into pixels, rounded to whole numbers. With a width of 4000 and an x
// range of 0.25 to 0.75 the first part reads "X Min/Max(1000 / 3000)"; y works the same way with
// the height.
QString UIPanoEditor::CoordinatesText(double width, double height, double xMin, double xMax, double yMin, double yMax)
{
    auto f = [](double v) { return QString::number(v, 'f', 0); };
    return tr("X Min/Max(%1 / %2)").arg(f(width * xMin), f(width * xMax)) + QStringLiteral("   --   ")
        + tr("Y Min/Max(%1 / %2)").arg(f(height * yMin), f(height * yMax));
}

// ---- actions, toolbars, menus ----

void UIPanoEditor::CreateActions()
{
    m_actClose = newAction(this, tr("&Close"), nullptr, QString());
    m_actClose->setStatusTip(tr("Close"));
    setShortcut(m_actClose, QKeySequence(tr("Ctrl+W")));
    m_actHelp = newAction(this, tr("&Help"), nullptr, QString());
    m_actHelp->setStatusTip(tr("Help"));
    setShortcut(m_actHelp, QKeySequence(tr("F1")));
    // Two actions stand for saving: this one sits in the menus and has the shortcut, the next one
    // is the tool bar button that opens the save menu. The shortcut belongs to one of them alone,
    // as Qt treats a key shared by two active actions as ambiguous and triggers neither. Both wait
    // for the first finished preview.
    m_actSave = newAction(this, tr("&Save"), "UI:pano_save.png", tr("Save project"));
    setShortcut(m_actSave, QKeySequence(tr("Ctrl+S")));
    m_actSave->setEnabled(false);
    m_actSaveButton = newAction(this, tr("&Save"), "UI:pano_save.png", tr("Save project"));
    m_actSaveButton->setEnabled(false);
    m_actSaveAs = newAction(this, tr("Save &As..."), "UI:pano_save.png", tr("Save project as"));
    setShortcut(m_actSaveAs, QKeySequence(tr("Ctrl+Shift+S")));
    m_actSaveOldAs =
        newAction(this, tr("Save in old format as..."), "UI:pano_save.png", tr("Save project in old format as..."));
    m_actExtSaveAs = newAction(this, tr("&Extended save as..."), "UI:pano_save.png", QString());
    m_actExtSaveAs->setToolTip(tr("Save project and images"));
    m_actExtSaveAs->setStatusTip(tr("Save project and images."));
    m_actSaveAsTemplate =
        newAction(this, tr("Save as Template ..."), "UI:pano_save.png", tr("Save project as a template"));
    m_actSettings = newAction(this, tr("&Settings..."), "UI:settings.png", tr("Open settings"));
    m_actMergePanoramas =
        newAction(this, tr("&Merge panoramas..."), "UI:settings.png", tr("Merge panoramas with current"));
    m_actRotationRight = newAction(this, tr("Right"), "UI:rot90right.png", tr("90° right rotation"));
    m_actRotationLeft = newAction(this, tr("Left"), "UI:rot90left.png", tr("90° left rotation"));
    m_actFitPano = newAction(this, tr("Autofit"), "UI:fit.png", tr("Autofit"));
    m_actFitPano->setCheckable(true);
    m_actLeveling = newAction(this, tr("Horizon"), "UI:tool_horizon.png", tr("Automatic horizon"));
    m_actPTSaveAs = newAction(this, tr("&Export to Panotools..."), "UI:pano_save_pt.png", tr("Export to Panotools..."));
    m_actSaveAsPapywizard =
        newAction(this, tr("Export to Papywizard..."), "UI:pano_save.png", tr("Export to a Papywizard XML"));
    // Borrowed from the level panel, which therefore has to exist before this method runs.
    m_actUILevel = m_uiLevel->toolAction();
    m_actExposureWeight = newAction(this, tr("Fusion"), "UI:exposure_fusion.png", QString());
    m_actExposureWeight->setCheckable(true);
    m_actRedo = newAction(this, tr("&Redo"), "UI:redo.png", tr("Redo"));
    setShortcut(m_actRedo, QKeySequence::Redo);
    m_actRedo->setEnabled(false);
    m_actUndo = newAction(this, tr("&Undo"), "UI:undo.png", tr("Undo"));
    setShortcut(m_actUndo, QKeySequence::Undo);
    m_actUndo->setEnabled(false);
    m_actWhatsThis = QWhatsThis::createAction(this);
    m_actWhatsThis->setIcon(QIcon(QStringLiteral("UI:whats_this.png")));
    m_actHideAllDocks = newAction(this, tr("Hide all tools"), nullptr, tr("Hide tools"));
    m_actHideAllDocks->setCheckable(true);
    setShortcut(m_actHideAllDocks, QKeySequence(Qt::CTRL + Qt::Key_F));
    // Adding the actions to the window itself makes their shortcuts independent of any menu or
    // tool bar that shows them.
    addActions({m_actClose, m_actHelp, m_actSave, m_actSaveAs, m_actUndo, m_actRedo, m_actHideAllDocks});
}

// Creates the tool layers on the view. The quick preview comes first because the mask editor takes
// it as an argument, and the view, selection manager and link window must already exist.
void UIPanoEditor::CreateToolLayers()
{
    m_whQuickPreview = new WHQuickPreview(m_wPano);
    m_uiQuickPreview = new UIQuickPreviewSettings(this);
    m_uiProjection = new UIProjectionSettings(m_wPano, this);
    m_uiQuickPreview->hide();
    m_uiProjection->hide();
    m_whMaskEdit = new WHMaskEdit(m_wPano, m_whQuickPreview);
    // The link window creates this layer on the view and keeps the pointer; the next line copies
    // it, so both objects refer to one layer.
    m_uiLinkEditor->CreateLinkEditorLayer(m_wPano);
    m_whLinkEditor = m_uiLinkEditor->m_whLinkEditor;
    m_whAdvisor = new WHAdvisor(m_wPano);
    m_whGrid = new WHGrid(m_wPano);
    m_whVerticalLine = new WHVerticalLine(m_wPano);
    m_whColor = new WHColor2(m_wPano, m_selection);
    // The two move layers are of one class and differ in the last argument, 1 here and 0 below.
    // OnPanoUpdated names their item lists moves1 and moves0 after it.
    m_whMovePicture = new WHMovePicture(m_wPano, m_selection, 1);
    m_whMove2Picture = new WHMovePicture(m_wPano, m_selection, 0);
    m_whYawPitchRoll = new WHYawPitchRoll(m_wPano);
    m_whCrop = new WHRectangularCrop(m_wPano);
    // No crop before a preview exists; OnPreviewRenderStart disables the action again for each
    // render and OnPreviewRenderDone enables it.
    m_whCrop->GetAction()->setEnabled(false);
    m_whPointOfView = new WHPointOfView(m_wPano);
    // Moving pictures or changing the projection makes the quick preview out of date, so both
    // tools have it cleared.
    connect(m_whMovePicture, &WHMovePicture::clearQuickPreview, m_whQuickPreview, &WHQuickPreview::clearPreview);
    connect(m_uiProjection, &UIProjectionSettings::clearQuickPreview, m_whQuickPreview, &WHQuickPreview::clearPreview);
}

void UIPanoEditor::CreateToolbars()
{
    auto bar = [this](const QString &title, const char *name) {
        auto *tb = new QToolBar(title, this);
        // saveState and restoreState identify a tool bar by its object name. Renaming one loses
        // its stored position.
        tb->setObjectName(QString::fromLatin1(name));
        tb->setIconSize(QSize(32, 32));
        return tb;
    };
    m_tbGeom = bar(tr("Geometry"), "m_tbGeom");
    m_tbGeom->addAction(m_uiProjection->toolAction());
    m_tbGeom->addSeparator();
    m_tbGeom->addActions({m_actRotationLeft, m_actRotationRight, m_whYawPitchRoll->GetAction(), m_actFitPano,
                          m_whCrop->GetAction(), m_whPointOfView->GetAction(), m_actLeveling,
                          m_whVerticalLine->GetAction()});
    m_tbColor = bar(tr("Color"), "m_tbColor");
    m_tbColor->addActions({m_whColor->GetAction(), m_actUILevel, m_actExposureWeight});
    m_tbEditors = bar(tr("Editors"), "m_tbEditors");
    m_tbEditors->addSeparator();
    m_tbEditors->addActions({m_whMove2Picture->GetAction(), m_whMovePicture->GetAction(), m_whLinkEditor->GetAction(),
                             m_whMaskEdit->GetAction()});
    m_tbHelp = bar(tr("Help"), "m_tbHelp");
    m_tbHelp->addAction(m_actWhatsThis);
    m_tbSave = bar(tr("Save"), "m_tbSave");
    m_tbSave->addAction(m_actSaveButton);
    m_tbSave->addSeparator();
    m_tbSave->addActions({m_actUndo, m_actRedo});
    m_tbSettings = bar(tr("Settings"), "m_tbSettings");
    m_tbSettings->addAction(m_actSettings);
    m_tbRender = bar(tr("Render"), "m_tbRender");
    m_tbRender->addAction(m_uiQuickPreview->toolAction());
    m_tbRender->addAction(m_uiRender->m_showHideAction);
    m_saveMenu = new QMenu(this);
    // Takes the first seven save actions and leaves out the eighth, the button that this menu is
    // attached to. The File menu uses the same cut, so a new entry in SaveActions has to go before
    // the button and both counts have to change.
    m_saveMenu->addActions(SaveActions().mid(0, 7));
    m_actSaveButton->setMenu(m_saveMenu);
    // The order in which FitToolbarRows fills the rows until the user moves a bar; ToolbarOrder
    // then replaces it with the order seen on screen.
    m_toolbarOrder = {m_tbSave, m_tbGeom, m_tbEditors, m_tbColor, m_tbRender, m_tbSettings, m_tbHelp};
    for (QToolBar *tb : qAsConst(m_toolbarOrder))
        addToolBar(Qt::TopToolBarArea, tb);
    // These wait for the first OnPanoUpdated. Settings and help work without a panorama ready and
    // stay enabled.
    for (QToolBar *tb : {m_tbSave, m_tbGeom, m_tbEditors, m_tbColor, m_tbRender})
        tb->setEnabled(false);
}

// The save menu's seven entries, then the save button.
QList<QAction *> UIPanoEditor::SaveActions() const
{
    return {m_actSave,           m_actSaveAs,   m_actExtSaveAs,        m_actSaveOldAs,
            m_actSaveAsTemplate, m_actPTSaveAs, m_actSaveAsPapywizard, m_actSaveButton};
}

// Gives the seven bars in a fixed order for work where the order does not matter, such as styling
// and measuring. For the order on screen use ToolbarOrder.
QList<QToolBar *> UIPanoEditor::Toolbars() const
{
    return {m_tbGeom, m_tbColor, m_tbEditors, m_tbHelp, m_tbSave, m_tbSettings, m_tbRender};
}

void UIPanoEditor::SetWhatsThisHelp()
{
    const QString save = tr("Save panorama as a .pano project file");
    struct Help
    {
        // One row of help: the action, its text, an icon path and an optional help page, where
        // null means no link.
        QAction *action;
        QString text;
        const char *icon;
        const char *link;
    };
    const Help helps[] = {
        {m_actSave, save, "UI:pano_save.png", nullptr},
        {m_actSaveButton, save, "UI:pano_save.png", nullptr},
        {m_actSaveAs, tr("Save as panorama"), "UI:pano_save.png", nullptr},
        {m_actPTSaveAs, tr("Export to Panotools.<br/>Hugin, PTGui and PTAssembler file formats are supported."),
         "UI:pano_save_pt.png", "export.html"},
        {m_actSaveAsPapywizard, tr("Export to a Papywizard XML file"), "UI:pano_save.png", nullptr},
        {m_actSettings, tr("Open preview settings"), "UI:settings.png", nullptr},
        {m_actRotationRight,
         tr("This button just rotates the panorama by 90°. The automatic horizon tool may be needed after the "
            "rotation, to adjust the horizon."),
         "UI:rot90right.png", nullptr},
        {m_actRotationLeft,
         tr("This button just rotates the panorama by 270°. The automatic horizon tool may be needed after the "
            "rotation, to adjust the horizon."),
         "UI:rot90left.png", nullptr},
        {m_actFitPano,
         tr("Autofit is a toggle button that can be activated or not. When activated, an automatic crop to the "
            "maximum extent of the panorama is done.<br/>After the Crop Tool has been used, Auto Fit is turned off "
            "since these tools are mutually exclusive."),
         "UI:fit.png", nullptr},
        {m_actLeveling,
         tr("Automatic Horizon tries to level the panorama.<br/>It finds a panorama layout for which most images "
            "composing the panorama are lined up vertically or horizontally."),
         "UI:tool_horizon.png", nullptr},
        {m_actExposureWeight,
         tr("Open the exposure fusion tool box<br/>You can weight each pixel to promote pixels which are well "
            "exposed.Usefull to merge bracketed pictures in LDR mode."),
         "UI:exposure_fusion.png", nullptr},
        {m_actMergePanoramas, tr("Adds .pano project content's to the current project content."), "UI:settings.png",
         nullptr},
    };
    for (const Help &h : helps)
        buildWhatsThis(h.action, h.text, QString::fromLatin1(h.icon), h.link ? QString::fromLatin1(h.link) : QString(),
                       QString());
}

void UIPanoEditor::CreateDocks()
{
    m_dwTool = new QDockWidget(tr("Current tool"), this);
    // The docks need object names for the same reason as the tool bars: the stored layout finds
    // them by name.
    m_dwTool->setObjectName(QStringLiteral("m_dwTool"));
    m_dwTool->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, m_dwTool);
    m_swTool = new QStackedWidget;
    m_swTool->setObjectName(QStringLiteral("m_swTool"));
    // The advisor's panel goes in first, so it is page 0 and the one shown at the start. ShowTool
    // falls back to the advisor when a tool is switched off.
    for (WLayer *l : std::initializer_list<WLayer *>{
             m_whAdvisor, m_whLinkEditor, m_whColor, m_whCrop, m_whMovePicture, m_whMove2Picture, m_whMaskEdit,
             m_whYawPitchRoll, m_whVerticalLine, m_whPointOfView})
        m_swTool->addWidget(l->GetToolWidget());
    m_swTool->addWidget(m_uiLevel);
    m_swTool->addWidget(m_uiQuickPreview);
    m_swTool->addWidget(m_uiProjection);
    m_swTool->setCurrentIndex(0);
    auto *scroll = new ZuiScrollArea(m_dwTool);
    scroll->setWidget(m_swTool);
    scroll->setWidgetResizable(true);
    // The tallest tool panel asks for its height, but scrolls when the
    // window is lower: as a least height it would make the window taller
    // than the screen and squeeze the Layers dock to its title. So for the
    // widest one in a narrow window: the view keeps its share.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_dwTool->setWidget(scroll);
    m_dwHistory = new QDockWidget(tr("History"), this);
    m_dwHistory->setObjectName(QStringLiteral("m_dwHistory"));
    m_dwHistory->setWidget(m_uiHistory);
    m_dwHistory->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, m_dwHistory);
    // Puts the tool dock as a tab over the history dock, so both share one place on the left side.
    tabifyDockWidget(m_dwHistory, m_dwTool);
    m_dwLayer = new QDockWidget(tr("Layers"), this);
    m_dwLayer->setObjectName(QStringLiteral("m_dwLayer"));
    m_dwLayer->setWidget(m_uiLayer);
    m_dwLayer->setAllowedAreas(Qt::AllDockWidgetAreas);
    addDockWidget(Qt::BottomDockWidgetArea, m_dwLayer);
}

void UIPanoEditor::CreateMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addActions(SaveActions().mid(0, 7));
    file->addSeparator();
    file->addAction(m_actMergePanoramas);
    file->addSeparator();
    file->addAction(m_actClose);
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->addActions({m_actUndo, m_actRedo});
    edit->addSeparator();
    edit->addAction(m_actSettings);
    QMenu *tools = menuBar()->addMenu(tr("Tools"));
    // Each submenu takes the actions its bar holds at this moment, so the bars must be complete
    // here; an action added to a bar later does not reach the menu.
    for (QToolBar *tb : {m_tbGeom, m_tbEditors, m_tbColor, m_tbRender})
        tools->addMenu(tb->windowTitle())->addActions(tb->actions());
    QMenu *view = menuBar()->addMenu(tr("&View"));
    QMenu *bars = view->addMenu(tr("Toolbars"));
    for (QToolBar *tb : {m_tbSave, m_tbGeom, m_tbEditors, m_tbColor, m_tbRender, m_tbSettings, m_tbHelp})
        bars->addAction(tb->toggleViewAction());
    view->addSeparator();
    view->addActions({m_wPano->GetFitProjectionAction(), m_wPano->GetFitPanoAction(), m_wPano->GetZoom100Action()});
    view->addSeparator();
    view->addAction(m_actHideAllDocks);
    view->addActions({m_dwLayer->toggleViewAction(), m_dwTool->toggleViewAction(), m_dwHistory->toggleViewAction()});
    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->addAction(m_actHelp);
    help->addSeparator();
    help->addAction(m_actWhatsThis);
    m_wPano->AddToolAction(m_whQuickPreview->GetAction(), true);
    m_wPano->AddToolAction(m_whPointOfView->GetVanishingPointAction(), false);
    m_wPano->AddToolAction(m_whGrid->GetAction(), false);
    // Enabled by the first OnPanoUpdated, together with the five tool bars that start disabled.
    menuBar()->setEnabled(false);
}

void UIPanoEditor::BuildToolMaps()
{
    // The exclusive tools: switching one on switches off any other in this list. The grid and
    // advisor actions are left out, so the grid can stay on beside any tool.
    m_toolActions = {m_whMovePicture->GetAction(), m_whMove2Picture->GetAction(), m_whMaskEdit->GetAction(),
                     m_whCrop->GetAction(),        m_whYawPitchRoll->GetAction(), m_whColor->GetAction(),
                     m_whPointOfView->GetAction(), m_whVerticalLine->GetAction(), m_actUILevel,
                     m_actExposureWeight,          m_whLinkEditor->GetAction(),   m_uiQuickPreview->toolAction(),
                     m_uiProjection->toolAction()};
    // Runs parallel to the list above, entry by entry, so both must be changed together. Index 3
    // pairs the crop action with the crop layer, while 9 and 11, fusion and quick preview, share
    // one panel. Null means the tool has nothing to validate when it is left.
    const QList<QObject *> validators = {nullptr, nullptr,          m_whMaskEdit,     m_whCrop,  nullptr,
                                         nullptr, nullptr,          m_whVerticalLine, m_uiLevel, m_uiQuickPreview,
                                         nullptr, m_uiQuickPreview, m_uiProjection};
    for (int i = 0; i < m_toolActions.size(); ++i)
        m_toolValidators.insert(m_toolActions[i], validators[i]);
}

void UIPanoEditor::ConnectActions()
{
    // Connects to triggered and not to toggled: calling setChecked on an action, as OnPanoUpdated
    // does, changes the check mark without running the slot, whereas activate runs it.
    auto tool = [this](QAction *a, void (UIPanoEditor::*slot)(bool)) { connect(a, &QAction::triggered, this, slot); };
    tool(m_whAdvisor->GetAction(), &UIPanoEditor::OnWHAdvisorTriggered);
    tool(m_whColor->GetAction(), &UIPanoEditor::OnWHColorTriggered);
    tool(m_whCrop->GetAction(), &UIPanoEditor::OnWHCropTriggered);
    tool(m_whMovePicture->GetAction(), &UIPanoEditor::OnWHMovePictureTriggered);
    tool(m_whMove2Picture->GetAction(), &UIPanoEditor::OnWHMove2PictureTriggered);
    tool(m_whMaskEdit->GetAction(), &UIPanoEditor::OnWHMaskEditTriggered);
    tool(m_whPointOfView->GetAction(), &UIPanoEditor::OnWHPointOfViewTriggered);
    tool(m_whVerticalLine->GetAction(), &UIPanoEditor::OnWHVerticalLineTriggered);
    tool(m_whYawPitchRoll->GetAction(), &UIPanoEditor::OnWHYawPitchRollTriggered);
    tool(m_whLinkEditor->GetAction(), &UIPanoEditor::OnWHLinkEditorTriggered);
    tool(m_whGrid->GetAction(), &UIPanoEditor::OnWHGridTriggered);
    tool(m_uiQuickPreview->toolAction(), &UIPanoEditor::OnWQuickPreviewSettingsTriggered);
    tool(m_uiProjection->toolAction(), &UIPanoEditor::OnWProjectionSettingsTriggered);
    tool(m_actUILevel, &UIPanoEditor::OnUILevelTriggered);
    tool(m_actExposureWeight, &UIPanoEditor::OnExposureWeightTriggered);
    tool(m_actFitPano, &UIPanoEditor::OnFitPano);
    tool(m_actHideAllDocks, &UIPanoEditor::OnHideAllDocks);
    connect(m_actClose, &QAction::triggered, this, &QWidget::close);
    connect(m_actHelp, &QAction::triggered, this, &UIPanoEditor::OnHelp);
    connect(m_actSettings, &QAction::triggered, this, &UIPanoEditor::OnOpenSettings);
    connect(m_actRotationRight, &QAction::triggered, this, &UIPanoEditor::RotationRight);
    connect(m_actRotationLeft, &QAction::triggered, this, &UIPanoEditor::RotationLeft);
    connect(m_actLeveling, &QAction::triggered, this, &UIPanoEditor::OnLeveling);
    connect(m_actSave, &QAction::triggered, this, &UIPanoEditor::OnSave);
    connect(m_actSaveButton, &QAction::triggered, this, &UIPanoEditor::OnSave);
    connect(m_actSaveAs, &QAction::triggered, this, &UIPanoEditor::OnSaveAs);
    connect(m_actSaveOldAs, &QAction::triggered, this, &UIPanoEditor::OnSaveOldAs);
    connect(m_actExtSaveAs, &QAction::triggered, this, &UIPanoEditor::OnExtSaveAs);
    connect(m_actSaveAsTemplate, &QAction::triggered, this, &UIPanoEditor::OnSaveAsTemplate);
    connect(m_actPTSaveAs, &QAction::triggered, this, &UIPanoEditor::OnPTSaveAs);
    connect(m_actSaveAsPapywizard, &QAction::triggered, this, &UIPanoEditor::OnSaveAsPapywizard);
    connect(m_actMergePanoramas, &QAction::triggered, this, &UIPanoEditor::OnMergePanoramas);
    connect(m_actRedo, &QAction::triggered, this, &UIPanoEditor::Redo);
    connect(m_actUndo, &QAction::triggered, this, &UIPanoEditor::Undo);
    // The view's animation follows the computing of the quick preview, so each start needs its
    // matching end.
    connect(m_whQuickPreview, &WHQuickPreview::startComputing, m_wPano, &WPano5::AddAnimationDisplay);
    connect(m_whQuickPreview, &WHQuickPreview::endComputing, m_wPano, &WPano5::SubAnimationDisplay);
    for (QDockWidget *d : {m_dwLayer, m_dwTool, m_dwHistory})
        connect(d, &QDockWidget::visibilityChanged, this, &UIPanoEditor::OnDockVisibilityChanged);
    connect(m_uiLayer, &UILayer::SetViewpointEstimationToManual, m_whLinkEditor,
            &WHLinkEditor::OnSetViewpointEstimationToManual);
}

void UIPanoEditor::SetToolbarsStyle(int style, int size)
{
    // Style 1 is text only, 2 text beside, 3 text under, and any other number icons only. These
    // numbers equal Qt's own enum values, which lets OnOpenSettings pass the current style back as
    // a plain int.
    const Qt::ToolButtonStyle mapped = style == 1 ? Qt::ToolButtonTextOnly
        : style == 2                              ? Qt::ToolButtonTextBesideIcon
        : style == 3                              ? Qt::ToolButtonTextUnderIcon
                                                  : Qt::ToolButtonIconOnly;
    for (QToolBar *tb : Toolbars()) {
        tb->setToolButtonStyle(mapped);
        tb->setIconSize(QSize(size, size));
    }
    store("IconSize", size);
    store("IconText", style);
    // A shown normal window takes the rows its new bars need at once, inside
    // the screen, before the layout grows it to a least size of more rows.
    if (isVisible() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        KeepNormalPlaceInside(false);
    else
        FitToolbarRows();
}

// Texts beside or under the pictures make the tool bars of the top row wider
// than the window: Qt would then fold the last tools of each bar behind its
// extension mark. The bars of the top area are broken into as many rows as
// they need instead, so every tool keeps a button. Rows are filled in turn:
// each bar, in the order of the bars, goes into the first row with room for
// it (Qt packs the bars of a row side by side at their own width), and
// opens a row of its own only where no row above has room. At every change
// of width the rows are made again for the new width, so a wider window
// takes fewer rows. Bars the user put elsewhere or floated are left alone;
// a break the user made starts rows of its own, as it did.
void UIPanoEditor::FitToolbarRows(int availableWidth)
{
    // A break of ours that the user dragged away is no longer ours.
    for (auto it = m_ownToolbarBreaks.begin(); it != m_ownToolbarBreaks.end();)
        it = toolBarBreak(*it) ? std::next(it) : m_ownToolbarBreaks.erase(it);
    // Tests isHidden and not isVisible: before the window is shown its bars are not visible yet,
    // but only those explicitly hidden should be left out.
    QList<QToolBar *> bars;
    for (QToolBar *tb : ToolbarOrder())
        if (toolBarArea(tb) == Qt::TopToolBarArea && !tb->isFloating() && !tb->isHidden())
            bars << tb;
    if (bars.isEmpty())
        return;
    // A window not shown so far already has the geometry it will open
    // with (its pending resize is delivered before it counts as visible).
    int available = availableWidth > 0 ? availableWidth : width();
    // Without a usable width the rows are made for the screen's width, or for 1280 pixels where
    // there is no screen to ask.
    if (available <= 0) {
        const QScreen *screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
        available = screen ? screen->availableGeometry().width() : 1280;
    }
    // The user's breaks, before any bar moves: a bar leaving a row may make
    // the next row the first, which has no break.
    QSet<QToolBar *> usersBreaks;
    // A break counts as the user's if it is present but not recorded as made here, which is why
    // m_ownToolbarBreaks must be kept exact.
    for (QToolBar *tb : qAsConst(bars))
        if (toolBarBreak(tb) && !m_ownToolbarBreaks.contains(tb))
            usersBreaks.insert(tb);
    QList<QList<QToolBar *>> rows;
    QList<int> used;
    int firstRowOfPart = 0;
    // First fit, in order. With 1000 pixels and bars of 600, 500 and 300, the first opens row 0,
    // the second would make 1100 and opens row 1, and the third fits beside the first at 900.
    for (QToolBar *tb : bars) {
        const int need = tb->sizeHint().width();
        if (!rows.isEmpty() && usersBreaks.contains(tb))
            firstRowOfPart = rows.size(); // the user's break: the rows above are closed
        int row = firstRowOfPart;
        // A bar wider than the window finds no row with room and ends in a new one, where the
        // width is not tested. So the loop ends for any width.
        while (row < rows.size() && used[row] + need > available)
            ++row;
        if (row == rows.size()) {
            rows.append(QList<QToolBar *>());
            used.append(0);
        }
        rows[row] << tb;
        used[row] += need;
    }
    // The same bars in the same rows need no work. This keeps the bars from being taken out and
    // put back at each resize event.
    if (rows == m_toolbarRows)
        return;
    m_toolbarRows = rows;
    // Each bar in turn to the end of the area, a break before the first of
    // each row but the first: Qt's order of the bars becomes the rows'.
    for (int r = 0; r < rows.size(); ++r) {
        for (int i = 0; i < rows[r].size(); ++i) {
            QToolBar *tb = rows[r][i];
            // A user's break survives where its bar starts a row below the first. At the very top
            // there is nothing to break from, so it is dropped.
            const bool users = usersBreaks.contains(tb) && i == 0 && r > 0;
            // The old break goes before the bar moves to the end of the area; it would otherwise
            // stay where it was. Its record is dropped too and made again below if still needed.
            if (toolBarBreak(tb))
                removeToolBarBreak(tb);
            m_ownToolbarBreaks.remove(tb);
            addToolBar(Qt::TopToolBarArea, tb);
            // Cannot bring back a bar the user hid, since hidden bars were filtered out above.
            tb->show();
            if (users) {
                insertToolBarBreak(tb);
            } else if (i == 0 && r > 0) {
                // Recorded as a break of this method, so that the next run and SaveWindowState can
                // tell it from the user's and remove it.
                insertToolBarBreak(tb);
                m_ownToolbarBreaks.insert(tb);
            }
        }
    }
}

// The bars of the window in the order they take, row after row: as the
// user sees them once the user has moved one, else as they were made.
QList<QToolBar *> UIPanoEditor::ToolbarOrder()
{
    // Positions mean something only in a shown window; before that the kept order is returned as
    // it is.
    if (isVisible()) {
        // The bars where the rows made last put them.
        if (layout())
            layout()->activate();
        QList<QToolBar *> shown;
        for (QToolBar *tb : qAsConst(m_toolbarOrder))
            if (toolBarArea(tb) == Qt::TopToolBarArea && !tb->isFloating() && !tb->isHidden())
                shown << tb;
        // In the order the user sees them: row by row, left to right.
        std::stable_sort(shown.begin(), shown.end(), [](const QToolBar *a, const QToolBar *b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        // The order as last laid out, flattened for comparison with the order seen. If a bar was
        // shown, hidden or floated since, the sizes differ and the kept order is not replaced.
        QList<QToolBar *> laidOut;
        for (const QList<QToolBar *> &row : qAsConst(m_toolbarRows))
            laidOut << row;
        // Moved by the user since the last rows were made (and laid out):
        // the order seen is the order kept from now on.
        if (!m_toolbarRows.isEmpty() && shown.size() == laidOut.size() && shown != laidOut) {
            // Bars that are hidden, floating or elsewhere have no place in the seen order and go
            // to the end. With A, B, C, D kept, C hidden and B dragged before A, the new order is
            // B, A, D, C.
            QList<QToolBar *> order = shown;
            for (QToolBar *tb : qAsConst(m_toolbarOrder))
                if (!order.contains(tb))
                    order << tb;
            m_toolbarOrder = order;
        }
    }
    return m_toolbarOrder;
}

// The window in its normal state lies inside the screen's available area.
// Its least height depends on its width (the rows of tool bars): the bars
// are fitted to the width first, and a window too narrow for its least
// height to fit is widened. A place restored from the settings may also be
// made smaller; a shown window is only moved or widened. A rectangle the
// size of the whole area is no normal place (the window system's answer to
// a restore is still on its way, or a re-layout grew the window past the
// screen): the last normal place is taken back instead.
void UIPanoEditor::KeepNormalPlaceInside(bool mayShrink)
{
    // Cleared before the early return as well, so that event() can queue another check later.
    m_placeCheckQueued = false;
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QRect place = geometry();
    const QRect room = availableClientArea(this);
    // The rectangle is not a normal place, so the last good one is used, and it may be shrunk
    // since no user chose this size.
    if (coversAvailableArea(this, place)) {
        place = NormalPlace();
        mayShrink = true;
    }
    // Taller than the room: grown by the layout (more rows of tool bars at
    // a narrower width), as no user makes it; it comes back to the room,
    // not below its least height.
    const bool grownPastTheRoom = place.height() > room.height();
    // Wide enough for the widest bar of the top area where the screen
    // allows: a bar alone in its row folds its last tools otherwise.
    int shownWidth = std::max(place.width(), std::min(WidestTopToolbar(), room.width()));
    QSize least = LeastSizeAtWidth(shownWidth);
    // More width means fewer rows of bars and so a smaller least height. With a room of 1200 by
    // 800, a width of 700 and a least height of 850, the window takes the full 1200 and the least
    // size is worked out again.
    if (least.height() > room.height() && shownWidth < room.width()) {
        shownWidth = room.width();
        least = LeastSizeAtWidth(shownWidth);
    }
    place.setWidth(shownWidth);
    if (grownPastTheRoom)
        place.setHeight(std::max(least.height(), room.height()));
    const QRect placed = placedInsideAvailableArea(this, place, least, mayShrink);
    // Setting an unchanged geometry is avoided. A real change sends move and resize events, which
    // run through event() again.
    if (placed != geometry())
        setGeometry(placed);
    m_normalPlace = placed;
}

// The rows of tool bars fitted to `width`, the least size of the window
// with them.
QSize UIPanoEditor::LeastSizeAtWidth(int width)
{
    // This does more than measure: the bars are really laid out for the given width, so the last
    // width asked for is the one the rows are left in.
    FitToolbarRows(width);
    // The layout hands its new least size to a shown window only once it
    // runs (a hidden one takes it when shown).
    if (isVisible() && layout())
        layout()->activate();
    // Takes the larger of the explicit minimum and the layout's hint, separately for width and
    // height.
    return minimumSize().expandedTo(minimumSizeHint());
}

// The place the window takes in its normal state: the last one it had, or
// a default one inside the screen.
QRect UIPanoEditor::NormalPlace() const
{
    // A remembered place that covers the available area is not accepted, since it would look
    // maximised after a restore.
    if (m_normalPlace.isValid() && !coversAvailableArea(this, m_normalPlace))
        return m_normalPlace;
    return DefaultPlace();
}

QRect UIPanoEditor::DefaultPlace() const
{
    // Leaves 200 pixels free on each side: a screen of 1920 by 1080 gives a window of 1520 by 680.
    return QApplication::desktop()->screenGeometry(this).adjusted(200, 200, -200, -200);
}

// In a narrow window the docks beside the view would take most of its
// width (the tool panels ask for the room of the widest): they are made
// narrower, down to half of the width they share with the view, and the
// panel scrolls. A wider dock the user drags stays until the window is
// resized.
void UIPanoEditor::GiveTheViewItsShare()
{
    if (!isVisible() || m_dwTool->isFloating() || !m_dwTool->isVisible())
        return;
    const Qt::DockWidgetArea area = dockWidgetArea(m_dwTool);
    if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea)
        return;
    // The two share a fixed width, so the dock gets half of the sum. A dock of 500 beside a view
    // of 300 becomes 400 each; a view at least as wide as the dock is left alone.
    const int docks = m_dwTool->width();
    const int view = m_wPano->width();
    if (view >= docks)
        return;
    resizeDocks({m_dwTool}, {(view + docks) / 2}, Qt::Horizontal);
}

// The width the widest bar of the top area takes in a row of its own.
int UIPanoEditor::WidestTopToolbar() const
{
    // Stays 0 when no bar is docked at the top, which then puts no demand on the window's width.
    int widest = 0;
    for (QToolBar *tb : Toolbars())
        if (toolBarArea(tb) == Qt::TopToolBarArea && !tb->isFloating() && !tb->isHidden())
            widest = std::max(widest, tb->sizeHint().width());
    return widest;
}

// ---- window state ----

void UIPanoEditor::RestoreWindowState()
{
    const QByteArray rect = storedBytes("Rect", true);
    // restoreGeometry refuses data it cannot read, so damaged settings lead to the default place
    // just as missing ones do.
    if (rect.isNull() || !restoreGeometry(rect))
        setGeometry(DefaultPlace());
    // The version number must equal the one given to saveState in SaveWindowState. Raising it in
    // both makes Qt ignore layouts stored earlier.
    restoreState(storedBytes("Dock", true), 0);
    // The normal place, reduced once more under a maximised window, is
    // brought inside the screen below, once the tool bars have their style.
    const bool maximised = storedBool("Maximized", true);
    if (maximised)
        setGeometry(geometry().adjusted(200, 200, -200, -200));
    m_toolDockVisible = m_dwTool->isVisible();
    m_layerDockVisible = m_dwLayer->isVisible();
    m_historyDockVisible = m_dwHistory->isVisible();
    UpdateHideAllDocks();
    m_whPointOfView->GetVanishingPointAction()->setChecked(storedBool("POView", true));
    m_whGrid->RestoreState(storedBytes("Grid", false));
    m_wPano->SetGrid(m_whGrid->isEnabled());
    m_whCrop->RestoreState(storedBytes("Crop", false));
    m_whVerticalLine->RestoreState(storedBytes("VerticalLine", false));
    const int size = storedInt("IconSize", 32);
    const int style = storedInt("IconText", 0);
    // Comes after the geometry is restored, because it fits the rows of bars to the window's
    // width. It also writes both values back to the settings.
    SetToolbarsStyle(style, size);
    m_wPano->SetAlphaColor(storedColor("Alpha", QColor(0, 0, 0, 128)));
    m_toolsValidation = storedInt("ToolsValidation", m_toolsValidation);
    // A normal place of our own making (none stored, or the reduced one
    // under a maximised window) leaves the view at least as wide as the
    // docks beside it where the screen allows.
    if (rect.isNull() || maximised) {
        const int docks = m_dwTool->isFloating() ? 0 : m_dwTool->sizeHint().width();
        // Room for the dock, a view of the same width and the separator between them. A dock hint
        // of 400 and a separator of 6 ask for 806 pixels; the window is widened to that but not
        // beyond the screen.
        const int shared = 2 * docks + QWidget::style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
        if (width() < shared)
            resize(std::min(shared, availableClientArea(this).width()), height());
    }
    // Run before maximising, so that the rectangle the window returns to later has already been
    // checked.
    KeepNormalPlaceInside(true);
    if (maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void UIPanoEditor::SaveWindowState()
{
    // The rows of tool bars follow the width of the window that opens next;
    // only the user's own breaks are part of the layout kept.
    for (QToolBar *tb : qAsConst(m_toolbarOrder))
        if (m_ownToolbarBreaks.contains(tb) && toolBarBreak(tb))
            removeToolBarBreak(tb);
    // The records go with the breaks. With the rows cleared as well, a later FitToolbarRows lays
    // the bars out afresh.
    m_ownToolbarBreaks.clear();
    m_toolbarRows.clear();
    store("Dock", saveState(0));
    // Read before returnToNormalPlace is called, since the answer would be lost afterwards.
    const bool maximised = isMaximized();
    store("Maximized", maximised);
    // Never a maximised or oversized rectangle as the normal place.
    if (maximised || isFullScreen())
        returnToNormalPlace(this, NormalPlace());
    const QRect normal = coversAvailableArea(this, geometry()) ? NormalPlace() : geometry();
    const QRect placed = placedInsideAvailableArea(this, normal, minimumSizeHint(), true);
    if (placed != geometry())
        setGeometry(placed);
    // Saved after the window was moved to its normal place, so the geometry stored is that one and
    // the maximised state travels in its own key.
    store("Rect", saveGeometry());
    store("POView", m_whPointOfView->GetVanishingPointAction()->isChecked());
    store("Grid", m_whGrid->SaveState());
    store("Crop", m_whCrop->SaveState());
    store("VerticalLine", m_whVerticalLine->SaveState());
    store("Alpha", m_wPano->GetAlphaColor());
    store("ToolsValidation", m_toolsValidation);
}

void UIPanoEditor::UpdateWindowTitle()
{
    QString file;
    bool modified = false;
    {
        // The inner block limits the lock to copying the two values. OnPanoUpdated calls this
        // method while holding its own PanoLocker, so the lock must be one that a thread can take
        // twice.
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        file = def->GetProjectFullFilename();
        modified = def->dirty;
    }
    // A modified project stored as trip.pano shows as "trip.pano*". A panorama without a file is
    // titled by its index and gets no asterisk.
    if (!file.isEmpty())
        setWindowTitle(
            QStringLiteral("%1%2").arg(QFileInfo(file).fileName(), modified ? QStringLiteral("*") : QString()));
    else
        setWindowTitle(tr("Panorama %1").arg(m_pano->panoIndex));
}

void UIPanoEditor::showEvent(QShowEvent *e)
{
    m_wPano->setFocus(Qt::MouseFocusReason);
    // A window is also shown again after being hidden, so this part runs once per opening. Closing
    // stays blocked until OnPreviewRenderDone releases it.
    if (!m_editorOpen) {
        setWidgetClosable(this, false);
        m_editorOpen = true;
        m_pano->SetEditorOpen(true);
    }
    QMainWindow::showEvent(e);
}

void UIPanoEditor::closeEvent(QCloseEvent *e)
{
    // Cleared so that a further show would count as a new opening. The panorama is told and the
    // view's boxes and point pickers are stopped before the base class handles the close.
    m_editorOpen = false;
    m_pano->SetEditorOpen(false);
    m_wPano->ClearPreviewBoxes();
    m_wPano->StopPointPickers();
    QMainWindow::closeEvent(e);
}

bool UIPanoEditor::event(QEvent *e)
{
    if (e->type() == QEvent::WhatsThisClicked) {
        showHelpDialog(static_cast<QWhatsThisClickedEvent *>(e)->href(), this);
        return true;
    }
    // The base class goes first, so the window already has its new size when the rows and the dock
    // are adjusted below.
    const bool result = QMainWindow::event(e);
    if (e->type() == QEvent::Resize) {
        FitToolbarRows(); // another width may need another number of rows of tool bars
        GiveTheViewItsShare();
    }
    const bool normalState = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // Left maximised, grown to a larger least size (more rows of tool bars)
    // or past the screen by a re-layout, the normal window is kept inside
    // the screen; a size the user chose is left alone. The check runs once
    // the window system's events at hand are served: a restore answered
    // with the maximised rectangle still, or a move or resize of the window
    // system's own, is then seen as it is.
    bool check = e->type() == QEvent::WindowStateChange;
    // Only a visible window in its normal state can teach m_normalPlace. Rectangles from a
    // maximised, minimised or full-screen window would spoil the place to return to.
    if ((e->type() == QEvent::Resize || e->type() == QEvent::Move) && isVisible() && normalState) {
        const QRect area = availableClientArea(this);
        if (coversAvailableArea(this, geometry())) {
            check = true;
        } else {
            m_normalPlace = geometry();
            if (e->type() == QEvent::Resize) {
                const QSize least = minimumSize().expandedTo(minimumSizeHint());
                // At or below the least size, or reaching out of the area, the window was probably
                // not sized by choice and is checked. Any other size is simply remembered as the
                // normal place.
                check = width() <= least.width() || height() <= least.height() || !area.contains(geometry());
            }
        }
    }
    // One queued check covers a burst of events; KeepNormalPlaceInside clears the flag when it
    // runs. Passing this window as the timer's context drops the call if the window is destroyed
    // first.
    if (check && isVisible() && !m_placeCheckQueued) {
        m_placeCheckQueued = true;
        QTimer::singleShot(0, this, [this] { KeepNormalPlaceInside(false); });
    }
    return result;
}

// ---- tool switching ----

void UIPanoEditor::ToolTriggered(QAction *action, bool checked)
{
    // The action comes from sender() in the callers, so it is null when a slot is called directly
    // and not through a signal.
    if (!action)
        return;
    // Switching off settles the tool's pending changes and touches no other tool.
    if (!checked) {
        ValidateTool(action);
        return;
    }
    const QList<QAction *> tools = m_toolActions;
    // Triggering a checked action unchecks it and runs its slot, which comes back here with
    // checked false. The other tool is thus validated and its panel replaced by the advisor's
    // before the caller shows the new panel.
    for (QAction *other : tools)
        if (other != action && other->isChecked())
            other->activate(QAction::Trigger);
}

void UIPanoEditor::ValidateTool(QAction *action)
{
    QObject *tool = m_toolValidators.value(action, nullptr);
    if (!tool)
        return;
    // The tools share no base class with these two methods, so they are found by signature at run
    // time. isDirty() and dirtyValidation(int) must stay invokable under exactly these names; a
    // renamed one compiles and is then skipped here without a message.
    const QMetaObject *meta = tool->metaObject();
    const int dirtyIndex = meta->indexOfMethod("isDirty()");
    const int validationIndex = meta->indexOfMethod("dirtyValidation(int)");
    if (dirtyIndex < 0 || validationIndex < 0)
        return;
    bool dirty = false;
    if (!meta->method(dirtyIndex).invoke(tool, Qt::DirectConnection, Q_RETURN_ARG(bool, dirty)))
        dirty = false;
    int choice = m_toolsValidation;
    // While asking, a tool without changes is left without a question or a call. With a remembered
    // answer dirtyValidation runs in either case, so it has to cope with a tool that is not dirty.
    if (m_toolsValidation == 2) {
        if (!dirty)
            return;
        UIDirtyQuestion question(this);
        question.SetAction(action);
        // Accepting gives 0 and any other way of leaving the dialog gives 1, the same coding a
        // remembered answer has. Remembering it stops the question until the settings page changes
        // the value.
        choice = question.exec() == QDialog::Accepted ? 0 : 1;
        if (question.isRemembered())
            m_toolsValidation = choice;
    }
    // Direct, so the changes are settled before the caller goes on to switch panels.
    meta->method(validationIndex).invoke(tool, Qt::DirectConnection, Q_ARG(int, choice));
}

void UIPanoEditor::ShowTool(WLayer *layer)
{
    // The link editor changes more than the panel: the Layers dock turns into the optimization
    // groups and the link window is connected to the panorama. Showing any other layer undoes
    // both, so leaving link mode has to pass through here.
    const bool linkMode = layer == m_whLinkEditor;
    m_uiLayer->SetOptimizationGroupsMode(linkMode);
    // Null once the destructor has deleted the link window.
    if (m_uiLinkEditor) {
        if (linkMode)
            m_uiLinkEditor->ConnectPano();
        else
            m_uiLinkEditor->DisconnectPano();
    }
    m_dwLayer->setWindowTitle(linkMode ? tr("Optimization groups") : tr("Layers"));
    layer->SetCursor(Qt::ArrowCursor);
    ShowToolWidget(layer->GetToolWidget(), layer->GetAction());
    m_whQuickPreview->SetMaskEditActive(layer == m_whMaskEdit);
}

void UIPanoEditor::ShowToolWidget(QWidget *panel, QAction *action)
{
    // Choosing a tool brings the dock back even if the user had closed it, and in front of the
    // history tab.
    m_dwTool->show();
    m_dwTool->raise();
    m_dwTool->setWindowIcon(action ? action->icon() : QIcon());
    m_dwTool->setWindowTitle(action ? action->text() : QString());
    // A panel not in the stack yet is added when first shown; setCurrentWidget needs it to be a
    // page already.
    if (m_swTool->indexOf(panel) < 0)
        m_swTool->addWidget(panel);
    m_swTool->setCurrentWidget(panel);
}

void UIPanoEditor::LayerTool(WLayer *layer, bool b)
{
    // Relies on sender(), so it has to be called from a slot that a tool's action triggered.
    // Validation of the old tool comes before the panel changes.
    ToolTriggered(qobject_cast<QAction *>(sender()), b);
    ShowTool(b ? layer : m_whAdvisor);
}

void UIPanoEditor::OnWHAdvisorTriggered(bool) { ShowTool(m_whAdvisor); }
void UIPanoEditor::OnWHColorTriggered(bool b) { LayerTool(m_whColor, b); }
void UIPanoEditor::OnWHCropTriggered(bool b) { LayerTool(m_whCrop, b); }
void UIPanoEditor::OnWHMovePictureTriggered(bool b) { LayerTool(m_whMovePicture, b); }
// Shows no panel of its own. The dock changes here only if another tool was on, whose switching
// off brings up the advisor.
void UIPanoEditor::OnWHMove2PictureTriggered(bool b) { ToolTriggered(qobject_cast<QAction *>(sender()), b); }
void UIPanoEditor::OnWHMaskEditTriggered(bool b) { LayerTool(m_whMaskEdit, b); }
void UIPanoEditor::OnWHPointOfViewTriggered(bool b) { LayerTool(m_whPointOfView, b); }
void UIPanoEditor::OnWHVerticalLineTriggered(bool b) { LayerTool(m_whVerticalLine, b); }
void UIPanoEditor::OnWHYawPitchRollTriggered(bool b) { LayerTool(m_whYawPitchRoll, b); }
void UIPanoEditor::OnWHLinkEditorTriggered(bool b) { LayerTool(m_whLinkEditor, b); }

// The level panel is not a layer, so ShowToolWidget is called directly and ShowTool's handling of
// link mode is skipped. That works because a link editor that was on is switched off by
// ToolTriggered, which goes through ShowTool.
void UIPanoEditor::OnUILevelTriggered(bool b)
{
    ToolTriggered(qobject_cast<QAction *>(sender()), b);
    if (b)
        ShowToolWidget(m_uiLevel, m_uiLevel->toolAction());
    else
        ShowTool(m_whAdvisor);
}

void UIPanoEditor::OnWProjectionSettingsTriggered(bool b)
{
    ToolTriggered(qobject_cast<QAction *>(sender()), b);
    if (b)
        ShowToolWidget(m_uiProjection, m_uiProjection->toolAction());
    else
        ShowTool(m_whAdvisor);
}

// Serves fusion and the preview settings, which share one panel and differ in its mode. Each
// passes its own flag by reference to remember whether the quick preview was on before the panel
// opened.
void UIPanoEditor::QuickPreviewPanel(bool b, bool fusion, bool &remembered)
{
    ToolTriggered(qobject_cast<QAction *>(sender()), b);
    if (b) {
        // Read after ToolTriggered on purpose: when changing from one of the two modes to the
        // other, the old mode has by then put the layer back, so this sees the user's state and
        // not the forced one.
        remembered = m_whQuickPreview->isEnabled();
        m_whQuickPreview->setEnabled(true);
        // With its action disabled the preview cannot be switched off while the panel needs it.
        // The Q key tests the same action and is blocked too.
        m_whQuickPreview->GetAction()->setEnabled(false);
        m_uiQuickPreview->setFusionMode(fusion);
        m_uiQuickPreview->storeCurrentValues();
        ShowToolWidget(m_uiQuickPreview, m_uiQuickPreview->toolAction());
    } else {
        ShowTool(m_whAdvisor);
        m_whQuickPreview->GetAction()->setEnabled(true);
        m_whQuickPreview->setEnabled(remembered);
    }
}

void UIPanoEditor::OnExposureWeightTriggered(bool b) { QuickPreviewPanel(b, true, m_fusionLayerWasEnabled); }

void UIPanoEditor::OnWQuickPreviewSettingsTriggered(bool b) { QuickPreviewPanel(b, false, m_previewLayerWasEnabled); }

void UIPanoEditor::OnWHGridTriggered(bool b) { m_wPano->SetGrid(b); }

// ---- keyboard ----

void UIPanoEditor::keyPressEvent(QKeyEvent *e)
{
    // Two presses within 300 milliseconds leave the active tool. The first only starts the timer,
    // where -1 means none is running; the second finds it running and triggers the checked tools
    // off, which validates them as a click would.
    if (e->key() == Qt::Key_Escape) {
        if (m_escapeTimerId == -1) {
            m_escapeTimerId = startTimer(300, Qt::CoarseTimer);
        } else {
            const QList<QAction *> tools = m_toolActions;
            for (QAction *a : tools)
                if (a->isChecked())
                    a->activate(QAction::Trigger);
        }
    } else if (e->key() == Qt::Key_Q) {
        if (m_whQuickPreview->GetAction()->isEnabled() && !m_whQuickPreview->isEnabled())
            m_whQuickPreview->setEnabled(true);
    }
}

void UIPanoEditor::keyReleaseEvent(QKeyEvent *e)
{
    // Holding a key down sends repeated release events. Without the auto-repeat test the preview
    // would flicker off and on while Q is held.
    if (e->key() == Qt::Key_Q && !e->isAutoRepeat() && m_whQuickPreview->GetAction()->isEnabled()
        && m_whQuickPreview->isEnabled())
        m_whQuickPreview->setEnabled(false);
}

void UIPanoEditor::timerEvent(QTimerEvent *e)
{
    // Qt timers of this kind repeat, so it is killed at its first tick. After that the next Escape
    // counts as a first press again.
    if (e->timerId() == m_escapeTimerId) {
        killTimer(m_escapeTimerId);
        m_escapeTimerId = -1;
    }
}

// ---- panorama updates and commands ----

void UIPanoEditor::OnPanoUpdated()
{
    QString failure;
    {
        PanoDef *def = nullptr;
        QVector<LayerDef> *layers = nullptr;
        // Held while the definition and the layer list are read and the tool layers refilled, so
        // neither can change halfway through.
        PanoLocker lock(m_pano, &def, &layers);
        QString text =
            CoordinatesText(def->maxWidth, def->maxHeight, def->x_nMin, def->x_nMax, def->y_nMin, def->y_nMax);
        // Angles are added only for projections that have an angular extent. They come in radians
        // and are shown in degrees with two decimals, so pi reads as 180.00.
        if (def->projectionObject->HasAngularExtent()) {
            double tMin = 0, tMax = 0, pMin = 0, pMax = 0;
            def->XYnCropToThetaPhiCrop(def->x_nMin, def->x_nMax, def->y_nMin, def->y_nMax, tMin, tMax, pMin, pMax);
            auto deg = [](double r) { return QString::number(r * 180.0 / M_PI, 'f', 2); };
            text += QStringLiteral("   --   ") + tr("Theta Min/Max(%1 / %2)").arg(deg(tMin), deg(tMax))
                + QStringLiteral("   --   ") + tr("Phi Min/Max(%1 / %2)").arg(deg(pMin), deg(pMax));
        }
        m_coordinatesLabel->setText(text);
        m_actRedo->setEnabled(m_pano->HistoryCanRedo());
        m_actUndo->setEnabled(m_pano->HistoryCanUndo());
        // Moves the check mark without emitting triggered, so OnFitPano does not run and start
        // another fit from inside an update.
        m_actFitPano->setChecked(def->fitMode() == 1);
        double cx = 0, cy = 0;
        def->GetThetaLine(0.0, cx);
        def->GetPhiLine(0.0, cy);
        const int projection = def->GetProjection();
        // Has to come before the items are cleared, as the current mask item is gone afterwards.
        // RestoreCurrentItem picks it up again once the new items are in.
        m_whMaskEdit->RememberCurrentItem();
        m_whColor->ClearItems();
        m_whMaskEdit->ClearItems();
        m_wPano->ClearPreviewBoxes();
        m_whMovePicture->ClearItems();
        m_whMove2Picture->ClearItems();
        QList<MovePictureItem *> moves1, moves0;
        QList<WHMaskEditItem *> masks;
        QList<WHColorItem2 *> colours;
        // Right after a removal the layer list can still hold the removed
        // pictures: only pictures of the definition get items.
        const int count = qMin(layers->size(), def->images.size());
        try {
            for (int i = 0; i < count; ++i) {
                const LayerDef &layer = (*layers)[i];
                const QRectF rect(layer.x, layer.y, layer.width, layer.height);
                // The renderer made the picture ready to draw: the pixmap
                // shares its pixels, nothing is converted here.
                const QPixmap pixmap = QPixmap::fromImage(layer.picture);
                // The layer's rectangles hold two corners and Qt wants a corner and a size: 10, 20
                // to 110, 70 becomes 100 wide and 50 high.
                QVector<QRectF> boxes;
                for (const LayerRect &r : layer.rects)
                    boxes.append(QRectF(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0));
                const QPointF point(layer.centreX, layer.centreY);
                m_wPano->AddPreviewBox(pixmap, rect, point, boxes);
                // Each layer gets a preview box, but an invisible picture gets no items, so the
                // tools have nothing to offer for it. The index i still counts invisible pictures
                // and stays valid for the definition.
                if (!def->IsImageVisible(i))
                    continue;
                double yaw = 0, pitch = 0, roll = 0, focal = 0, fov = 0, k1 = 0, k2 = 0, k3 = 0, ox = 0, oy = 0;
                def->GetImageLocation(i, yaw, pitch, roll, focal, fov, k1, k2, k3, ox, oy);
                const QPoint pos(static_cast<int>(point.x()), static_cast<int>(point.y()));
                const QString path = def->images[i] ? def->images[i]->GetPath() : QString();
                auto fill = [&](EditorPictureItem *item) {
                    item->position = pos;
                    item->picture = i;
                    item->path = path;
                    item->pixmap = pixmap;
                    item->previewRect = rect;
                };
                // The two move layers each get an object of their own with the same start values,
                // so moving a picture in one does not alter the other's item. The initial values
                // keep the state before a move.
                for (QList<MovePictureItem *> *list : {&moves1, &moves0}) {
                    auto *m = new MovePictureItem;
                    fill(m);
                    m->initialPosition = pos;
                    m->yaw = m->initialYaw = static_cast<float>(yaw);
                    m->pitch = m->initialPitch = static_cast<float>(pitch);
                    m->roll = m->initialRoll = static_cast<float>(roll);
                    m->fov = m->initialFov = static_cast<float>(fov);
                    list->append(m);
                }
                auto *mask = new WHMaskEditItem;
                fill(mask);
                masks.append(mask);
                auto *colour = new WHColorItem2;
                fill(colour);
                // The list of colour settings can be shorter than the list of pictures; a picture
                // without an entry gets type 0.
                colour->colorType = i < def->colorTrfs.size() ? def->colorTrfs[i].GetType() : 0;
                colours.append(colour);
            }
        } catch (const ZException &e) {
            // Shown after the unlock: the box's event loop would deliver a
            // queued update into this one.
            failure = e.message();
        }
        // Reverses disablePreviewBoxesDrawing, which rotation, undo and redo call so that the old
        // boxes are not drawn while the new ones are awaited.
        m_wPano->enablePreviewBoxesDrawing();
        // Also runs after an exception, so the items made before the failing picture still reach
        // their layers.
        for (MovePictureItem *m : moves1)
            m_whMovePicture->AddItem(m);
        for (MovePictureItem *m : moves0)
            m_whMove2Picture->AddItem(m);
        for (WHMaskEditItem *m : masks)
            m_whMaskEdit->AddItem(m);
        for (WHColorItem2 *c : colours)
            m_whColor->AddItem(c);
        for (WHMovePicture *l : {m_whMovePicture, m_whMove2Picture})
            if (l->isEnabled())
                l->verifyCurrentIndex();
        if (m_whMaskEdit->isEnabled())
            m_whMaskEdit->RestoreCurrentItem();
        m_whColor->UpdateModeIcon();
        m_whPointOfView->SetCenter(QPointF(cx, cy));
        m_whVerticalLine->UpdateProjection(projection);
        UpdateWindowTitle();
        menuBar()->setEnabled(true);
        for (QToolBar *tb : {m_tbSave, m_tbGeom, m_tbEditors, m_tbColor, m_tbRender})
            tb->setEnabled(true);
    }
    m_wPano->update();
    if (!failure.isEmpty())
        QMessageBox::critical(this, tr("Error"), failure, QMessageBox::Ok);
}

void UIPanoEditor::SetCloseButtonEnabled(bool enable)
{
    if (!enable) {
        // Counts the requests to keep the window open. With two pending, the first release lowers
        // the count to 1 and returns, and the second enables closing.
        ++m_closeLockCount;
        setWidgetClosable(this, false);
        m_actClose->setEnabled(false);
        return;
    }
    if (m_closeLockCount - 1 > 0) {
        --m_closeLockCount;
        return;
    }
    // Set to 0 and not decremented, so a release without a matching request cannot take the count
    // below zero.
    m_closeLockCount = 0;
    setWidgetClosable(this, true);
    m_actClose->setEnabled(true);
}

void UIPanoEditor::OnPreviewRenderStart()
{
    // Closing is locked here and again at the end, which raises the count by two.
    // OnPreviewRenderDone releases twice, so a change to one of the methods has to be made in the
    // other.
    SetCloseButtonEnabled(false);
    // No saving or exporting while a render runs; OnPreviewRenderDone enables the same actions
    // again.
    for (QAction *a : SaveActions())
        a->setEnabled(false);
    m_whCrop->GetAction()->setEnabled(false);
    SetCloseButtonEnabled(false);
}

void UIPanoEditor::OnPreviewRenderDone()
{
    SetCloseButtonEnabled(true);
    for (QAction *a : SaveActions())
        a->setEnabled(true);
    m_whCrop->GetAction()->setEnabled(true);
    m_actUILevel->setEnabled(true);
    m_actExposureWeight->setEnabled(true);
    SetCloseButtonEnabled(true);
}

void UIPanoEditor::OnFitPano(bool b)
{
    if (b)
        m_pano->PanoramaFitOn();
    else
        m_pano->PanoramaFitOff();
}

// Angles are in degrees, as the quarter turns below show. The boxes on screen belong to the old
// position, so their drawing is off until OnPanoUpdated turns it on.
void UIPanoEditor::OnTransform(float yaw, float pitch, float roll)
{
    m_pano->PanoramaRotate(yaw, pitch, roll);
    m_wPano->disablePreviewBoxesDrawing();
}

void UIPanoEditor::OnLeveling() { m_pano->PanoramaLeveling(); }

void UIPanoEditor::RotationLeft() { OnTransform(0, 0, -90); }

void UIPanoEditor::RotationRight() { OnTransform(0, 0, 90); }

void UIPanoEditor::Rotation180() { OnTransform(0, 0, 180); }

void UIPanoEditor::OnControlPointCommand(QString cmd)
{
    // Commands other than optimising need the link editor, so it is switched on first as if its
    // button had been clicked, with the previous tool validated. Optimising runs without leaving
    // the current tool.
    if (cmd != QLatin1String("<panorama_optimize>") && !m_whLinkEditor->GetAction()->isChecked())
        m_whLinkEditor->GetAction()->activate(QAction::Trigger);
    m_whLinkEditor->OnLinkActivated(cmd);
}

void UIPanoEditor::OnOpenSettings()
{
    // The bars share one size and style, so the geometry bar can speak for them as the current
    // values of the page.
    auto *page = new UIPreviewSettings(m_whGrid, m_tbGeom->iconSize().height(), int(m_tbGeom->toolButtonStyle()));
    connect(page, &UIPreviewSettings::Changed, this, &UIPanoEditor::OnPreviewSettingsChanged);
    page->SetToolsValidation(m_toolsValidation);
    // The GPU draws the preview at the view's own size: the preview width
    // only counts for the CPU preview.
    if (page->m_gbPeview)
        page->m_gbPeview->setEnabled(!(kernelParameters && kernelParameters->gpuEnabled));
    auto *dialog = new UISettings2(this, Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    dialog->AddPage(page);
    dialog->exec();
    // Read after the dialog has ended, whichever way it was closed. The page is used until the end
    // of this method, so the dialog must not be deleted sooner.
    m_toolsValidation = page->ToolsValidation();
    if (kernelParameters && m_pano) {
        // The limits belong to the panorama's history and are changed under its lock.
        PanoLocker lock(m_pano);
        m_pano->history.SetLimits(kernelParameters->preview_historyLevelLimit,
                                  kernelParameters->preview_historyMemoryLimit);
    }
    // A rotation by zero leaves the pictures where they are; it is requested only when the preview
    // size was changed.
    if (page->m_previewSizeChanged && m_pano)
        m_pano->PanoramaRotate(0, 0, 0);
    delete dialog;
}

void UIPanoEditor::OnPreviewSettingsChanged()
{
    // The page is found through sender(), so this works as a slot only; a direct call returns
    // without doing anything. Changes take effect while the dialog is still open.
    auto *page = qobject_cast<UIPreviewSettings *>(sender());
    if (!page)
        return;
    SetToolbarsStyle(page->m_toolButtonStyle, page->m_iconSize);
    if (m_whGrid)
        m_whGrid->SetGridSettings(page->GridSettings());
}

void UIPanoEditor::OnHelp() { showHelpDialog(QStringLiteral("index.html"), this); }

void UIPanoEditor::UpdateHideAllDocks()
{
    const bool allHidden = !m_dwLayer->isVisible() && !m_dwTool->isVisible() && !m_dwHistory->isVisible();
    const bool blocked = m_actHideAllDocks->blockSignals(true);
    m_actHideAllDocks->setChecked(allHidden);
    m_actHideAllDocks->blockSignals(blocked);
    // When the docks were closed one by one there is no earlier state worth returning to, so
    // unchecking the action will show the three of them.
    if (allHidden)
        m_layerDockVisible = m_toolDockVisible = m_historyDockVisible = true;
}

void UIPanoEditor::OnHideAllDocks(bool b)
{
    // Without this block each hide() would run UpdateHideAllDocks. After the last one it would set
    // the three flags to true, and a history dock that was closed before would come back with the
    // others.
    for (QDockWidget *d : {m_dwLayer, m_dwTool, m_dwHistory})
        d->blockSignals(true);
    if (b) {
        m_layerDockVisible = m_dwLayer->isVisible();
        m_toolDockVisible = m_dwTool->isVisible();
        m_historyDockVisible = m_dwHistory->isVisible();
        m_dwLayer->hide();
        m_dwTool->hide();
        m_dwHistory->hide();
    } else {
        m_dwLayer->setVisible(m_layerDockVisible);
        m_dwTool->setVisible(m_toolDockVisible);
        m_dwHistory->setVisible(m_historyDockVisible);
    }
    for (QDockWidget *d : {m_dwLayer, m_dwTool, m_dwHistory})
        d->blockSignals(false);
    // Taken from the docks themselves, since the remembered flags need not match the requested
    // state exactly.
    const bool allHidden = !m_dwLayer->isVisible() && !m_dwTool->isVisible() && !m_dwHistory->isVisible();
    const bool blocked = m_actHideAllDocks->blockSignals(true);
    m_actHideAllDocks->setChecked(allHidden);
    m_actHideAllDocks->blockSignals(blocked);
}

void UIPanoEditor::OnDockVisibilityChanged(bool) { UpdateHideAllDocks(); }

void UIPanoEditor::OnUILayerPictureSelectionChanged()
{
    m_whMovePicture->SetSelectedPictures(m_uiLayer->SelectedPictures());
}

void UIPanoEditor::OnUILayerCurrentPictureChanged() {}

void UIPanoEditor::Redo()
{
    // Switched off before the history step, so the view does not draw the boxes of the state being
    // left.
    m_wPano->disablePreviewBoxesDrawing();
    m_pano->HistoryRedo();
    m_actRedo->setEnabled(m_pano->HistoryCanRedo());
    m_actUndo->setEnabled(m_pano->HistoryCanUndo());
}

void UIPanoEditor::Undo()
{
    m_wPano->disablePreviewBoxesDrawing();
    m_pano->HistoryUndo();
    m_actRedo->setEnabled(m_pano->HistoryCanRedo());
    m_actUndo->setEnabled(m_pano->HistoryCanUndo());
}

// ---- saving and exporting ----

bool UIPanoEditor::Report(bool ok, const QString &error)
{
    // The title is refreshed after a failure too, because it shows the file name and modified mark
    // as they are now.
    if (!ok)
        QMessageBox::critical(this, tr("Error"), error, QMessageBox::Ok);
    UpdateWindowTitle();
    return ok;
}

void UIPanoEditor::OnSave()
{
    // The callback lets the panorama ask for a name. NoName is neither success nor failure, so it
    // shows no message and leaves the title alone; the error text is displayed for a failed save
    // only.
    const Pano::SaveOutcome outcome = m_pano->SaveInPlaceOrAs([this] { return AskProjectPath(); });
    if (outcome != Pano::SaveOutcome::NoName)
        Report(outcome == Pano::SaveOutcome::Saved, m_pano->lastErrorMessage());
}

QString UIPanoEditor::AskProjectPath()
{
    QString proposed;
    {
        // The lock ends with this block, before the dialog opens. Held across the dialog it would
        // keep the panorama locked for as long as the user takes to choose.
        PanoDef *def = nullptr;
        PanoLocker lock(m_pano, &def);
        proposed = def->GetProjectFullFilename();
    }
    return EditorFileDialogs::current().saveProjectFileName(proposed, this);
}

void UIPanoEditor::SaveProjectAs(bool legacyFormat)
{
    // The old format is confirmed before a name is asked, so a refusal ends the command without a
    // file dialog. An empty path means the user cancelled.
    if (legacyFormat && !confirmOldFormatSave(this, m_pano))
        return;
    const QString path = AskProjectPath();
    if (path.isEmpty())
        return;
    const bool ok = m_pano->SaveAs(path, legacyFormat);
    Report(ok, m_pano->lastErrorMessage());
}

void UIPanoEditor::OnSaveAs() { SaveProjectAs(false); }

void UIPanoEditor::OnSaveOldAs() { SaveProjectAs(true); }

void UIPanoEditor::OnExtSaveAs()
{
    const QString path = AskProjectPath();
    if (path.isEmpty())
        return;
    UIExtSaveAsSettings dialog(m_pano, path, this);
    dialog.exec();
    // Done whatever the dialog's result was, since it may have saved the project under another
    // name.
    UpdateWindowTitle();
}

void UIPanoEditor::OnSaveAsTemplate()
{
    UISaveAsTemplate dialog(m_pano, this);
    dialog.exec();
}

void UIPanoEditor::OnPTSaveAs()
{
    const QString path = EditorFileDialogs::current().exportPanotoolsFileName(this);
    if (path.isEmpty())
        return;
    QString error;
    bool ok = false;
    {
        PanoDef *def = nullptr;
        // Released at the end of the block, so that Report's message box, which runs an event
        // loop, opens with the panorama unlocked.
        PanoLocker lock(m_pano, &def);
        // The ending as written: ".PTP" gives a PTGui project.
        ok = def->ExportPanoToolsByEnding(path, &error);
    }
    Report(ok, error);
}

void UIPanoEditor::OnSaveAsPapywizard()
{
    const QString path = EditorFileDialogs::current().exportPapywizardFileName(this);
    if (path.isEmpty())
        return;
    const bool ok = m_pano->ExportPapywizard(path);
    Report(ok, m_pano->lastErrorMessage());
}

void UIPanoEditor::OnMergePanoramas()
{
    const QStringList paths = EditorFileDialogs::current().openProjectFileNames(this);
    if (paths.isEmpty())
        return;
    QVector<PanoDef *> defs = EditorFileDialogs::current().loadPanoDefs(paths, this);
    // Nothing is merged when no project could be loaded, and deleting an empty list afterwards
    // does no harm.
    if (!defs.isEmpty())
        m_pano->MergePanoramas(defs);
    // The merge copies what it takes; the sources are ours to free.
    qDeleteAll(defs);
}
