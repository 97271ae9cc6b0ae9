/*
 * Lets the user edit the final render settings of a bound panorama on a private working copy,
 * m_panoDef. refresh copies the live definition under its lock, and LoadValues shows the copy in
 * the controls. A change in a control runs StoreValues and then LoadValues, so that dependent
 * controls follow, while m_updating keeps the signals raised by loading from being taken for user
 * edits. OnOK checks the settings, then compares and copies them into the live definition under
 * the lock and marks the panorama dirty.
 */
#include "Vistamer2/render/UIFinalRenderSettings.h"

#include "Vistamer2/render/QSliderBackground.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIBlendSettings.h"
#include "Vistamer2/render/UIInterpolatorSettings.h"
#include "Vistamer2/render/UIOutputData.h"
#include "Vistamer2/views/ItemDelegates.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/ZSave.h"
#include "Zui/Zui.h"
#include "Zui/ZuiGroupBoxPictureFileFormat.h"
#include "Zui/ZuiScrollArea.h"
#include "Zui/ZuiWidgetToolHelp.h"

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

// Shared by all instances: the constructor reads it from the settings, checkFormatLimits may clear
// it, and the destructor writes it back.
bool UIFinalRenderSettings::s_jpgSizeWarning = true;

namespace {
// Two translation contexts: formText serves the strings of the form, text those of the messages
// and the template help. A string looked up under the wrong one would come out untranslated.
const char *const kFormCtx = "UIFinalRenderSettingsClass";
const char *const kCtx = "UIFinalRenderSettings";
const QString kJpgWarningKey = QStringLiteral("UIFinalRenderSettings/WMBoxJPG");

QString formText(const char *text) { return QCoreApplication::translate(kFormCtx, text); }
QString text(const char *t) { return QCoreApplication::translate(kCtx, t); }

// May give null, so callers test the result before using it.
SettingsManager *settings() { return RenderServices::instance().settings; }

// A size or percent box that takes a number typed beyond its range as the
// nearest bound once the box is left: refused key by key, a "200" typed
// into a box whose largest is 150 would stop at "20" and end at the
// smallest.
class BoundedSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

protected:
    // Only an Invalid verdict on a readable number above the maximum is softened. Intermediate
    // lets the key through without making the text a value yet; letters leave ok false and stay
    // refused.
    QValidator::State validate(QString &input, int &pos) const override
    {
        const QValidator::State state = QSpinBox::validate(input, pos);
        bool ok = false;
        const qint64 typed = typedNumber(input, &ok);
        return state == QValidator::Invalid && ok && typed > maximum() ? QValidator::Intermediate : state;
    }
    // Called by Qt when the text left in the box is not acceptable. With a maximum of 150, "200%"
    // is rewritten as "150%"; text that is no number, or is in range, is left as it is.
    void fixup(QString &input) const override
    {
        bool ok = false;
        const qint64 typed = typedNumber(input, &ok);
        if (ok && (typed > maximum() || typed < minimum()))
            input = prefix() + textFromValue(typed > maximum() ? maximum() : minimum()) + suffix();
    }

private:
    // Parses in 64 bits so that a number too large for an int, such as 5000000000, still compares
    // as above the maximum. Prefix and suffix are removed first: "120%" gives 120.
    qint64 typedNumber(const QString &input, bool *ok) const
    {
        QString digits = input;
        if (digits.startsWith(prefix()))
            digits.remove(0, prefix().size());
        if (digits.endsWith(suffix()))
            digits.chop(suffix().size());
        return QLocale::c().toLongLong(digits.trimmed(), ok);
    }
};
} // namespace

