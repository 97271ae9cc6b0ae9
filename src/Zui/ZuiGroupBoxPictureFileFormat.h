#pragma once
// Box choosing the output picture format with its depth, compression or
// quality, DPI and alpha removal; each format's limits are shown on request.
// Changed follows the user's edits (and SetDpi); programmatic fills are silent.
#include <QGroupBox>
#include <QMap>

class FileFormat;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;
class QToolButton;
class ZuiWidgetToolHelp;

class ZuiGroupBoxPictureFileFormat : public QGroupBox
{
    Q_OBJECT
public:
    explicit ZuiGroupBoxPictureFileFormat(QWidget *parent = nullptr);
    ~ZuiGroupBoxPictureFileFormat() override;

    void SetFormat(const QString &extension);
    QString GetFormat() const;
    FileFormat *GetFileFormat() const;
    void SetFileFormat(FileFormat *format);

    void SetDepth(int depth);
    int GetDepth() const;
    // Counted from 1; 0 when the list is empty.
    void SetCompression(int index);
    int GetCompression() const;
    void SetDpi(int dpi);
    int GetDpi() const;
    bool IsEmbedEnabled() const;
    bool IsAlphaEnabled() const;
    bool GetEmbedState() const;
    void SetRemoveAlphaVisible(bool visible);

    // The formats whose alpha channel may be removed.
    static bool IsAlphaRemovable(const QString &extension);

signals:
    void Changed();
    void updateEmbed(bool state, bool enable);
    void updateAlpha(bool state, bool enable);

private slots:
    void on_comboBoxFormat_activated(int index);
    void on_checkBoxRemoveAlphaChannel_stateChanged(int state);

private:
    void buildForm();

    QMap<QString, FileFormat *> m_formats;
    ZuiWidgetToolHelp *m_limits = nullptr;
    QComboBox *m_comboBoxFormat = nullptr;
    QToolButton *m_toolButtonInfo = nullptr;
    QLabel *m_labelDepth = nullptr;
    QRadioButton *m_radioButton8Bits = nullptr;
    QRadioButton *m_radioButton16Bits = nullptr;
    QRadioButton *m_radioButton32Bits = nullptr;
    QLabel *m_labelComp = nullptr;
    QComboBox *m_comboBoxComp = nullptr;
    QLabel *m_labelDPI = nullptr;
    QDoubleSpinBox *m_doubleSpinBoxDPI = nullptr;
    QCheckBox *m_checkBoxRemoveAlphaChannel = nullptr;
};
