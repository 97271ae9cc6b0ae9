/*
 * Turns registered key words of a text into HTML links, and shows a picture scaled to the label's
 * size. AddLink fills two maps that setText reads, so a link registered after the text was set has
 * no effect until setText runs again. The picture side keeps the full pixmap and derives the shown
 * one from it.
 */
#include "Vistamer2/views/WLabel.h"

#include <QResizeEvent>

WLabel::WLabel(QWidget *parent) : QLabel(parent) {}

WLabel::~WLabel() = default;

void WLabel::AddLink(const QString &keyWord, const QString &picturePath, const QString &text)
{
    m_linkImages[keyWord] = picturePath;
    m_linkTexts[keyWord] = text;
}

QSize WLabel::sizeHint() const { return QSize(32, 32); }

QSize WLabel::minimumSizeHint() const { return sizeHint(); }

void WLabel::setText(const QString &text)
{
    QString result = text;
    for (auto it = m_linkImages.constBegin(); it != m_linkImages.constEnd(); ++it) {
        const QString &key = it.key();
        const QString replacement =
            it.value().isEmpty()
                ? QStringLiteral("<a href='") + key + QStringLiteral("'>") + m_linkTexts.value(key) +
                      QStringLiteral("</a>")
                : QStringLiteral("<a href='") + key + QStringLiteral("'><img src='") + it.value() +
                      QStringLiteral("'/></a>");
        result.replace(key, replacement, Qt::CaseSensitive);
    }
    QLabel::setText(result);
}

void WLabel::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    if (m_pixmap.isNull())
        QLabel::setPixmap(QPixmap());
    else
        QLabel::setPixmap(m_pixmap.scaled(size(), m_aspectRatioMode, Qt::FastTransformation));
}

void WLabel::paintEvent(QPaintEvent *e) { QLabel::paintEvent(e); }

void WLabel::resizeEvent(QResizeEvent *e)
{
    // Scales from the kept full pixmap, not the shown one, so shrinking and then enlarging the
    // label loses no detail.
    if (!m_pixmap.isNull())
        QLabel::setPixmap(m_pixmap.scaled(e->size(), m_aspectRatioMode, Qt::FastTransformation));
    QLabel::resizeEvent(e);
}