UIFinalRenderSettings::UIFinalRenderSettings(QWidget *parent) : QWidget(parent)
{
    // The form is built before any connection is made, so the starting values set there reach no
    // handler.
    buildForm();
    setWindowIcon(QIcon(QStringLiteral("UI:render.png")));
    m_pbFilenameTpl->setIcon(QIcon(QStringLiteral("UI:help_16.png")));

    m_templateHelp = new ZuiWidgetToolHelp(this);
    m_templateHelp->setObjectName(QStringLiteral("m_templateHelp"));
    m_templateHelp->setWindowTitle(text("Rendering file template"));
    m_templateHelp->SetTitle(text("Template syntax"));
    m_templateHelp->SetHelp(PanoDef::GetRenderTemplateHelp());

    // Folder completion offers drives and directories only; files are filtered out.
    auto *model = new QFileSystemModel(this);
    model->setFilter(QDir::Drives | QDir::AllDirs | QDir::NoDotAndDotDot);
    model->setRootPath(QString());
    auto *completer = new QCompleter(model, this);
    m_leFolderTpl->setCompleter(completer);
    // The folder box accepts separators and a drive colon. The file name box below refuses them
    // too, so a name template cannot carry a path.
    m_leFolderTpl->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^?*\"<>|]*")), m_leFolderTpl));
    m_leFilenameTpl->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\\\/:?*\"<>|]*")), m_leFilenameTpl));
    m_uiFileFormat->SetRemoveAlphaVisible(false);

    // valueChanged can also have a text overload, so the int one is named explicitly.
    connect(m_spinWidth, QOverload<int>::of(&QSpinBox::valueChanged), this, &UIFinalRenderSettings::OnWidthChanged);
    connect(m_spinHeight, QOverload<int>::of(&QSpinBox::valueChanged), this, &UIFinalRenderSettings::OnHeightChanged);
    connect(m_spinPercent, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &UIFinalRenderSettings::OnSpinPercentChanged);
    connect(m_sliderPercent, &QSlider::valueChanged, this, &UIFinalRenderSettings::OnSliderPercentChanged);
    connect(m_pbFolderTplBrowse, &QPushButton::clicked, this, &UIFinalRenderSettings::OnOpenDirectory);
    connect(m_pbFilenameTpl, &QPushButton::clicked, m_templateHelp, &QWidget::show);
    connect(m_uiInterpolatorSetting, &UIInterpolatorSettings::Changed, this,
            &UIFinalRenderSettings::OnUIInterpolatorChanged);
    connect(m_uiFileFormat, &ZuiGroupBoxPictureFileFormat::Changed, this, &UIFinalRenderSettings::OnUIFileFormatChanged);
    connect(m_uiOutputData, &UIOutputData::Changed, this, &UIFinalRenderSettings::OnUIOutputDataChanged);
    connect(m_leFilenameTpl, &QLineEdit::textChanged, this, &UIFinalRenderSettings::OnTextChanged);
    connect(m_leFolderTpl, &QLineEdit::textChanged, this, &UIFinalRenderSettings::OnTextChanged);
    // clicked, unlike toggled, is not raised by the setChecked calls in LoadValues, and it fires
    // once per choice rather than once for each of the two buttons.
    connect(m_rbOutputOverwrite, &QRadioButton::clicked, this, &UIFinalRenderSettings::OnOverwriteChanged);
    connect(m_rbOutputAutoNumber, &QRadioButton::clicked, this, &UIFinalRenderSettings::OnOverwriteChanged);
    connect(m_twLayer, &QTreeWidget::itemChanged, this, &UIFinalRenderSettings::OnTWLayerItemChanged);
    // A new blend mode takes the same route as a new file format, so the size ranges are worked
    // out again as well.
    connect(m_uiBlendSetting, &UIBlendSettings::blendModeChanged, this, &UIFinalRenderSettings::OnUIFileFormatChanged);

    if (SettingsManager *s = settings()) {
        s->setDefault(kJpgWarningKey, true, false);
        s_jpgSizeWarning = s->boolValue(kJpgWarningKey);
    }
    // In an item view the mouse events arrive at the viewport and the key events at the tree, so
    // the filter is installed on both.
    m_twLayer->installEventFilter(this);
    m_twLayer->viewport()->installEventFilter(this);
}

UIFinalRenderSettings::~UIFinalRenderSettings()
{
    // The boxes go after the working copy: a size or percent typed into one
    // of them, which its focus leaving as it goes would apply, reaches
    // nothing (`destroyed` is still emitted).
    for (QObject *child : findChildren<QObject *>())
        child->blockSignals(true);
    // Keeps a "Do not show this message box again" choice for the next form and the next run.
    if (SettingsManager *s = settings())
        s->setValue(kJpgWarningKey, s_jpgSizeWarning);
}

