/*
 * Plays a list of pixmaps in a label, one per timer tick. SetFrames() loads them and starts the
 * timer, changeImage() shows the next one, and setVisible() stops or resumes the timer, keeping
 * the position. SetScale() and SetBackgroundColor() rewrite the loaded frames, so they must follow
 * SetFrames(), which discards their effect.
 */
#include "Zui/ZuiLabelAnimation.h"

#include <QPainter>
#include <cmath>

ZuiLabelAnimation::ZuiLabelAnimation(QWidget *parent) : QLabel(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ZuiLabelAnimation::changeImage);
    QStringList frames;
    // The number is padded to two digits: 1 gives iconwait_01.png.
    for (int i = 1; i <= 12; ++i)
        frames.append(QStringLiteral(":/UI/iconwait_%1.png").arg(i, 2, 10, QLatin1Char('0')));
    SetFrames(frames, 100);
}

ZuiLabelAnimation::~ZuiLabelAnimation() = default;

void ZuiLabelAnimation::SetFrames(const QStringList &paths, int interval)
{
    m_timer.stop();
    m_frames.clear();
    if (paths.isEmpty())
        return;
    m_interval = interval;
    for (const QString &path : paths)
        m_frames.append(QPixmap(path));
    m_next = 0;
    m_timer.start(m_interval);
    // The minimum goes first: resize() cannot go below it, so a smaller first frame would
    // otherwise not shrink the label.
    setMinimumSize(m_frames.first().size());
    resize(m_frames.first().size());
}

void ZuiLabelAnimation::changeImage()
{
    if (m_frames.isEmpty())
        return;
    // After the last of 12 frames m_next is 12, and it wraps only here, on the next tick.
    if (m_next >= m_frames.size())
        m_next = 0;
    setPixmap(m_frames.at(m_next));
    ++m_next;
}

void ZuiLabelAnimation::setVisible(bool visible)
{
    if (visible && !m_frames.isEmpty())
        m_timer.start(m_interval);
    else if (!visible)
        m_timer.stop();
    QLabel::setVisible(visible);
}

void ZuiLabelAnimation::SetScale(float factor)
{
    // Scales the current frames, not the files, so factors multiply: 0.5 twice gives a quarter.
    for (QPixmap &frame : m_frames)
        frame = frame.scaled(int(std::lround(frame.width() * factor)), int(std::lround(frame.height() * factor)),
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!m_frames.isEmpty()) {
        setMinimumSize(m_frames.first().size());
        resize(m_frames.first().size());
    }
}

void ZuiLabelAnimation::SetBackgroundColor(const QColor &color)
{
    if (m_frames.isEmpty())
        return;
    const QSize size = m_frames.first().size();
    for (QPixmap &frame : m_frames) {
        QPixmap square(size);
        square.fill(Qt::transparent);
        QPainter p(&square);
        p.setPen(color);
        p.setBrush(color);
        p.drawRect(QRect(QPoint(0, 0), size));
        // Stretches each frame to the size of frame 0.
        p.drawPixmap(QRect(QPoint(0, 0), size), frame);
        p.end();
        frame = square.copy();
    }
}
