#pragma once
// The colour editor: hue and saturation field, value and opacity bars, the
// current/reference swatches, HSV, RGB and alpha spin boxes and an HTML
// field, all wired in one ring so that every picker shows the same colour.
// Closing accepts a changed colour (the reference becomes the current one);
// Escape first goes back to the reference.
#include <QColor>
#include <QFrame>

class QLineEdit;
class QSpinBox;
class ZuiFrameColorAlpha;
class ZuiFrameColorLuminance;
class ZuiFrameColorRGB;
class ZuiFrameColorShow;

class ZuiFrameColor : public QFrame
{
    Q_OBJECT
public:
    explicit ZuiFrameColor(QColor colour = QColor(), QWidget *parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZuiFrameColor() override;

    QColor value() const { return m_color; }

signals:
    void ValueChanged(QColor c);
    void ValueAccepted(QColor c, bool bRGB, bool bAlpha);
    void closeFrame();

public slots:
    void SetValue(QColor c);
    void SetDefaultValue(QColor c);

protected slots:
    void OnSBRgbChanged();
    void OnHSVChanged();
    void OnAlphaChanged();
    void OnHtmlChanged();
    void OnHtmlTextChanged(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void update(const QColor &c);
    void offer(const QColor &c);
    void offerNamed(const QString &text);

    QColor m_color;
    bool m_updating = false;
    ZuiFrameColorRGB *m_field = nullptr;
    ZuiFrameColorLuminance *m_luminance = nullptr;
    ZuiFrameColorAlpha *m_alpha = nullptr;
    ZuiFrameColorShow *m_show = nullptr;
    QSpinBox *m_hue = nullptr, *m_sat = nullptr, *m_val = nullptr;
    QSpinBox *m_red = nullptr, *m_green = nullptr, *m_blue = nullptr, *m_alphaBox = nullptr;
    QLineEdit *m_html = nullptr;
};