// Creates the widgets and layouts inside one scroll area and gives them neutral starting values.
// It connects nothing and reads no panorama; the constructor and LoadValues do that.
void UIFinalRenderSettings::buildForm()
{
    setObjectName(QStringLiteral("UIFinalRenderSettingsClass"));
    resize(625, 561);
    setWindowTitle(formText("Final render properties"));
    verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    m_scroll = new ZuiScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("m_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Created without a parent; m_scroll takes ownership in setWidget at the end.
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 624, 551);
    verticalLayout = new QVBoxLayout(scrollAreaWidgetContents);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    QWidget *host = scrollAreaWidgetContents;
    // Sets the object name and returns the pointer with its own type, so creation, naming and
    // assignment fit in one statement.
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    // Output size.
    m_gbOuptutSize = named(new QGroupBox(formText("Size"), host), "m_gbOuptutSize");
    auto *verticalLayout_4 = named(new QVBoxLayout(m_gbOuptutSize), "verticalLayout_4");
    auto *hboxLayout = named(new QHBoxLayout(), "hboxLayout");
    label_1 = named(new QLabel(formText("Width:"), m_gbOuptutSize), "label_1");
    label_1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_spinWidth = named(new BoundedSpinBox(m_gbOuptutSize), "m_spinWidth");
    m_spinWidth->setMaximum(10000000);
    m_spinWidth->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label_2 = named(new QLabel(formText("Height:"), m_gbOuptutSize), "label_2");
    label_2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_spinHeight = named(new BoundedSpinBox(m_gbOuptutSize), "m_spinHeight");
    m_spinHeight->setMaximum(10000000);
    m_spinHeight->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hboxLayout->addWidget(label_1);
    hboxLayout->addWidget(m_spinWidth);
    hboxLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    hboxLayout->addWidget(label_2);
    hboxLayout->addWidget(m_spinHeight);
    auto *horizontalLayout = named(new QHBoxLayout(), "horizontalLayout");
    m_lbSizeMin = named(new QLabel(formText("1%"), m_gbOuptutSize), "m_lbSizeMin");
    m_sliderPercent = named(new QSliderBackground(m_gbOuptutSize), "m_sliderPercent");
    // The slider runs over 0 to 100 whatever percentages are allowed: it is a position between
    // m_minPercent and m_maxPercent, not the percentage itself. LoadValues does the conversion.
    m_sliderPercent->setRange(0, 100);
    m_sliderPercent->setValue(100);
    m_sliderPercent->setOrientation(Qt::Horizontal);
    m_sliderPercent->setTickPosition(QSlider::TicksAbove);
    m_sliderPercent->setTickInterval(10);
    m_sliderPercent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_lbSizeMax = named(new QLabel(formText("200%"), m_gbOuptutSize), "m_lbSizeMax");
    m_spinPercent = named(new BoundedSpinBox(m_gbOuptutSize), "m_spinPercent");
    m_spinPercent->setRange(0, 200);
    m_spinPercent->setValue(100);
    m_spinPercent->setSuffix(QStringLiteral("%"));
    // A size or percent typed outside the range offered becomes the nearest
    // one offered, in sight, rather than the value it had before.
    for (QSpinBox *spin : {m_spinWidth, m_spinHeight, m_spinPercent})
        spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    horizontalLayout->addWidget(m_lbSizeMin);
    horizontalLayout->addWidget(m_sliderPercent);
    horizontalLayout->addWidget(m_lbSizeMax);
    horizontalLayout->addWidget(m_spinPercent);
    m_lbDPI = named(new QLabel(QStringLiteral("-"), m_gbOuptutSize), "m_lbDPI");
    verticalLayout_4->addLayout(hboxLayout);
    verticalLayout_4->addLayout(horizontalLayout);
    verticalLayout_4->addWidget(m_lbDPI);
    verticalLayout->addWidget(m_gbOuptutSize);

    m_uiInterpolatorSetting = named(new UIInterpolatorSettings(host), "m_uiInterpolatorSetting");
    m_uiInterpolatorSetting->setTitle(formText("Interpolator"));
    verticalLayout->addWidget(m_uiInterpolatorSetting);
    m_uiBlendSetting = named(new UIBlendSettings(host), "m_uiBlendSetting");
    m_uiBlendSetting->setTitle(formText("Blending presets"));
    verticalLayout->addWidget(m_uiBlendSetting);
    m_uiFileFormat = named(new ZuiGroupBoxPictureFileFormat(host), "m_uiFileFormat");
    m_uiFileFormat->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verticalLayout->addWidget(m_uiFileFormat);
    m_uiOutputData = named(new UIOutputData(host), "m_uiOutputData");
    m_uiOutputData->setTitle(formText("Exported data"));
    verticalLayout->addWidget(m_uiOutputData);

    // Output folder, file name, the list of outputs, the overwrite policy.
    m_gbOutput = named(new QGroupBox(formText("Output"), host), "m_gbOutput");
    gridLayout_3 = named(new QGridLayout(m_gbOutput), "gridLayout_3");
    label_5 = named(new QLabel(formText("Folder:"), m_gbOutput), "label_5");
    m_leFolderTpl = named(new QLineEdit(m_gbOutput), "m_leFolderTpl");
    m_leFolderTpl->setToolTip(formText("Select output file"));
    m_leFolderTpl->setWhatsThis(formText("Select output file"));
    m_pbFolderTplBrowse = named(new QPushButton(QStringLiteral("..."), m_gbOutput), "m_pbFolderTplBrowse");
    label_6 = named(new QLabel(formText("Filename:"), m_gbOutput), "label_6");
    m_leFilenameTpl = named(new QLineEdit(m_gbOutput), "m_leFilenameTpl");
    m_leFilenameTpl->setToolTip(formText("Select output file"));
    m_leFilenameTpl->setWhatsThis(formText("Select output file"));
    m_pbFilenameTpl = named(new QPushButton(m_gbOutput), "m_pbFilenameTpl");
    m_twLayer = named(new QTreeWidget(m_gbOutput), "m_twLayer");
    m_twLayer->setMinimumHeight(96);
    m_twLayer->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_twLayer->setColumnCount(2);
    m_twLayer->setHeaderLabels({formText("Name"), formText("Status")});
    ElideNamesInTheMiddle(m_twLayer);
    // Radio buttons with the same parent exclude each other, so checking one clears the other, and
    // StoreValues needs to read only this one.
    m_rbOutputOverwrite = named(new QRadioButton(formText("Overwrite existing files"), m_gbOutput), "m_rbOutputOverwrite");
    m_rbOutputOverwrite->setChecked(true);
    m_rbOutputAutoNumber = named(
        new QRadioButton(formText("Add a numerical suffix to filename to prevent overwrite"), m_gbOutput),
        "m_rbOutputAutoNumber");
    gridLayout_3->addWidget(label_5, 1, 0);
    gridLayout_3->addWidget(m_leFolderTpl, 1, 1);
    gridLayout_3->addWidget(m_pbFolderTplBrowse, 1, 2, 1, 2);
    gridLayout_3->addWidget(label_6, 3, 0);
    gridLayout_3->addWidget(m_leFilenameTpl, 3, 1);
    gridLayout_3->addWidget(m_pbFilenameTpl, 3, 2, 1, 2);
    gridLayout_3->addWidget(m_twLayer, 5, 1, 1, 3);
    gridLayout_3->addWidget(m_rbOutputOverwrite, 7, 1, 1, 3);
    gridLayout_3->addWidget(m_rbOutputAutoNumber, 8, 1, 1, 3);
    verticalLayout->addWidget(m_gbOutput);

    // The contents are handed over once their layout is filled, as QScrollArea requires of a
    // widget's layout.
    m_scroll->setWidget(scrollAreaWidgetContents);
    verticalLayout_2->addWidget(m_scroll);
    // Tab order works only between widgets of one window. Until setWidget the contents are a
    // window of their own, so these calls must follow it.
    setTabOrder(m_spinWidth, m_spinHeight);
    setTabOrder(m_spinHeight, m_sliderPercent);
    setTabOrder(m_sliderPercent, m_spinPercent);
    setTabOrder(m_spinPercent, m_twLayer);
    setTabOrder(m_twLayer, m_scroll);
}

