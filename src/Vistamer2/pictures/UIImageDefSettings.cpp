/*
 * Edits focal length, speed, aperture, camera and lens type of pictures in a tree, with boxes
 * above it that write to the selected rows. The pictures are read by FillTree and written only by
 * OnOK; in between, edits travel between boxes and rows. The boxes keep lens focal x sensor scale
 * x converter = 35 mm focal. Their handlers test m_updating on entry and hold it while they set
 * other widgets, so one edit does not set off the next handler. A separate path offers to mail a
 * report about an unknown camera or lens.
 */
#include "Vistamer2/pictures/UIImageDefSettings.h"

#include "Vistamer2/views/AppServices.h"
#include "Vistamer2/pictures/UICameraModel.h"
#include "Vistamer2/pictures/UILensIDSettings.h"
#include "Vistamer2/views/ItemDelegates.h"
#include "Vistamer2/views/ViewSettings.h"
#include "Vistamer2/views/WComboBox2.h"
#include "Vistamer2/views/WTree.h"
#include "Vistamer2/views/ZTreeWidgetItem.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/LensIDProperties.h"
#include "ZTools/ZSettingsManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// An index survives sorting of the rows, and going through the list's QPointer lets RowPicture
// notice a picture that was destroyed.
constexpr int kPictureRole = Qt::UserRole;       // column 0: index into the picture list
constexpr int kCameraRole = Qt::UserRole + 1;    // column 4: the row's camera record
constexpr int kLensTypeRole = Qt::UserRole + 2;  // column 5: lens type
// Kept beside the cell's text because the text is rounded. RowChanges and OnOK read this number,
// not the text.
constexpr int kValueRole = Qt::UserRole + 10;    // columns 1-3: the number
const QString kHeaderKey = QStringLiteral("UIImageDefSettings/twImageDef");
const QString kMailboxKey = QStringLiteral("support/mailbox");
const QString kContactKey = QStringLiteral("support/contactPage");

// The picture names: not edited here, elided as the Layers dock elides them.
class ItemDelegateNone : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The rows are made editable as a whole, so refusing an editor here is what keeps the file
    // names read-only.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call fills in the option's text and font, so it has to come before the eliding.
        QStyledItemDelegate::initStyleOption(option, index);
        ElideNamesInTheMiddle(option);
    }
};

QString setting(const QString &key)
{
    ZSettingsManager *s = viewSettings();
    // Without a settings manager this gives the same empty string as an unset key; an empty
    // mailbox switches the support mail off.
    return s ? s->value(key, QString()) : QString();
}

QString cameraText(const CameraProperties::CameraProperty &c) { return QStringLiteral("%1-%2").arg(c.brand, c.model); }

// The sensor-scale box's entry of a camera.
QString entryText(const CameraProperties::CameraProperty &c)
{
    // Six significant digits hide float noise: a scale of 1.6f gives "1.6 (Brand-Model)".
    // SelectCameraEntry searches the box for exactly this text, so entries and searches both have
    // to be built here.
    return QStringLiteral("%1 (%2-%3)").arg(QString::number(c.sensorScale, 'g', 6), c.brand, c.model);
}

// Gives a default record when the variant holds no camera, as itemData(-1) does. Callers test the
// brand or the scale before they use it.
CameraProperties::CameraProperty cameraOf(const QVariant &v)
{
    if (v.canConvert<CameraProperties::CameraProperty>() && v.userType() == qMetaTypeId<CameraProperties::CameraProperty>())
        return v.value<CameraProperties::CameraProperty>();
    return {};
}

bool sameCamera(const CameraProperties::CameraProperty &a, const CameraProperties::CameraProperty &b)
{
    // Exact comparison of the scales is enough, because the records compared are copies of rows of
    // the same table.
    return a.brand == b.brand && a.model == b.model && a.sensorScale == b.sensorScale;
}

// The value a number cell holds, 0 when it has none.
double cellValue(const QTreeWidgetItem *row, int column)
{
    return row->data(column, kValueRole).toDouble();
}
} // namespace

