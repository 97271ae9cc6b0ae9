/*
 * Keeps the full caption apart from the label's text, which is fitted anew whenever the caption or
 * the width changes.
 */
#include "Vistamer2/views/CardCaption.h"

#include <QFontMetrics>
#include <QResizeEvent>

CardCaption::CardCaption(QWidget *parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    // The caption gives way to the toolbar and the close button; it wraps
    // rather than pushing them out.
    setMinimumWidth(1);
}

void CardCaption::setCaption(const QString &caption)
{
    m_caption = caption;
    refit();
}

QString CardCaption::fitted(const QString &caption, const QFontMetrics &metrics, int width)
{
    // Words are measured singly because lines wrap at blanks: at width 100, words of 60 and 70
    // pixels both stay whole.
    QStringList words = caption.split(QLatin1Char(' '));
    for (QString &word : words)
        if (metrics.horizontalAdvance(word) > width)
            word = metrics.elidedText(word, Qt::ElideMiddle, std::max(width, 1));
    return words.join(QLatin1Char(' '));
}

void CardCaption::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    // A change of height alone, as when the text wraps, cannot alter which words fit.
    if (e->size().width() != e->oldSize().width())
        refit();
}

void CardCaption::refit()
{
    const QString shown = fitted(m_caption, fontMetrics(), contentsRect().width());
    if (shown != text())
        setText(shown);
    // The empty string clears a tool tip left from a narrower width.
    setToolTip(shown == m_caption ? QString() : m_caption);
}