// ---- Binding and refresh -------------------------------------------------------------

void UIFinalRenderSettings::refresh()
{
    // With nothing bound the controls keep what they show.
    if (!m_pano)
        return;
    {
        // The lock is held for the copy alone and released before any control is touched. Edits in
        // the working copy that OnOK has not confirmed are overwritten here.
        RenderPanoLocker lock(m_pano);
        m_panoDef.CopyFrom(*lock.def());
    }
    // The ranges depend on the chosen format's size limit: the format box
    // shows the refreshed copy's format before they are computed, or a
    // first binding would size a PSD panorama by the previous format.
    const bool kept = m_updating;
    // Without the guard, a Changed signal from the format box would run OnUIFileFormatChanged,
    // which stores the controls' previous values over the copy just taken.
    m_updating = true;
    m_uiFileFormat->SetFormat(m_panoDef.GetRenderFileType());
    m_updating = kept;
    // Ranges come before values: a spin box clamps setValue to the range it has at that moment,
    // and the slider position is computed from the percentage bounds.
    UpdateSizeRanges();
    LoadValues(m_panoDef);
}

// Accepts null, which unbinds: the old connection is dropped, refresh returns at once and no new
// connection is made.
void UIFinalRenderSettings::SetPano(RenderPanoLink *pano)
{
    // One connection per bound panorama: a rebinding drops the previous one.
    disconnect(m_updatedConnection);
    m_pano = pano;
    refresh();
    // Connected by signature text, so a renamed signal or slot fails at run time, not when
    // compiling.
    if (m_pano && m_pano->Notifier())
        m_updatedConnection = connect(m_pano->Notifier(), SIGNAL(Updated()), this, SLOT(OnPanoUpdated()));
}

