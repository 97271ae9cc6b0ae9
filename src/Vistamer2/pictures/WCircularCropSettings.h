#pragma once
// Editor of the image circle of fisheye pictures: one picture at a time,
// reduced to a preview, in a picture view with the circle layer on top, and
// the circle's centre offset and radius in spin boxes (full-size picture
// pixels; the offset is measured from the picture centre, positive to the
// right and downwards). A picture without a circle gets one by automatic
// detection the first time it is shown. OK writes only the circles the user
// changed into the pictures.
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

class ImageDef;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class WHCircularCrop;
class WImage5;
class ZuiFrameColorAlpha;

// One picture's circle as the editor holds it, in full-size picture pixels.
struct CropCircle
{
    double halfWidth = 0;  // picture width div 2: the x the offset is measured from
    double halfHeight = 0; // picture height div 2
    double coffX = 0;
    double coffY = 0;
    float radius = 0;
    bool changed = false; // set by the user or by apply to all: written on OK
};

class WCircularCropSettings : public QWidget
{
    Q_OBJECT
public:
    explicit WCircularCropSettings(QWidget *parent = nullptr);
    ~WCircularCropSettings() override;

    void SetImageDefs(const QList<QPointer<ImageDef>> &list);
    void ShowImageDef(ImageDef *picture);
    // True when some listed picture's working circle differs from its loaded one.
    bool IsModified();

    // Divisor from full-size pixels to the preview's pixels: one more than
    // the number of halvings that bring both sides to 1024 or less.
    static int PreviewFactor(int width, int height);

    WImage5 *View() const { return m_view; }
    WHCircularCrop *Layer() const { return m_layer; }
    float PreviewFactor() const { return m_previewFactor; }
    bool IsUpdating() const { return m_updating; }
    const QMap<ImageDef *, CropCircle> &Circles() const { return m_circles; }

    QDoubleSpinBox *m_sbRadius = nullptr;
    QDoubleSpinBox *m_sbX = nullptr;
    QDoubleSpinBox *m_sbY = nullptr;
    QLabel *m_lbX = nullptr;
    QLabel *m_lbY = nullptr;
    QLabel *m_lbRadius = nullptr;
    QPushButton *m_pbFullFrame = nullptr;
    QLabel *m_lbAlpha = nullptr;
    ZuiFrameColorAlpha *m_wcAlpha = nullptr;
    // Whether the last OK found a circle that differs from the loaded one.
    bool m_modified = false;

public slots:
    bool OnOK();
    bool OnCancel();
    bool OnRestoreDefault();

protected slots:
    void OnImageHandle(ImageDef *imageDef);
    void OnWHCircularCropValueChanged();
    void OnPBApplyAllClicked();
    void OnPBFullFrameClicked();
    void OnSBRadiusValueChanged(double value);
    void OnSBXValueChanged(double value);
    void OnSBYValueChanged(double value);
    void OnCBImageDefCurrentIndexChanged(int index);

private:
    friend class UICircularCropSettings;

    CropCircle &circleOf(ImageDef *picture);
    void detectCircle(ImageDef *picture, int width, int height, CropCircle &circle);
    void loadMaskColour();

    QList<QPointer<ImageDef>> m_list;
    WImage5 *m_view = nullptr;
    bool m_updating = false;
    float m_previewFactor = 1.0f;
    WHCircularCrop *m_layer = nullptr;
    QMap<ImageDef *, CropCircle> m_circles;
    QMap<ImageDef *, CropCircle> m_loadedCircles;
};
