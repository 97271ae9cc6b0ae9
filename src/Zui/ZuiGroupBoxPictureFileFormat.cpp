/*
 * Shows the settings of one output format at a time and keeps the widgets in step with the chosen
 * FileFormat object. The objects live in a map owned by the box and the combo entries point to
 * them, so the current entry is the record of which format is chosen. A user's pick arrives
 * through on_comboBoxFormat_activated and a caller's through SetFormat; both go on to
 * SetFileFormat, which refills the widgets. Depth, compression and DPI are read back from the
 * widgets, while the embed and alpha answers come from the format object.
 */
#include "Zui/ZuiGroupBoxPictureFileFormat.h"

#include "Zui/FileFormat.h"
#include "Zui/ZuiWidgetToolHelp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolButton>

// Has to run first in the constructor, which uses the widget pointers set here. The names
// comboBoxFormat and checkBoxRemoveAlphaChannel are part of the wiring: connectSlotsByName finds
// the on_... slots by them, so a renamed widget needs a renamed slot.
void ZuiGroupBoxPictureFileFormat::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIFileFormat"));
    resize(276, 159);
    auto *grid2 = new QGridLayout(this);
    grid2->setObjectName(QStringLiteral("gridLayout_2"));
    auto *hbox = new QHBoxLayout();
    hbox->setObjectName(QStringLiteral("hboxLayout"));
    m_comboBoxFormat = new QComboBox(this);
    m_comboBoxFormat->setObjectName(QStringLiteral("comboBoxFormat"));
    m_comboBoxFormat->setDuplicatesEnabled(true);
    hbox->addWidget(m_comboBoxFormat);
    m_toolButtonInfo = new QToolButton(this);
    m_toolButtonInfo->setObjectName(QStringLiteral("toolButtonInfo"));
    m_toolButtonInfo->setMaximumSize(20, 20);
    hbox->addWidget(m_toolButtonInfo);
    grid2->addLayout(hbox, 0, 0);

    auto *grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_labelDepth = new QLabel(this);
    m_labelDepth->setObjectName(QStringLiteral("labelDepth"));
    grid->addWidget(m_labelDepth, 0, 0);
    auto *depths = new QHBoxLayout();
    depths->setObjectName(QStringLiteral("horizontalLayout"));
    m_radioButton8Bits = new QRadioButton(this);
    m_radioButton8Bits->setObjectName(QStringLiteral("radioButton8Bits"));
    m_radioButton16Bits = new QRadioButton(this);
    m_radioButton16Bits->setObjectName(QStringLiteral("radioButton16Bits"));
    m_radioButton32Bits = new QRadioButton(this);
    m_radioButton32Bits->setObjectName(QStringLiteral("radioButton32Bits"));
    depths->addWidget(m_radioButton8Bits);
    depths->addWidget(m_radioButton16Bits);
    depths->addWidget(m_radioButton32Bits);
    grid->addLayout(depths, 0, 1);
    m_labelComp = new QLabel(this);
    m_labelComp->setObjectName(QStringLiteral("labelComp"));
    m_labelComp->setMinimumWidth(75);
    grid->addWidget(m_labelComp, 1, 0);
    m_comboBoxComp = new QComboBox(this);
    m_comboBoxComp->setObjectName(QStringLiteral("comboBoxComp"));
    m_comboBoxComp->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(m_comboBoxComp, 1, 1);
    m_labelDPI = new QLabel(this);
    m_labelDPI->setObjectName(QStringLiteral("labelDPI"));
    grid->addWidget(m_labelDPI, 2, 0);
    auto *dpiRow = new QHBoxLayout();
    dpiRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_doubleSpinBoxDPI = new QDoubleSpinBox(this);
    m_doubleSpinBoxDPI->setObjectName(QStringLiteral("doubleSpinBoxDPI"));
    // A QDoubleSpinBox stops at 99.99 by default, which would cut a common value such as 300 down
    // to that.
    m_doubleSpinBoxDPI->setMaximum(100000);
    dpiRow->addWidget(m_doubleSpinBoxDPI);
    dpiRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(dpiRow, 2, 1);
    m_checkBoxRemoveAlphaChannel = new QCheckBox(this);
    m_checkBoxRemoveAlphaChannel->setObjectName(QStringLiteral("checkBoxRemoveAlphaChannel"));
    grid->addWidget(m_checkBoxRemoveAlphaChannel, 3, 1);
    grid2->addLayout(grid, 1, 0);

    setWindowTitle(tr("UIFileFormat"));
    setTitle(tr("Format"));
    m_labelDepth->setText(tr("Depth:"));
    m_radioButton8Bits->setText(tr("8 Bits"));
    m_radioButton16Bits->setText(tr("16 Bits"));
    m_radioButton32Bits->setText(tr("32 Bits"));
    m_labelComp->setText(tr("Compression:"));
    m_labelDPI->setText(tr("DPI:"));
    m_checkBoxRemoveAlphaChannel->setText(tr("Remove alpha channel"));
    setTabOrder(m_comboBoxFormat, m_toolButtonInfo);
    setTabOrder(m_toolButtonInfo, m_radioButton8Bits);
    setTabOrder(m_radioButton8Bits, m_radioButton16Bits);
    setTabOrder(m_radioButton16Bits, m_comboBoxComp);
}

