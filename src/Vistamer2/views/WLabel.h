#pragma once
// A rich-text label whose key words become links, each shown as a small
// picture or as a text, and a picture label that keeps the full picture and
// always shows it fitted to its size.
#include <QLabel>
#include <QMap>
#include <QPixmap>

class WLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WLabel(QWidget *parent = nullptr);
    ~WLabel() override;

    // An empty picture path shows `text` as the link instead.
    void AddLink(const QString &keyWord, const QString &picturePath, const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QMap<QString, QString> m_linkImages;
    QMap<QString, QString> m_linkTexts;
    QPixmap m_pixmap;
    Qt::AspectRatioMode m_aspectRatioMode = Qt::KeepAspectRatio;

public slots:
    void setText(const QString &text);
    void setPixmap(const QPixmap &pixmap);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
};