// Each showing starts again from the live definition, which may have changed while the form was
// hidden.
void UIFinalRenderSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// Runs when the bound panorama reports a change. refresh and LoadValues save m_updating and put it
// back, so inside this call they leave it true and the guard holds until the last line.
void UIFinalRenderSettings::OnPanoUpdated()
{
    m_updating = true;
    m_panoUpdate = true;
    refresh();
    m_panoUpdate = false;
    m_updating = false;
}

// ---- Loading and storing -------------------------------------------------------------

void UIFinalRenderSettings::LoadValues(PanoDef &def)
{
    // Saved and put back rather than cleared, so a caller that already holds the guard still holds
    // it afterwards.
    const bool kept = m_updating;
    m_updating = true;
    // Filled only when empty, here and for the file name. This function also runs after each
    // keystroke in these boxes, and setting the text again would move the cursor and could replace
    // what is being typed.
    if (m_leFolderTpl->text().isEmpty())
        m_leFolderTpl->setText(def.GetRenderFolder());
    if (m_leFilenameTpl->text().isEmpty())
        m_leFilenameTpl->setText(def.render_filenameTpl);
    m_uiInterpolatorSetting->SetValues(&def);
    m_uiBlendSetting->setValues(&def);
    m_uiFileFormat->SetFormat(def.GetRenderFileType());
    m_uiFileFormat->SetDepth(def.render_fileDepth);
    m_uiFileFormat->SetCompression(def.render_fileCompression);
    m_uiFileFormat->SetDpi(int(def.render_fileDPI));
    // Whether embedding and alpha are available is asked of the format box, so its format has to
    // be set before this call.
    m_uiOutputData->SetValues(&def, def.layers.size() > 1, m_uiFileFormat->IsEmbedEnabled(),
                              m_uiFileFormat->IsAlphaEnabled());
    m_spinPercent->setValue(int(def.render_percent));
    const int span = m_maxPercent - m_minPercent;
    // Turns the percentage into a position between the bounds. With bounds 1 and 200, 100 percent
    // gives 99 * 100 / 199 = 49.7, cut to 49. Equal bounds would divide by zero, so they give 0.
    m_sliderPercent->setValue(span > 0 ? int((def.render_percent - float(m_minPercent)) * 100.0f / float(span)) : 0);
    if (def.render_overwrite)
        m_rbOutputOverwrite->setChecked(true);
    else
        m_rbOutputAutoNumber->setChecked(true);
    m_spinWidth->setValue(def.nCols);
    m_spinHeight->setValue(def.nRows);
    m_lbDPI->setText(GetSizeText());
    // The tree is filled while m_updating is still set, because adding and checking items can
    // raise itemChanged.
    FillOutputTree(def);
    paintSliderBackground(def);
    m_updating = kept;
}