void Ui::UIImageDefSettingsClass::setupUi(QWidget *page)
{
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("UIImageDefSettingsClass"));
    page->resize(653, 454);
    auto t = [](const char *text) { return QCoreApplication::translate("UIImageDefSettingsClass", text); };
    page->setWindowTitle(t(QT_TRANSLATE_NOOP("UIImageDefSettingsClass", "Images")));
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    groupBox = new QGroupBox(t(QT_TRANSLATE_NOOP("UIImageDefSettingsClass", "Image settings")), page);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    verticalLayout->addWidget(groupBox);
    gridLayout = new QGridLayout(groupBox);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    QFont bold = QApplication::font();
    bold.setPointSize(10);
    bold.setBold(true);
    auto label = [&](const char *name, const char *text, int row, int column, bool isBold) {
        auto *l = new QLabel(t(text), groupBox);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignCenter);
        if (isBold)
            l->setFont(bold);
        gridLayout->addWidget(l, row, column);
        return l;
    };
    auto spin = [&](const char *name, double maximum, double value, const char *suffix, int column) {
        auto *s = new QDoubleSpinBox(groupBox);
        s->setObjectName(QLatin1String(name));
        s->setRange(0, maximum);
        // The boxes round to two decimals, so a value read back may differ from the one set:
        // 33.3333 becomes 33.33.
        s->setDecimals(2);
        s->setValue(value);
        if (suffix)
            s->setSuffix(QLatin1String(suffix));
        gridLayout->addWidget(s, 1, column);
        return s;
    };
    label_1 = label("label_1", "Focal length", 0, 0, false);
    label_2 = label("label_2", "Camera sensor scale", 0, 2, false);
    label_2->setWordWrap(false);
    label_3 = label("label_3", "Conversion factor", 0, 4, false);
    label_3->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label_4 = label("label_4", "Focal (35mm eq.)", 0, 6, false);
    label_8 = label("label_8", "Lens type", 0, 7, false);
    m_sbFocalLens = spin("m_sbFocalLens", 100000, 50, "mm", 0);
    label_5 = label("label_5", "X", 1, 1, true);
    m_wcbSensorScale = new WComboBox2(groupBox);
    m_wcbSensorScale->setObjectName(QStringLiteral("m_wcbSensorScale"));
    m_wcbSensorScale->setEditable(true);
    gridLayout->addWidget(m_wcbSensorScale, 1, 2);
    label_6 = label("label_6", "X", 1, 3, true);
    m_sbWideConvertor = spin("m_sbWideConvertor", 100, 1, nullptr, 4);
    m_sbWideConvertor->setSingleStep(0.05);
    label_7 = label("label_7", "=>", 1, 5, true);
    m_sbFocal35mm = spin("m_sbFocal35mm", 100000, 50, "mm", 6);
    m_cbLensModel = new QComboBox(groupBox);
    m_cbLensModel->setObjectName(QStringLiteral("m_cbLensModel"));
    gridLayout->addWidget(m_cbLensModel, 1, 7);
    gridLayout->addItem(new QSpacerItem(82, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 8);
    m_twImageDef = new WTree(groupBox);
    m_twImageDef->setObjectName(QStringLiteral("m_twImageDef"));
    m_twImageDef->setDropIndicatorShown(false);
    m_twImageDef->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_twImageDef->setAlternatingRowColors(true);
    m_twImageDef->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_twImageDef->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_twImageDef->setIconSize(QSize(32, 32));
    // FitTreeToNames takes the height of row 0 for all rows and depends on this.
    m_twImageDef->setUniformRowHeights(true);
    m_twImageDef->setRootIsDecorated(false);
    m_twImageDef->header()->setSortIndicatorShown(true);
    m_twImageDef->setHeaderHidden(true);
    m_twImageDef->setHeaderLabels({t(QT_TRANSLATE_NOOP("UIImageDefSettingsClass", "Filename")),
                                   t(QT_TRANSLATE_NOOP("UIImageDefSettingsClass", "Focal (35mm equiv)")),
                                   t(QT_TRANSLATE_NOOP("UIImageDefSettingsClass", "Speed")),
                                   t(QT_TRANSLATE_NOOP("UIImageDefSettingsClass", "Aperture")),
                                   t(QT_TRANSLATE_NOOP("UIImageDefSettingsClass", "Camera model")),
                                   t(QT_TRANSLATE_NOOP("UIImageDefSettingsClass", "Lens type"))});
    gridLayout->addWidget(m_twImageDef, 2, 0, 1, 9);
    m_lbSupport = new QLabel(groupBox);
    m_lbSupport->setObjectName(QStringLiteral("m_lbSupport"));
    m_lbSupport->setFocusPolicy(Qt::NoFocus);
    m_lbSupport->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    gridLayout->addWidget(m_lbSupport, 3, 0, 1, 6);
}

UIImageDefSettings::UIImageDefSettings(const QList<QPointer<ImageDef>> &pictures, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    Build(pictures, CameraProperties::instance().Rows());
}

UIImageDefSettings::UIImageDefSettings(const QList<QPointer<ImageDef>> &pictures,
                                       const QList<CameraProperties::CameraProperty> &cameras, QWidget *parent,
                                       Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    Build(pictures, cameras);
}

UIImageDefSettings::~UIImageDefSettings()
{
    // m_shown is set on the first show, so a page that was built but never shown leaves the stored
    // header alone.
    if (m_shown && viewSettings())
        viewSettings()->setValue(kHeaderKey, m_twImageDef->SaveHeaderState());
}

