#pragma once
// A frame that paints one pixmap into its contents rectangle (stretched, or
// fitted and centred when the aspect is kept), with an optional overlay
// painter, and reports double clicks.
#include <QFrame>
#include <QPixmap>
#include <functional>

class ZuiFramePixmap : public QFrame
{
    Q_OBJECT
public:
    // Called after the pixmap is drawn, with the rectangle it was drawn into.
    using OverlayPainter = std::function<void(QPainter &, const QRect &)>;

    explicit ZuiFramePixmap(QWidget *parent = nullptr);
    ~ZuiFramePixmap() override;

    void SetKeepAspect(bool keep);
    void SetOverlayPainter(OverlayPainter painter);
    QPixmap pixmap() const { return m_pixmap; }
    // Where the pixmap is drawn inside `contents`.
    static QRect TargetRect(const QSize &pixmap, const QRect &contents, bool keepAspect);

public slots:
    void setPixmap(const QPixmap &pixmap);
    void setImage(const QImage &image);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    bool m_keepAspect = false;
    OverlayPainter m_overlay;
};