// The reverse of LoadValues: copies the controls into def, with percentage and resolution as whole
// numbers held in floats.
void UIFinalRenderSettings::StoreValues(PanoDef &def)
{
    def.nCols = m_spinWidth->value();
    def.nRows = m_spinHeight->value();
    // The box was filled from GetRenderFolder, which need not equal the stored render_folderTpl.
    // Writing only on a difference keeps the stored template when the user has not edited the
    // folder.
    if (m_leFolderTpl->text() != def.GetRenderFolder())
        def.render_folderTpl = m_leFolderTpl->text();
    def.render_filenameTpl = m_leFilenameTpl->text();
    def.render_fileType = m_uiFileFormat->GetFormat();
    def.render_fileDepth = m_uiFileFormat->GetDepth();
    def.render_fileDPI = float(m_uiFileFormat->GetDpi());
    def.render_fileCompression = m_uiFileFormat->GetCompression();
    def.render_percent = float(m_spinPercent->value());
    def.render_overwrite = m_rbOutputOverwrite->isChecked();
    m_uiInterpolatorSetting->GetValues(&def);
    m_uiBlendSetting->getValues(&def);
    m_uiOutputData->GetValues(&def);
    ReadOutputTree(def);
}

// Reloading after the store brings the controls that depend on others, such as the output tree and
// the size text, in line with the change. LoadValues sets the guard itself, so this does not
// recurse.
void UIFinalRenderSettings::storeAndReload()
{
    StoreValues(m_panoDef);
    LoadValues(m_panoDef);
}

void UIFinalRenderSettings::OnUIInterpolatorChanged()
{
    // A change raised while values are being loaded is not a user edit; storing then would save a
    // half-loaded form.
    if (!m_updating)
        storeAndReload();
}

void UIFinalRenderSettings::OnUIOutputDataChanged()
{
    if (!m_updating)
        storeAndReload();
}

void UIFinalRenderSettings::OnUIFileFormatChanged()
{
    if (m_updating)
        return;
    // The ranges follow the new format first, so that StoreValues reads sizes already held within
    // its limits.
    UpdateSizeRanges();
    StoreValues(m_panoDef);
    // StoreValues does not read the embed state from the format box. It is set after the store, so
    // nothing written there replaces it, and before LoadValues, so the controls show it.
    m_panoDef.render_embedAll = m_uiFileFormat->GetEmbedState();
    LoadValues(m_panoDef);
}

void UIFinalRenderSettings::OnOverwriteChanged()
{
    if (m_updating)
        return;
    // Covers the store as well as the load. LoadValues finds the guard set and leaves it set, so
    // it is cleared here.
    m_updating = true;
    storeAndReload();
    m_updating = false;
}

// The text itself is not needed, since StoreValues reads both template boxes.
void UIFinalRenderSettings::OnTextChanged(QString)
{
    OnOverwriteChanged();
}

// ---- Confirmation --------------------------------------------------------------------

bool UIFinalRenderSettings::IsSameRenderSettings(const PanoDef &a, const PanoDef &b)
{
    // Decides whether OnOK writes anything. A setting added to CopyRenderSettings needs a term
    // here too, or a change to it alone would count as no change and be dropped. Folders are
    // compared through GetRenderFolder, so two templates that give the same folder are equal.
    return a.nCols == b.nCols && a.nRows == b.nRows && a.GetRenderFolder() == b.GetRenderFolder() &&
           a.render_filenameTpl == b.render_filenameTpl && a.render_fileType == b.render_fileType &&
           a.render_fileDPI == b.render_fileDPI && a.render_fileDepth == b.render_fileDepth &&
           a.render_fileCompression == b.render_fileCompression &&
           a.render_interpolation == b.render_interpolation && a.render_blendAlgo == b.render_blendAlgo &&
           a.render_percent == b.render_percent && a.render_overwrite == b.render_overwrite &&
           a.render_embedAll == b.render_embedAll && a.render_removeAlpha == b.render_removeAlpha &&
           a.render_outputPanorama == b.render_outputPanorama && a.render_outputLayers == b.render_outputLayers &&
           a.render_outputPictures == b.render_outputPictures &&
           a.render_multiband_level == b.render_multiband_level &&
           a.render_alpha_diamond == b.render_alpha_diamond &&
           a.render_exposure_weights == b.render_exposure_weights && a.render_cut_mode == b.render_cut_mode &&
           a.render_graphcut_ghost_focal == b.render_graphcut_ghost_focal &&
           a.render_bracketed_ghost == b.render_bracketed_ghost && a.layers == b.layers;
}