void UIImageDefSettings::Build(const QList<QPointer<ImageDef>> &pictures,
                               const QList<CameraProperties::CameraProperty> &cameras)
{
    // The order in here matters: the camera rows and lens names have to exist before FillTree, the
    // combo boxes are filled before their signals are connected, and the stored header is restored
    // before FitTreeToNames sets its own resize modes over it.
    qRegisterMetaType<CameraProperties::CameraProperty>("CameraProperties::CameraProperty");
    setupUi(this);
    m_imageDefs = pictures;
    m_lensModels = QStringList{tr("Standard"), tr("Fisheye")};

    m_twImageDef->setItemDelegateForColumn(0, new ItemDelegateNone(m_twImageDef));
    m_twImageDef->setItemDelegateForColumn(1, new ItemDelegateDoubleSpin(2, 0, 10000, m_twImageDef));
    m_twImageDef->setItemDelegateForColumn(2, new ItemDelegateSpeed(m_twImageDef));
    m_twImageDef->setItemDelegateForColumn(3, new ItemDelegateDoubleSpin(1, 0, 10000, m_twImageDef));
    m_twImageDef->setItemDelegateForColumn(5, new ItemDelegateComboBox(m_twImageDef));
    m_twImageDef->setProperty("sortRole", kValueRole);
    // The camera column stays hidden, but its cells carry the camera record that OnOK and the
    // current-row handler read.
    m_twImageDef->setColumnHidden(4, true);
    for (int i = 0; i < m_lensModels.size(); ++i) {
        m_cbLensModel->addItem(m_lensModels[i]);
        // The lens type is stored with the entry and looked up with findData, so a type without an
        // entry, such as 2, is simply not found.
        m_cbLensModel->setItemData(i, i, kLensTypeRole);
    }

    m_cameraModel = new UICameraModel(cameras, m_wcbSensorScale);
    m_wcbSensorScale->AddWidget(m_cameraModel);
    // The default completer would extend a typed scale to the text of an entry, which then no
    // longer reads as a number.
    m_wcbSensorScale->setCompleter(nullptr);
    m_wcbSensorScale->installEventFilter(this);
    for (const auto &c : m_cameraModel->m_cameras)
        m_wcbSensorScale->addItem(entryText(c), QVariant::fromValue(c));
    const QString mailbox = setting(kMailboxKey);
    // The second argument puts a new %1 where %2 stood, leaving one gap for the link's colour.
    // showEvent fills it from the label's palette, giving for example "color:#000000". Without a
    // mailbox the text stays empty and no label is shown.
    if (!mailbox.isEmpty())
        m_supportText = tr("If your camera is not included to the database, send a log to ") +
                        QStringLiteral("<a href=\"mailto:%1\"><span style=\"text-decoration: underline; color:%2;\">%1</span></a>")
                            .arg(mailbox.toHtmlEscaped(), QStringLiteral("%1"));

    // From here on a value set by code also runs these slots, unless m_updating is held. The combo
    // boxes were filled above, so the automatic selection of their first entry has gone unnoticed.
    connect(m_sbFocalLens, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &UIImageDefSettings::OnFocalLensChanged);
    connect(m_sbWideConvertor, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &UIImageDefSettings::OnWideConvertorChanged);
    connect(m_sbFocal35mm, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &UIImageDefSettings::OnFocal35mmChanged);
    connect(m_cbLensModel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UIImageDefSettings::OnLensModelCurrentIndexChanged);
    connect(m_cameraModel, QOverload<int>::of(&UICameraModel::Selected), this, &UIImageDefSettings::OnCameraModelSelected);
    connect(m_lbSupport, &QLabel::linkActivated, this, &UIImageDefSettings::OnSupportActivated);
    connect(m_twImageDef, &QTreeWidget::itemChanged, this, &UIImageDefSettings::OnImageDefItemChanged);
    connect(m_twImageDef, &QTreeWidget::currentItemChanged, this, &UIImageDefSettings::OnImageDefCurrentItemChanged);
    connect(m_wcbSensorScale, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &UIImageDefSettings::OnComboxIndexChanged);
    // textEdited reports typing only, so the setText calls that put the scale back do not return
    // to this slot.
    connect(m_wcbSensorScale->lineEdit(), &QLineEdit::textEdited, this, &UIImageDefSettings::OnComboxTextChanged);

    FillTree();
    if (viewSettings())
        m_twImageDef->RestoreHeaderState(viewSettings()->value(kHeaderKey, QByteArray()));
    FitTreeToNames();
    CheckCameraSupport();
}

