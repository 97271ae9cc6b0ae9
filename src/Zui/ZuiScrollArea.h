#pragma once
// A frameless scroll area whose size hint follows its content, but never
// beyond the screen less 200 pixels in each direction (the maxima are taken
// once, from the screen of the moment of construction).
#include <QScrollArea>

class ZuiScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ZuiScrollArea(QWidget *parent = nullptr);
    ~ZuiScrollArea() override;

    QSize sizeHint() const override;

    QSize maximumHint() const { return m_maximum; }
    // The hint for a content hint under the given maxima; 16 pixels are added
    // for the scroll bar of the clipped direction.
    static QSize HintFor(const QSize &content, const QSize &maximum);

private:
    QSize m_maximum;
};
