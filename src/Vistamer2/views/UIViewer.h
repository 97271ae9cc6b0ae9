#pragma once
// The stand-alone picture viewer: one image view over a list of pictures.
// Remembers its geometry, fit mode, EXIF display and tone mapper between
// openings ("UIViewer/..."). Escape closes it.
#include <QList>
#include <QPointer>
#include <QWidget>

class ImageDef;
class WImage5;

class UIViewer : public QWidget
{
    Q_OBJECT
public:
    explicit UIViewer(QWidget *parent = nullptr);
    ~UIViewer() override;

    bool SetImages(const QList<QPointer<ImageDef>> &list, ImageDef *current = nullptr);

    WImage5 *m_view;
    int m_scaleMode = 1;
    bool m_displayExif = false;
    int m_toneMapper = 3;

public slots:
    void OnWImageChanged();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
};