void UIImageDefSettings::FitTreeToNames()
{
    // The names take the room the numbers leave (a stored header of an
    // earlier layout gave it to the last column, and names of one series
    // then read alike); the numbers and lens types keep their width.
    QHeaderView *header = m_twImageDef->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < m_twImageDef->columnCount(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Every row in sight where the screen has room: the dialog opens at the
    // page's least size, which is the tree's.
    const int rows = m_twImageDef->topLevelItemCount();
    const int rowHeight = rows > 0 ? m_twImageDef->sizeHintForRow(0) : 0;
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Half the usable screen height is the cap, or 400 when there is no screen.
    const int room = screen ? screen->availableGeometry().height() / 2 : 400;
    const int wanted = rows * rowHeight + 2 * m_twImageDef->frameWidth();
    // With rows 34 high and a frame of 1, 5 rows ask for 5 * 34 + 2 = 172 and get it. 40 rows ask
    // for 1362 and are held to the cap, for example 540. The cap itself does not fall below three
    // rows.
    m_twImageDef->setMinimumHeight(std::min(wanted, std::max(room, 3 * rowHeight)));
}

ImageDef *UIImageDefSettings::RowPicture(const QTreeWidgetItem *row) const
{
    const int i = row->data(0, kPictureRole).toInt();
    return i >= 0 && i < m_imageDefs.size() ? m_imageDefs[i].data() : nullptr;
}

void UIImageDefSettings::FillTree()
{
    // Back to a neutral converter. If this changes the box, its slot still writes to the old rows,
    // which are dropped just below.
    m_sbWideConvertor->setValue(1);
    m_converter = 1.0;
    m_twImageDef->clear();
    QList<QTreeWidgetItem *> rows;
    auto number = [](QTreeWidgetItem *row, int column, double value, const QString &text) {
        row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        // A 0 in the EXIF counts as unknown: the cell stays blank and stores no number. cellValue
        // reads it back as 0, so such a row does not look changed.
        if (value == 0)
            return;
        row->setText(column, text);
        row->setData(column, kValueRole, value);
    };
    for (int i = 0; i < m_imageDefs.size(); ++i) {
        ImageDef *def = m_imageDefs[i];
        if (!def)
            continue;
        // The rows are built outside the tree, so filling them emits no itemChanged.
        auto *row = new ZTreeWidgetItem();
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        row->setText(0, def->GetFileName());
        if (QPixmap *pixmap = def->GetThumbnailPixmap())
            row->setIcon(0, QIcon(*pixmap));
        row->setData(0, kPictureRole, i);
        number(row, 1, def->exif.focal35mm, locale().toString(def->exif.focal35mm, 'f', 2));
        number(row, 2, def->exif.speed, shutterSpeedText(def->exif.speed));
        number(row, 3, def->exif.aperture, locale().toString(def->exif.aperture, 'f', 1));
        // FindCamera gives 0 at worst, which is the "Not found" row, so this index is valid for
        // any EXIF text.
        const auto &camera = m_cameraModel->m_cameras[m_cameraModel->FindCamera(def->exif.maker, def->exif.model)];
        row->setText(4, cameraText(camera));
        row->setData(4, kCameraRole, QVariant::fromValue(camera));
        // The lens names cover types 0 and 1; any other value is shown as Equirectangular, while
        // its number is kept in the role below.
        row->setText(5, def->lensModel >= 0 && def->lensModel < m_lensModels.size() ? m_lensModels[def->lensModel]
                                                                                     : tr("Equirectangular"));
        row->setData(5, kLensTypeRole, def->lensModel);
        row->setData(5, kComboEntriesRole, m_lensModels);
        rows << row;
    }
    ImageDef *first = m_imageDefs.isEmpty() ? nullptr : m_imageDefs.first().data();
    // The boxes start with the values of the first picture. Setting them runs their slots, which
    // write to all rows when none is selected. The tree is still empty here, so nothing is
    // overwritten; adding the rows earlier would give every picture the first one's focal, camera
    // and lens type.
    if (first) {
        const auto &camera = m_cameraModel->m_cameras[m_cameraModel->FindCamera(first->exif.maker, first->exif.model)];
        SelectCameraEntry(camera);
        m_cameraModel->SelectCamera(first->exif.maker, first->exif.model);
        // The scale becomes a divisor in SetFocal35mmBox, so a camera without a usable one counts
        // as 1.
        m_sensorScale = camera.sensorScale > 0 ? camera.sensorScale : 1.0;
        SetFocal35mmBox(first->exif.focal35mm);
        const int lens = m_cbLensModel->findData(first->lensModel, kLensTypeRole);
        if (lens >= 0)
            m_cbLensModel->setCurrentIndex(lens);
    }
    m_updating = true;
    m_twImageDef->addTopLevelItems(rows);
    // Sorting changes the row positions, so from here on a row is tied to its picture by
    // kPictureRole alone.
    m_twImageDef->sortItems(0, Qt::AscendingOrder);
    m_updating = false;
}

void UIImageDefSettings::SelectCameraEntry(const CameraProperties::CameraProperty &camera)
{
    // A camera whose text is not in the box leaves the current entry as it is. A change of entry
    // runs OnComboxIndexChanged unless the caller holds m_updating.
    const int i = m_wcbSensorScale->findText(entryText(camera), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        m_wcbSensorScale->setCurrentIndex(i);
}

void UIImageDefSettings::SetFocal35mmBox(double focal35mm)
{
    // The earlier state is put back instead of false, because some callers already hold the flag
    // and go on relying on it.
    const bool was = m_updating;
    m_updating = true;
    m_sbFocal35mm->setValue(focal35mm);
    // Works the lens focal out backwards: 75 at scale 1.5 and converter 1 gives 75 / 1.5 / 1 = 50.
    // It starts from the box's rounded value, so the two boxes agree with what is displayed.
    if (m_sensorScale > 0 && m_converter > 0)
        m_sbFocalLens->setValue(m_sbFocal35mm->value() / m_sensorScale / m_converter);
    m_updating = was;
}

QList<QTreeWidgetItem *> UIImageDefSettings::TargetRows() const
{
    // No selection means every row, so a change in the boxes then applies to all the pictures.
    QList<QTreeWidgetItem *> rows = m_twImageDef->selectedItems();
    if (rows.isEmpty())
        for (int i = 0; i < m_twImageDef->topLevelItemCount(); ++i)
            rows << m_twImageDef->topLevelItem(i);
    return rows;
}

template <class F> void UIImageDefSettings::ApplyToRows(F write)
{
    // Common frame of the writes from the boxes. Holding m_updating keeps each setText and setData
    // from running OnImageDefItemChanged, which would copy the cell to the selection again. The
    // old state is restored for callers that hold the flag themselves.
    const bool was = m_updating;
    m_updating = true;
    // With sorting on, a written cell could move its row at once. Switching it on again below
    // sorts one time, after all the writes.
    m_twImageDef->setSortingEnabled(false);
    for (QTreeWidgetItem *row : TargetRows())
        write(row);
    m_twImageDef->setSortingEnabled(true);
    m_updating = was;
    // Sent once and after the last write, so a listener that calls GetFisheyeImageDefs sees the
    // new lens types.
    emit Changed();
}

void UIImageDefSettings::ApplyFocal35mmToRows(double focal35mm)
{
    ApplyToRows([&](QTreeWidgetItem *row) {
        row->setText(1, locale().toString(focal35mm, 'f', 2));
        // The text has two decimals, the stored number is the full product; OnOK writes the
        // latter.
        row->setData(1, kValueRole, focal35mm);
    });
}

void UIImageDefSettings::ApplyCameraToRows(const CameraProperties::CameraProperty &camera)
{
    ApplyToRows([&](QTreeWidgetItem *row) {
        row->setText(4, cameraText(camera));
        // Text and record have to change together, as only the record is read back by OnOK.
        row->setData(4, kCameraRole, QVariant::fromValue(camera));
    });
}

void UIImageDefSettings::ApplyLensModelToRows(int lensModel)
{
    ApplyToRows([&](QTreeWidgetItem *row) {
        row->setText(5, lensModel >= 0 && lensModel < m_lensModels.size() ? m_lensModels[lensModel] : tr("Equirectangular"));
        row->setData(5, kLensTypeRole, lensModel);
    });
}

// Multiplies forwards: 50 x 1.5 x 1 gives 75. The caller has to hold m_updating, since otherwise
// setting the 35 mm box would run OnFocal35mmChanged, which writes the lens focal in turn.
void UIImageDefSettings::UpdateFocal35mmFromBoxes()
{
    const double focal35mm = m_sbFocalLens->value() * m_sensorScale * m_converter;
    m_sbFocal35mm->setValue(focal35mm);
    ApplyFocal35mmToRows(focal35mm);
}

void UIImageDefSettings::OnFocalLensChanged()
{
    if (m_updating)
        return;
    m_updating = true;
    UpdateFocal35mmFromBoxes();
    m_updating = false;
}

void UIImageDefSettings::OnWideConvertorChanged()
{
    if (m_updating)
        return;
    m_updating = true;
    // A converter of 0 would make the 35 mm focal meaningless: the active one stays.
    if (m_sbWideConvertor->value() <= 0)
        m_sbWideConvertor->setValue(m_converter);
    else
        m_converter = m_sbWideConvertor->value();
    UpdateFocal35mmFromBoxes();
    m_updating = false;
}

void UIImageDefSettings::OnFocal35mmChanged()
{
    if (m_updating)
        return;
    m_updating = true;
    // The opposite direction: the 35 mm value is given and the lens focal follows. Every
    // assignment to m_sensorScale and m_converter in these methods keeps them above 0, and this
    // division depends on it.
    m_sbFocalLens->setValue(m_sbFocal35mm->value() / m_sensorScale / m_converter);
    ApplyFocal35mmToRows(m_sbFocal35mm->value());
    m_updating = false;
}

void UIImageDefSettings::OnComboxIndexChanged(int index)
{
    if (m_updating)
        return;
    m_updating = true;
    CameraProperties::CameraProperty camera = cameraOf(m_wcbSensorScale->itemData(index));
    // The lens focal stays and the 35 mm value follows the new scale: going from 1 to 1.5 turns 50
    // into 75. The scale has to be stored before UpdateFocal35mmFromBoxes uses it.
    if (camera.sensorScale > 0)
        m_sensorScale = camera.sensorScale;
    UpdateFocal35mmFromBoxes();
    // Makes the popup show the same camera. The Selected signals this causes end at the m_updating
    // test in OnCameraModelSelected.
    m_cameraModel->SelectCamera(camera.brand, camera.model);
    ApplyCameraToRows(camera);
    m_updating = false;
}

// The popup's way in, the mirror of OnComboxIndexChanged. Choosing a brand there already arrives
// with its first model, because the refilled model box selects it; the rows take that camera until
// another model is picked.
void UIImageDefSettings::OnCameraModelSelected(int index)
{
    if (m_updating || index < 0 || index >= m_cameraModel->m_cameras.size())
        return;
    m_updating = true;
    const CameraProperties::CameraProperty camera = m_cameraModel->m_cameras[index];
    if (camera.sensorScale > 0)
        m_sensorScale = camera.sensorScale;
    SelectCameraEntry(camera);
    UpdateFocal35mmFromBoxes();
    ApplyCameraToRows(camera);
    m_updating = false;
}

void UIImageDefSettings::OnComboxTextChanged(const QString &text)
{
    // An emptied box is let through so that a new number can be typed; eventFilter puts the active
    // scale back if the box is left empty.
    if (m_updating || text.isEmpty())
        return;
    m_updating = true;
    bool ok = false;
    // Read with the C locale, so the decimal sign is a point, as in the entries that entryText
    // builds. A typed scale changes the focal lengths only; the rows keep their camera record.
    const float scale = QLocale::c().toFloat(text, &ok);
    // A scale of 0 or below would divide by zero: the active scale stays.
    if (ok && scale > 0)
        m_sensorScale = scale;
    else
        m_wcbSensorScale->lineEdit()->setText(QString::number(m_sensorScale, 'g', 6));
    UpdateFocal35mmFromBoxes();
    m_updating = false;
}

void UIImageDefSettings::OnLensModelCurrentIndexChanged()
{
    if (m_updating)
        return;
    m_updating = true;
    const int i = m_cbLensModel->currentIndex();
    // No current entry counts as type 0, Standard.
    ApplyLensModelToRows(i >= 0 ? m_cbLensModel->itemData(i, kLensTypeRole).toInt() : 0);
    m_updating = false;
}

bool UIImageDefSettings::eventFilter(QObject *watched, QEvent *e)
{
    // Only observes the event: it is passed on to the base class either way, so the combo box
    // still handles its loss of focus.
    if (watched == m_wcbSensorScale && e->type() == QEvent::FocusOut && m_wcbSensorScale->lineEdit() &&
        m_wcbSensorScale->lineEdit()->text().isEmpty())
        m_wcbSensorScale->lineEdit()->setText(QString::number(m_sensorScale, 'g', 6));
    return QWidget::eventFilter(watched, e);
}

// Runs after an edit in a cell and copies the new text and value to the other selected rows. The
// writes below emit itemChanged again, and m_updating stops those calls at the top.
void UIImageDefSettings::OnImageDefItemChanged(QTreeWidgetItem *pTWItem, int column)
{
    if (m_updating || !pTWItem)
        return;
    m_updating = true;
    m_twImageDef->setSortingEnabled(false);
    const QString text = pTWItem->text(column);
    bool isNumber = false;
    // The text is read in every way at once; the column decides below which reading is used.
    // Numbers are read in the widget's locale, the same one that FillTree writes them in.
    const double number = locale().toDouble(text, &isNumber);
    bool isSpeed = false;
    const double speed = shutterSpeedFromText(text, &isSpeed);
    int lensType = -1;
    // The cell holds the translated name, so the comparison uses the same tr texts the names were
    // made from.
    if (text == tr("Standard"))
        lensType = 0;
    else if (text == tr("Fisheye"))
        lensType = 1;
    else if (text == tr("Equirectangular"))
        lensType = 2;
    QList<QTreeWidgetItem *> rows = m_twImageDef->selectedItems();
    // The edited row may lie outside the selection and must take part all the same.
    if (!rows.contains(pTWItem))
        rows << pTWItem;
    for (QTreeWidgetItem *row : rows) {
        row->setText(column, text);
        // A text that reads as no number leaves the value as it was.
        if ((column == 1 || column == 3) && isNumber)
            row->setData(column, kValueRole, number);
        else if (column == 2 && isSpeed)
            row->setData(column, kValueRole, speed);
        else if (column == 5 && lensType >= 0)
            row->setData(column, kLensTypeRole, lensType);
    }
    if (column == 1 && isNumber)
        SetFocal35mmBox(number);
    if (column == 5) {
        // Taken from the row's role, so a text that matched no lens type shows the type the row
        // still has.
        const int i = m_cbLensModel->findData(pTWItem->data(5, kLensTypeRole), kLensTypeRole);
        if (i >= 0)
            m_cbLensModel->setCurrentIndex(i);
    }
    m_twImageDef->setSortingEnabled(true);
    emit Changed();
    m_updating = false;
}

// Loads the boxes from the row that became current. m_updating is held throughout, so showing a
// row does not write its values into the selected ones.
void UIImageDefSettings::OnImageDefCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    if (m_updating || !current)
        return;
    m_updating = true;
    const CameraProperties::CameraProperty camera = cameraOf(current->data(4, kCameraRole));
    SelectCameraEntry(camera);
    m_cameraModel->SelectCamera(camera.brand, camera.model);
    // Has to precede SetFocal35mmBox, which divides by it: a row with 75 and scale 1.5 then shows
    // a lens focal of 50. The converter is not stored per row and stays as it is.
    if (camera.sensorScale > 0)
        m_sensorScale = camera.sensorScale;
    bool ok = false;
    const double focal35mm = locale().toDouble(current->text(1), &ok);
    // A blank cell, meaning an unknown focal, does not parse, and the focal boxes keep their
    // previous values.
    if (ok)
        SetFocal35mmBox(focal35mm);
    const int i = m_cbLensModel->findData(current->data(5, kLensTypeRole), kLensTypeRole);
    if (i >= 0)
        m_cbLensModel->setCurrentIndex(i);
    m_updating = false;
}

// The result follows the order of the rows on screen, not that of the picture list. Type 1 is the
// index of Fisheye in m_lensModels, and destroyed pictures are left out.
QList<QPointer<ImageDef>> UIImageDefSettings::GetFisheyeImageDefs() const
{
    QList<QPointer<ImageDef>> out;
    for (int i = 0; i < m_twImageDef->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_twImageDef->topLevelItem(i);
        if (row->data(5, kLensTypeRole).toInt() == 1)
            if (ImageDef *def = RowPicture(row))
                out << def;
    }
    return out;
}

// Compares a row with its picture as it is now. focal and lens are set only when the picture still
// exists, so callers initialise them.
bool UIImageDefSettings::RowChanges(const QTreeWidgetItem *row, bool &focal, bool &lens) const
{
    const ImageDef *def = RowPicture(row);
    if (!def)
        return false;
    // Exact comparison works because an untouched cell holds the EXIF number itself: 74.998 is
    // shown as "75.00" but still compares equal.
    focal = cellValue(row, 1) != def->exif.focal35mm;
    lens = row->data(5, kLensTypeRole).toInt() != def->lensModel;
    const auto camera = cameraOf(row->data(4, kCameraRole));
    const auto &found = m_cameraModel->m_cameras[m_cameraModel->FindCamera(def->exif.maker, def->exif.model)];
    // The row starts with the camera found for the EXIF, so only a different one counts as a
    // choice. "Not found" and an empty record do not, as they name no camera to write.
    const bool cameraChanged = !sameCamera(camera, found) && !sameCamera(camera, m_cameraModel->m_cameras[0]) &&
                               !camera.brand.isEmpty();
    return focal || lens || cameraChanged || cellValue(row, 2) != def->exif.speed || cellValue(row, 3) != def->exif.aperture;
}

bool UIImageDefSettings::OnOK()
{
    // Cleared on each OK, then collected over all rows: one changed picture is enough to set a
    // flag.
    m_exifChanged = m_focaleChanged = m_lensmodelChanged = false;
    for (int i = 0; i < m_twImageDef->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_twImageDef->topLevelItem(i);
        bool focal = false, lens = false;
        // Pictures destroyed meanwhile and rows left as they were are not written.
        ImageDef *def = RowPicture(row);
        if (!def || !RowChanges(row, focal, lens))
            continue;
        m_exifChanged = true;
        m_focaleChanged = m_focaleChanged || focal;
        m_lensmodelChanged = m_lensmodelChanged || lens;
        // Starts from a copy of the picture's EXIF, so fields that are not edited here, such as
        // the lens id, are kept.
        ImageExifDatas exif = def->exif;
        exif.focal35mm = cellValue(row, 1);
        exif.speed = cellValue(row, 2);
        exif.aperture = cellValue(row, 3);
        const auto camera = cameraOf(row->data(4, kCameraRole));
        const auto &found = m_cameraModel->m_cameras[m_cameraModel->FindCamera(def->exif.maker, def->exif.model)];
        // The same test as in RowChanges. Without it, a change of focal alone would replace the
        // EXIF maker "ACME CORP" with the table's shorter "Acme".
        if (!camera.brand.isEmpty() && !sameCamera(camera, found) && !sameCamera(camera, m_cameraModel->m_cameras[0])) {
            exif.maker = camera.brand;
            exif.model = camera.model;
            exif.sensorScale = camera.sensorScale;
        }
        def->SetExifDatas(exif);
        def->lensModel = row->data(5, kLensTypeRole).toInt();
    }
    return true;
}

// Edits stay in the tree until OnOK, so there is nothing to take back.
bool UIImageDefSettings::OnCancel() { return true; }

bool UIImageDefSettings::OnRestoreDefault()
{
    // Reads the pictures again, which drops all edits since the last OnOK; the values come from
    // the pictures, not from a set of presets.
    FillTree();
    return true;
}

void UIImageDefSettings::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The rest is done on the first show only; the flag also allows the destructor to save the
    // header.
    if (m_shown)
        return;
    m_shown = true;
    m_wcbSensorScale->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (!m_supportText.isEmpty())
        m_lbSupport->setText(m_supportText.arg(m_lbSupport->palette().color(QPalette::WindowText).name()));
}