ZuiGroupBoxPictureFileFormat::ZuiGroupBoxPictureFileFormat(QWidget *parent) : QGroupBox(parent)
{
    buildForm();
    m_comboBoxComp->setMaxVisibleItems(15);
    m_toolButtonInfo->setIcon(QIcon(QStringLiteral("UI:help_16.png")));

    m_formats.insert(QStringLiteral("hdr"), new FileFormatHDR);
    m_formats.insert(QStringLiteral("jpg"), new FileFormatJPEG);
    m_formats.insert(QStringLiteral("png"), new FileFormatPNG);
    m_formats.insert(QStringLiteral("psd"), new FileFormatPSD);
    m_formats.insert(QStringLiteral("tif"), new FileFormatTIFF);
    m_formats.insert(QStringLiteral("exr"), new FileFormatEXR);
    m_formats.insert(QStringLiteral("zro"), new FileFormatZRO);
    auto *dpx = new FileFormatDPX;
    dpx->listed = false;
    m_formats.insert(QStringLiteral("dpx"), dpx);
    {
        const QSignalBlocker block(m_comboBoxFormat);
        // This list sets the order of the entries; walking the QMap would give them in
        // alphabetical order of key. dpx is in the map but not marked as listed, so it gets no
        // entry.
        for (const char *key : {"exr", "hdr", "jpg", "zro", "png", "psd", "tif", "dpx"}) {
            FileFormat *format = m_formats.value(QString::fromLatin1(key));
            if (format && format->listed)
                m_comboBoxFormat->addItem(QIcon(), format->filter, QVariant::fromValue<QObject *>(format));
        }
    }

    m_limits = new ZuiWidgetToolHelp(this);
    m_limits->setWindowTitle(tr("File Format Limits"));
    m_limits->SetTitle(tr("File Format Limits"));
    const auto row = [](const QString &name, const QString &text) {
        return QStringLiteral("<TR><TD width='64'><FONT size='+1' ><b>%1</b></FONT></TD><TD>%2</TD></TR>").arg(name, text);
    };
    m_limits->SetHelp(
        QStringLiteral("<TABLE width='100%' cellpadding='1' border='1'>")
        + row(QStringLiteral("JPEG"),
              tr("JPEG file format is limited to 64,000 pixels per dimension.<br/>However, many applications do not "
                 "support a JPEG image of more than 30,000 pixels per dimension:<br/>Adobe Photoshop is a case in "
                 "point."))
        + row(QStringLiteral("PNG"), tr("PNG format is limited to 64,000 pixels per dimension."))
        + row(QStringLiteral("TIFF"),
              tr("TIFF is limited by the disk storage available but should not, anyway, exceed 2 gigabytes."))
        + QStringLiteral("</TABLE>"));

    // clicked is sent for a user's click but not by setChecked, so SetDepth does not raise
    // Changed.
    for (QRadioButton *button : {m_radioButton8Bits, m_radioButton16Bits, m_radioButton32Bits})
        connect(button, &QRadioButton::clicked, this, &ZuiGroupBoxPictureFileFormat::Changed);
    connect(m_doubleSpinBoxDPI, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ZuiGroupBoxPictureFileFormat::Changed);
    connect(m_comboBoxFormat, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZuiGroupBoxPictureFileFormat::Changed);
    connect(m_toolButtonInfo, &QToolButton::clicked, m_limits, &QWidget::show);
    QMetaObject::connectSlotsByName(this);

    // Makes jpg the starting format. The updateEmbed and updateAlpha signals sent by this call go
    // out before an owner can connect to them, so the owner reads the first state through
    // GetEmbedState, IsEmbedEnabled and IsAlphaEnabled.
    SetFileFormat(m_formats.value(QStringLiteral("jpg")));
}

// The formats are created without a parent, so the map owns them. A pointer obtained from
// GetFileFormat must not outlive the box.
ZuiGroupBoxPictureFileFormat::~ZuiGroupBoxPictureFileFormat() { qDeleteAll(m_formats); }

bool ZuiGroupBoxPictureFileFormat::IsAlphaRemovable(const QString &extension)
{
    return extension == QLatin1String("psb") || extension == QLatin1String("psd")
           || extension == QLatin1String("tif") || extension == QLatin1String("png");
}

