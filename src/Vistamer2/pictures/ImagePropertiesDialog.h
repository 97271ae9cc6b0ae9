#pragma once
// The "Image properties" dialog of a group of pictures: the properties page
// and, while some picture is set to Fisheye on it, the circular crop page.
// The owner (a group card or the layers panel) runs it and refreshes its
// rows when it was accepted. The dialog's geometry is kept under
// "UIGroup/UISettings".
#include <QList>
#include <QObject>
#include <QPointer>

class ImageDef;
class QWidget;
class UICircularCropSettings;
class UIImageDefSettings;
class UISettings2;

class ImagePropertiesDialog : public QObject
{
    Q_OBJECT
public:
    explicit ImagePropertiesDialog(QObject *parent = nullptr) : QObject(parent) {}

    // Runs the dialog modally over the pictures; nothing opens for an empty
    // list. True when the dialog was accepted (the pages wrote the pictures).
    bool Run(QWidget *parent, const QList<QPointer<ImageDef>> &pictures);

    // What the pages reported when the last Run was accepted (all false
    // after Cancel): values changed, the focal or the lens type among them,
    // a circle changed on the crop page.
    bool m_exifChanged = false;
    bool m_focalChanged = false;
    bool m_lensModelChanged = false;
    bool m_cropChanged = false;

    // Null outside Run.
    QPointer<UISettings2> m_propertiesDialog;
    QPointer<UIImageDefSettings> m_imageDefSettings;
    QPointer<UICircularCropSettings> m_circularCropSettings;

public slots:
    // The crop page follows the pictures the properties page shows as fisheye.
    void OnUIIDefSettingsChanged();
};