// Builds the plain text of a report. A non-empty extra adds the lens block, and a null picture or
// empty EXIF text gives "N/A" lines instead of empty quotes.
QString UIImageDefSettings::SupportReportBody(const ImageDef *picture, const QString &extra)
{
    const QString line80(80, QLatin1Char('=')), line40(40, QLatin1Char('='));
    QString body = line80 + QStringLiteral("\n\n");
    body += QStringLiteral("IMPORTANT - READ BEFORE SENDING:\n\n");
    body += QStringLiteral("- Do not replace/modify the subject and/or content of this email. The exact information we need "
                           "has already been automatically generated.\n\n");
    body += QStringLiteral("- The email inbox ") + setting(kMailboxKey) +
            QStringLiteral(" is only to get camera information to our side, we won't reply to these emails.\n\n");
    body += QStringLiteral("- If you need Technical Support from Orvek, use the following link: ") + setting(kContactKey) +
            QStringLiteral("\n\n");
    body += QStringLiteral("- This message will be sent to the Orvek developers team. It helps us update Vistamer's camera "
                           "database with new camera models and/or missing/unkonwn camera models.\n\n");
    body += line80 + QStringLiteral("\n\n");
    if (!extra.isEmpty())
        body += QStringLiteral("NEW LENSID\n") + line40 + QStringLiteral("\n") + extra + QStringLiteral("\n") + line40 +
                QStringLiteral("\n");
    const QString maker = picture ? picture->exif.maker : QString();
    const QString model = picture ? picture->exif.model : QString();
    body += maker.isEmpty() ? QStringLiteral("Brand: N/A\n") : QStringLiteral("Brand: \"%1\"\n").arg(maker);
    body += model.isEmpty() ? QStringLiteral("Model: N/A\n") : QStringLiteral("Model: \"%1\"\n").arg(model);
    body += QStringLiteral("SensorScale: \"%1\"\n").arg(QString::number(picture ? picture->exif.sensorScale : 0.0, 'g', 6));
    body += QStringLiteral("\n\n\n");
    return body;
}