// Copies field by field instead of assigning the whole definition, so that everything else in the
// live one stays as it is. The caller holds the lock on the live side.
void UIFinalRenderSettings::CopyRenderSettings(const PanoDef &from, PanoDef &to)
{
    to.nCols = from.nCols;
    to.nRows = from.nRows;
    to.render_folderTpl = from.render_folderTpl;
    to.render_filenameTpl = from.render_filenameTpl;
    to.render_fileType = from.render_fileType;
    to.render_fileDPI = from.render_fileDPI;
    to.render_fileDepth = from.render_fileDepth;
    to.render_fileCompression = from.render_fileCompression;
    to.render_interpolation = from.render_interpolation;
    to.render_percent = from.render_percent;
    to.render_overwrite = from.render_overwrite;
    to.render_embedAll = from.render_embedAll;
    to.render_removeAlpha = from.render_removeAlpha;
    to.render_outputPanorama = from.render_outputPanorama;
    to.render_outputLayers = from.render_outputLayers;
    to.render_outputPictures = from.render_outputPictures;
    // Assigns only the preset base part, which carries the blending fields; without the casts the
    // whole definition would be assigned.
    static_cast<RenderPresetDatas &>(to) = static_cast<const RenderPresetDatas &>(from);
    // Output flags only, matched by layer and picture index: layers the live
    // definition gained or lost meanwhile keep their own state.
    for (int l = 0; l < qMin(from.layers.size(), to.layers.size()); ++l) {
        // With two layers in the copy and three in the live definition, layers 0 and 1 are updated
        // and the third is left alone. Likewise, if the copy lists pictures 4 and 9 and the live
        // layer 4, 7 and 9, picture 7 keeps its flag.
        const BlendedLayerDef &src = from.layers[l];
        BlendedLayerDef &dst = to.layers[l];
        dst.output = src.output;
        for (BlendedLayerImage &entry : dst.images)
            for (const BlendedLayerImage &s : src.images)
                if (s.index == entry.index) {
                    entry.output = s.output;
                    break;
                }
    }
}

// Returns true when the render may go on: the format has no limit tested here, the size is within
// it, or the user accepted the warning.
bool UIFinalRenderSettings::checkFormatLimits()
{
    const int w = m_panoDef.nCols;
    const int h = m_panoDef.nRows;
    const QString &type = m_panoDef.render_fileType;
    if (type == QLatin1String("jpg")) {
        // A hard limit with no way to continue: 64000 is refused, 63999 goes on to the next test.
        if (w >= 64000 || h >= 64000) {
            QMessageBox::critical(this, text("Critical error"),
                                  text("JPG file format doesn't support one dimension wider than 64000 pixels"),
                                  QMessageBox::Ok);
            return false;
        }
        // Sizes from 30000 to 63999 only need consent, and are asked about only while the warning
        // is on.
        if ((w >= 30000 || h >= 30000) && s_jpgSizeWarning) {
            QMessageBox box(QMessageBox::Warning, text("Warning"),
                            text("Adobe Photoshop cannot read jpg file with one dimension wider than 30000 pixels"),
                            QMessageBox::Ok | QMessageBox::Cancel, this);
            box.setObjectName(QStringLiteral("UIMessageBox"));
            box.setCheckBox(new QCheckBox(text("Do not show this message box again"), &box));
            if (box.exec() != QMessageBox::Ok)
                return false;
            // Read only after OK, so ticking the box and then cancelling leaves the warning on.
            s_jpgSizeWarning = !box.checkBox()->isChecked();
        }
        return true;
    }
    const bool tif = type == QLatin1String("tif");
    if (tif || type == QLatin1String("png")) {
        // Estimates four bytes per pixel before compression. 25000 x 20000 gives exactly
        // 2000000000 and passes; one more column asks the user. The product is taken in 64 bits
        // because the size boxes allow values that would overflow an int.
        if (int64_t(w) * 4 * int64_t(h) > 2000000000LL) {
            const QString message =
                tif ? text("TIFF file format doesn't support file over 2GBytes.\nThe dimensions of the panorama can "
                           "create a file exceeding the limit (depending on the efficiency of compression which can "
                           "not be accurately assessed).\nThis could result in a broken TIFF file.\nAre you sure you "
                           "want to continue?")
                    : text("PNG file format doesn't support file over 2GBytes.\nThe dimensions of the panorama can "
                           "create a file exceeding the limit (depending on the efficiency of compression which can "
                           "not be accurately assessed).\nThis could result in a broken PNG file.\nAre you sure you "
                           "want to continue?");
            if (QMessageBox::warning(this, text("Warning"), message, QMessageBox::Yes | QMessageBox::No) !=
                QMessageBox::Yes)
                return false;
        }
    }
    return true;
}