// Gives null when the combo has no current entry, as an invalid variant yields a null pointer;
// callers have to test for it.
FileFormat *ZuiGroupBoxPictureFileFormat::GetFileFormat() const
{
    return qobject_cast<FileFormat *>(m_comboBoxFormat->currentData().value<QObject *>());
}

QString ZuiGroupBoxPictureFileFormat::GetFormat() const
{
    const FileFormat *format = GetFileFormat();
    return format ? format->extension : QString();
}

// Selects the format's entry, sets the depth, announces embed and alpha, then rebuilds the
// compression list and the alpha check box. Even for the format already current, depth and
// compression go back to their defaults; the DPI is left alone.
void ZuiGroupBoxPictureFileFormat::SetFileFormat(FileFormat *format)
{
    if (!format)
        return;
    // Blocking the format combo keeps setCurrentIndex below from raising Changed. The box's own
    // signals are not blocked, so updateEmbed and updateAlpha still go out.
    const QSignalBlocker b1(m_checkBoxRemoveAlphaChannel), b2(m_comboBoxComp), b3(m_comboBoxFormat),
        b4(m_radioButton8Bits), b5(m_radioButton16Bits), b6(m_radioButton32Bits);
    const int index = m_comboBoxFormat->findData(QVariant::fromValue<QObject *>(format));
    // A format without an entry, such as dpx, ends here with no widget touched.
    if (index < 0)
        return;
    m_comboBoxFormat->setCurrentIndex(index);
    m_radioButton8Bits->setEnabled(format->flags & FileFormat::Depth8);
    m_radioButton16Bits->setEnabled(format->flags & FileFormat::Depth16);
    m_radioButton32Bits->setEnabled(format->flags & FileFormat::Depth32);
    SetDepth(format->depth);
    // GetFileFormat already returns the new format here, but the compression list still holds the
    // previous entries, so a slot on these signals should not rely on GetCompression.
    emit updateEmbed(format->embed, format->flags & FileFormat::Embed);
    emit updateAlpha(format->alpha, format->flags & FileFormat::Alpha);

    const bool compression = format->flags & FileFormat::Compression;
    m_labelComp->setEnabled(compression);
    m_comboBoxComp->setEnabled(compression);
    m_comboBoxComp->clear();
    m_labelComp->setText(tr("Compression:"));
    // A format with no branch below, such as hdr, leaves the entries empty and chosen at -1, and
    // GetCompression then returns 0.
    QStringList entries;
    int chosen = -1;
    const QString low = tr("Low"), medium = tr("Medium"), high = tr("High"), maximum = tr("Maximum");
    const auto numbered = [](const QStringList &words) {
        QStringList texts;
        for (int i = 0; i < words.size(); ++i)
            texts.append(QStringLiteral("%1) %2").arg(i + 1).arg(words[i]));
        return texts;
    };
    if (qobject_cast<FileFormatJPEG *>(format)) {
        // Numbering from 1 tells repeated words apart and matches GetCompression: with twelve
        // entries chosen is 11, so JPEG starts at "12) Maximum" and GetCompression returns 12.
        entries = numbered({low, low, low, low, medium, medium, medium, high, high, maximum, maximum, maximum});
        chosen = entries.size() - 1;
        m_labelComp->setText(tr("Quality:"));
    } else if (qobject_cast<FileFormatPNG *>(format)) {
        entries = numbered({low, low, medium, medium, high, high, maximum});
        chosen = entries.size() - 1;
    } else if (qobject_cast<FileFormatTIFF *>(format)) {
        entries = QStringList{tr("None"), QStringLiteral("LZW"), QStringLiteral("ZIP")};
        chosen = 2;
    } else if (qobject_cast<FileFormatEXR *>(format)) {
        entries = QStringList{tr("None"),         QStringLiteral("RLE"),   QStringLiteral("ZIPS"),
                              QStringLiteral("ZIP"), QStringLiteral("PIZ"), QStringLiteral("PXR24"),
                              QStringLiteral("B44"), QStringLiteral("B44A")};
        chosen = 2;
    } else if (qobject_cast<FileFormatPSD *>(format)) {
        entries = QStringList{tr("None"), QStringLiteral("RLE")};
        chosen = 0;
    } else if (qobject_cast<FileFormatZRO *>(format)) {
        // No default is needed: the first item added to an empty combo becomes current, so
        // GetCompression returns 1.
        entries = QStringList{tr("None")};
    }
    m_comboBoxComp->addItems(entries);
    if (chosen >= 0)
        m_comboBoxComp->setCurrentIndex(chosen);

    const bool removable = IsAlphaRemovable(format->extension);
    if (!removable)
        m_checkBoxRemoveAlphaChannel->setChecked(false);
    m_checkBoxRemoveAlphaChannel->setEnabled(removable);
}