void UIImageDefSettings::SendSupportMail(const QString &subject, const QString &body)
{
    const QString mailbox = setting(kMailboxKey);
    if (mailbox.isEmpty())
        return;
    // Texts from picture files never shape the address: both are percent-encoded.
    QUrl url(QStringLiteral("mailto:") + mailbox);
    // Encoding keeps the two values apart: an "&" in a camera name becomes %26 and cannot start
    // another query field.
    url.setQuery(QStringLiteral("subject=%1&body=%2")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(subject)), QString::fromLatin1(QUrl::toPercentEncoding(body))),
                 QUrl::StrictMode);
    // Hands the address to the desktop's handler for mailto; nothing is sent from here.
    QDesktopServices::openUrl(url);
}

void UIImageDefSettings::SendCameraSupport()
{
    const ImageDef *first = m_imageDefs.isEmpty() ? nullptr : m_imageDefs.first().data();
    // The report describes the first picture alone, so it is skipped when that one has been
    // destroyed.
    if (!first)
        return;
    SendSupportMail(QStringLiteral("Camera support: %1 ; %2 ; %3 ;").arg(AppServices::versionText(), first->exif.maker, first->exif.model),
                    SupportReportBody(first, QString()));
}

void UIImageDefSettings::OnSupportActivated(const QString &)
{
    SendCameraSupport();
}