bool UIFinalRenderSettings::ensureFolder()
{
    // Only the named folder and its parents are made, and only once the
    // user has agreed.
    for (;;) {
        // Each pass tests the folder afresh, so a successful creation is confirmed by the next
        // isDir test, and a failed one leads back to the question. Answering No is the way out,
        // also for an empty path, which is never created.
        const QString folder = m_leFolderTpl->text();
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return true;
        if (QMessageBox::question(this, text("Error"),
                                  text("The directory %1 does not exist.\nDo you want to create it ?").arg(folder),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
        QString why;
        if (folder.isEmpty() || !ZSave::makeFolders(folder, &why))
            QMessageBox::critical(this, text("Error"),
                                  text("Cannot create the directory:\n%1").arg(folder)
                                      + (why.isEmpty() ? QString() : QLatin1Char('\n') + why),
                                  QMessageBox::Ok);
    }
}

// Returns false when nothing is bound, a check fails or the user declines; the live definition is
// untouched in all those cases. The folder comes last of the checks, so none is created for
// settings refused earlier.
bool UIFinalRenderSettings::OnOK()
{
    if (!m_pano)
        return false;
    if (!checkFormatLimits())
        return false;
    // At least one kind of output must be chosen, or the render would produce nothing.
    if (!m_panoDef.render_outputPanorama && m_panoDef.render_outputLayers == 0 && !m_panoDef.render_outputPictures) {
        QMessageBox::warning(this, text("Warning"), text("No exported data are selected"), QMessageBox::Ok);
        return false;
    }
    if (!ensureFolder())
        return false;
    StoreValues(m_panoDef);
    bool changed = false;
    {
        // Comparison and copy share one lock, so the live definition cannot change between them.
        RenderPanoLocker lock(m_pano);
        if (!IsSameRenderSettings(m_panoDef, *lock.def())) {
            CopyRenderSettings(m_panoDef, *lock.def());
            changed = true;
        }
    }
    if (changed) {
        // Remembered only when something changed; OnOpenDirectory uses it as a fallback starting
        // point.
        if (SettingsManager *s = settings())
            s->render_lastFolder = m_leFolderTpl->text();
        // Called once the lock is released, because a reaction to it such as refresh takes the
        // same lock.
        m_pano->SetDirty();
    }
    return true;
}

// Nothing to undo: edits are made on the working copy, and it is OnOK that writes them to the live
// definition.
bool UIFinalRenderSettings::OnCancel() { return true; }

void UIFinalRenderSettings::OnOpenDirectory()
{
    const QString folder = m_leFolderTpl->text();
    // With Ctrl held, the button opens the current folder in the file browser instead of choosing
    // another.
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        OpenFolderInFileBrowser(folder);
        return;
    }
    // A folder still to be made starts the chooser where it would lie, else
    // at the last output folder.
    const SettingsManager *s = settings();
    const QString start = StandardPaths::startFolder({folder, s ? s->render_lastFolder : QString()});
    const QString chosen = QFileDialog::getExistingDirectory(this, text("Select a folder"), start,
                                                             QFileDialog::ShowDirsOnly | ZuiFileDialogOptions());
    // A cancelled chooser returns an empty string, which keeps the present folder. A chosen one
    // goes through textChanged and so is stored by OnTextChanged.
    if (!chosen.isEmpty())
        m_leFolderTpl->setText(chosen);
}