// Turns an extension in any letter case into a key of m_formats: "JPEG" becomes jpeg and then jpg.
// An extension the map does not hold is ignored and the current format stays.
void ZuiGroupBoxPictureFileFormat::SetFormat(const QString &extension)
{
    const QString lower = extension.toLower();
    QString key = lower;
    if (key == QLatin1String("jpeg"))
        key = QStringLiteral("jpg");
    else if (key == QLatin1String("tiff"))
        key = QStringLiteral("tif");
    else if (key == QLatin1String("psb"))
        key = QStringLiteral("psd");
    // Returning early keeps the depth and compression already chosen, which SetFileFormat would
    // put back to the defaults.
    if (key == GetFormat())
        return;
    FileFormat *format = m_formats.value(key);
    if (!format)
        return;
    // psd and psb share one FileFormatPSD object, which is told the extension before SetFileFormat
    // reads it from the format.
    if (lower == QLatin1String("psb") || lower == QLatin1String("psd"))
        if (auto *psd = qobject_cast<FileFormatPSD *>(format))
            psd->SetExtension(lower);
    const QSignalBlocker block(m_comboBoxFormat);
    SetFileFormat(format);
}

// activated comes after currentIndexChanged, so the Changed sent here is the one that follows the
// refill of the depth and compression widgets. It is sent even when the user picks the current
// entry again.
void ZuiGroupBoxPictureFileFormat::on_comboBoxFormat_activated(int index)
{
    SetFileFormat(qobject_cast<FileFormat *>(m_comboBoxFormat->itemData(index).value<QObject *>()));
    emit Changed();
}

// The choice is kept in the format object itself: ticking the box clears its Alpha bit and
// unticking sets it, and IsAlphaEnabled reports the result. Formats whose alpha cannot be removed
// keep their flags.
void ZuiGroupBoxPictureFileFormat::on_checkBoxRemoveAlphaChannel_stateChanged(int state)
{
    FileFormat *format = GetFileFormat();
    if (!format || !IsAlphaRemovable(format->extension))
        return;
    if (state != 0)
        format->flags &= ~FileFormat::Alpha;
    else
        format->flags |= FileFormat::Alpha;
}

// A value other than 8, 16 or 32 leaves the checked button as it is. The buttons' enabled state is
// not consulted, so the caller has to pass a depth the format supports.
void ZuiGroupBoxPictureFileFormat::SetDepth(int depth)
{
    if (depth == 8)
        m_radioButton8Bits->setChecked(true);
    else if (depth == 16)
        m_radioButton16Bits->setChecked(true);
    else if (depth == 32)
        m_radioButton32Bits->setChecked(true);
}

int ZuiGroupBoxPictureFileFormat::GetDepth() const
{
    if (m_radioButton8Bits->isChecked())
        return 8;
    if (m_radioButton16Bits->isChecked())
        return 16;
    if (m_radioButton32Bits->isChecked())
        return 32;
    return 8;
}

// For JPEG, 12 selects index 11, while 0 and 13 lie outside the list and change nothing.
void ZuiGroupBoxPictureFileFormat::SetCompression(int index)
{
    if (index < 1 || index > m_comboBoxComp->count())
        return;
    m_comboBoxComp->setCurrentIndex(index - 1);
}

int ZuiGroupBoxPictureFileFormat::GetCompression() const
{
    return m_comboBoxComp->count() == 0 ? 0 : m_comboBoxComp->currentIndex() + 1;
}

void ZuiGroupBoxPictureFileFormat::SetDpi(int dpi) { m_doubleSpinBoxDPI->setValue(dpi); }
// The conversion drops the fraction, so a typed 72.75 is returned as 72.
int ZuiGroupBoxPictureFileFormat::GetDpi() const { return int(m_doubleSpinBoxDPI->value()); }

bool ZuiGroupBoxPictureFileFormat::IsEmbedEnabled() const
{
    const FileFormat *format = GetFileFormat();
    return format && (format->flags & FileFormat::Embed);
}

bool ZuiGroupBoxPictureFileFormat::IsAlphaEnabled() const
{
    const FileFormat *format = GetFileFormat();
    return format && (format->flags & FileFormat::Alpha);
}

bool ZuiGroupBoxPictureFileFormat::GetEmbedState() const
{
    const FileFormat *format = GetFileFormat();
    return format && format->embed;
}

void ZuiGroupBoxPictureFileFormat::SetRemoveAlphaVisible(bool visible)
{
    m_checkBoxRemoveAlphaChannel->setVisible(visible);
}
