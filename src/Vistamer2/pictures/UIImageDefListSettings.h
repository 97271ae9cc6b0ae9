#pragma once
// Base of the property panels that edit a list of pictures one at a time:
// the subclass's editor above, and below it Prev, the pictures' file names,
// Next and "Apply to all images". The host dialog calls OnOK, OnCancel and
// OnRestoreDefault by name.
#include <QList>
#include <QPointer>
#include <QWidget>

class ImageDef;
class QComboBox;
class QGridLayout;
class QPushButton;
class QSpacerItem;
class QToolButton;

namespace Ui {
class UIImageDefListSettingsClass
{
public:
    QGridLayout *gridLayout = nullptr;
    QWidget *widget = nullptr;
    QToolButton *toolButtonPrev = nullptr;
    QComboBox *comboBoxImageDef = nullptr;
    QToolButton *toolButtonNext = nullptr;
    QPushButton *pushButtonApplyAll = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    void setupUi(QWidget *panel);
    void retranslateUi(QWidget *panel);
};
} // namespace Ui

class UIImageDefListSettings : public QWidget
{
    Q_OBJECT
public:
    explicit UIImageDefListSettings(QWidget *parent = nullptr);
    ~UIImageDefListSettings() override;

    // Refills the picture box without showing anything on the way, then
    // shows the first picture once (a non-empty list).
    void SetImageDefs(const QList<QPointer<ImageDef>> &list);
    void SetContentWidget(QWidget *content);
    QWidget *ContentWidget() const { return m_content; }
    const QList<QPointer<ImageDef>> &ImageDefs() const { return m_list; }

    // Shows and edits this picture (null for a picture deleted meanwhile).
    virtual void ShowImage(ImageDef *picture) = 0;
    // Copies the shown picture's settings to every listed picture.
    virtual void ApplyAll() = 0;

public slots:
    // The host dialog's OK (true lets it close), Cancel and Restore defaults.
    virtual bool OnOK() = 0;
    virtual bool OnCancel() = 0;
    virtual bool OnRestoreDefault() = 0;

private slots:
    void on_pushButtonApplyAll_clicked();
    void on_toolButtonPrev_clicked();
    void on_toolButtonNext_clicked();
    void on_comboBoxImageDef_currentIndexChanged(int index);

protected:
    Ui::UIImageDefListSettingsClass ui;

private:
    QList<QPointer<ImageDef>> m_list;
    QWidget *m_content = nullptr;
};
