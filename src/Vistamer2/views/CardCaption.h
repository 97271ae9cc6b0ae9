#pragma once
// CardCaption: the title of a group or panorama card, centred between the
// card's toolbar and its close button. Where the card is too narrow for it on
// one line it wraps at its blanks onto further lines (the card's top row grows)
// rather than losing both ends; a word wider than the whole caption (a long
// file name) is shortened in its middle and the full text becomes the tool tip.
//
// Threads: GUI thread only.
#include <QLabel>

class CardCaption : public QLabel
{
    Q_OBJECT
public:
    explicit CardCaption(QWidget *parent = nullptr);

    // The caption's full text; text() answers what is shown.
    void setCaption(const QString &caption);
    QString caption() const { return m_caption; }

    // `caption` as it is shown in `width` pixels with `metrics`: every word
    // wider than `width` is shortened in its middle to fit.
    static QString fitted(const QString &caption, const QFontMetrics &metrics, int width);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void refit();

    QString m_caption;
};