// Called at the end of Build, so its dialogs can appear before the page itself is shown. It asks
// at most one question: an unknown lens is dealt with first and ends the check, whatever the
// answer.
void UIImageDefSettings::CheckCameraSupport()
{
    if (setting(kMailboxKey).isEmpty() || m_imageDefs.isEmpty())
        return;
    bool cameraCheck = true, lensCheck = true;
    const ImageDef *first = nullptr;
    for (const auto &p : m_imageDefs) {
        const ImageDef *def = p.data();
        if (def == nullptr)
            return;
        if (!first)
            first = def;
        // The maker and model have to be present in every picture, and likewise the lens id for
        // the lens check; the lookups below then use the first picture only.
        cameraCheck = cameraCheck && !def->exif.maker.isEmpty() && !def->exif.model.isEmpty();
        lensCheck = lensCheck && !def->exif.lensId.isEmpty();
    }
    if (!first)
        return;
    const QString maker = first->exif.maker, model = first->exif.model, lensId = first->exif.lensId;
    // Row 0 is FindCamera's "no match".
    const bool cameraMissing = cameraCheck && m_cameraModel->FindCamera(maker, model) == 0;
    bool lensMissing = false;
    if (lensCheck) {
        bool ok = false;
        // Only the part before the first space is read as a number: "128 70" gives 128, which lies
        // within 1 to 2999 and is looked up. An id that does not start with a number is not
        // reported.
        const int number = lensId.split(QLatin1Char(' ')).first().toInt(&ok, 10);
        lensMissing = ok && number >= 1 && number <= 2999 && LensIDProperties::instance().FindDescriptions(maker, lensId).isEmpty();
    }
    if (lensMissing) {
        UILensIDSettings dialog(maker, lensId, nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Gives "id;maker;description;type", used both in the subject and as the extra block of
        // the body.
        const QString lensText = QStringLiteral("%1;%2;%3;%4").arg(lensId, maker, dialog.m_lensDescription).arg(dialog.m_lensType);
        SendSupportMail(QStringLiteral("Lens support; %1 ; %2 ").arg(AppServices::versionText(), lensText),
                        SupportReportBody(first, lensText));
        return;
    }
    if (!cameraMissing)
        return;
    QMessageBox box(QMessageBox::Information, tr("Camera not in database"),
                    tr("It seems that your camera is not yet in %1 database. It would really help us to improve the software "
                       "if you could report back the EXIF of those files.\nThis will allow us to add support of this camera in "
                       "the next release. It's easy, safe and no personal information will be send to us, it's just a simple "
                       "plain email with the needed information.\nDo you want to proceed with the report ?")
                        .arg(AppServices::productFamily()),
                    QMessageBox::Yes | QMessageBox::No, this);
    // No is the default, so pressing Enter does not start a report.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        SendCameraSupport();
}
