#pragma once
// A label cycling through picture frames (the toolkit's twelve wait frames by
// default, every 100 ms) while it is visible.
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QTimer>

class ZuiLabelAnimation : public QLabel
{
    Q_OBJECT
public:
    explicit ZuiLabelAnimation(QWidget *parent = nullptr);
    ~ZuiLabelAnimation() override;

    // Replaces the frames and restarts; an empty list stops the animation for good.
    void SetFrames(const QStringList &paths, int interval);
    void SetImages(const QStringList &paths, int interval) { SetFrames(paths, interval); }
    // Every frame scaled by `factor` (aspect kept, smooth); the label takes frame 0's size.
    void SetScale(float factor);
    // Every frame drawn over an opaque square of `color`.
    void SetBackgroundColor(const QColor &color);
    const QList<QPixmap> &frames() const { return m_frames; }
    int nextFrame() const { return m_next; }
    int frameCount() const { return int(m_frames.size()); }
    bool isRunning() const { return m_timer.isActive(); }

    void setVisible(bool visible) override;

protected slots:
    void changeImage();

private:
    QList<QPixmap> m_frames;
    int m_next = 0;
    int m_interval = 100;
    QTimer m_timer;
};
