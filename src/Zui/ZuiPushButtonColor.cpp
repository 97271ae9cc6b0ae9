/*
 * Ties a button with a colour icon to a popup editor that it owns. Edits in the popup arrive
 * through OnWCColorValueChanged(), which redraws the icon and passes the colour on, while
 * acceptance and closing are forwarded signal to signal. SetValue() goes the other way, from the
 * caller into the popup.
 */
#include "Zui/ZuiPushButtonColor.h"

#include "Zui/ZuiFrameColor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

ZuiPushButtonColor::ZuiPushButtonColor(QWidget *parent, QColor colour) : QPushButton(parent)
{
    setIcon(QIcon(Swatch(colour, QSize(32, 14))));
    setIconSize(QSize(32, 14));
    m_frame = new ZuiFrameColor(colour, this, Qt::Popup);
    connect(m_frame, &ZuiFrameColor::ValueChanged, this, &ZuiPushButtonColor::OnWCColorValueChanged);
    connect(this, &QPushButton::clicked, this, &ZuiPushButtonColor::OnClicked);
    connect(m_frame, &ZuiFrameColor::ValueAccepted, this, &ZuiPushButtonColor::ValueAccepted);
    connect(m_frame, &ZuiFrameColor::closeFrame, this, &ZuiPushButtonColor::closeFrame);
    // Laid out once so the first placement knows the popup's real size.
    m_frame->show();
    m_frame->hide();
}

ZuiPushButtonColor::~ZuiPushButtonColor() = default;

QPixmap ZuiPushButtonColor::Swatch(const QColor &c, const QSize &size)
{
    // The tile is 20 pixels wide, 10 grey and 10 white. The stripes show through a translucent
    // colour, and an invalid colour leaves them bare.
    QPixmap stripes(20, std::max(1, size.height()));
    stripes.fill(Qt::white);
    {
        QPainter painter(&stripes);
        painter.fillRect(0, 0, 10, stripes.height(), QColor(240, 240, 240));
    }
    QPixmap swatch(size);
    QPainter painter(&swatch);
    painter.drawTiledPixmap(swatch.rect(), stripes);
    if (c.isValid())
        painter.fillRect(swatch.rect(), QBrush(c));
    return swatch;
}

void ZuiPushButtonColor::OnWCColorValueChanged(QColor c)
{
    setIcon(QIcon(Swatch(c, iconSize())));
    emit ValueChanged(c);
}

void ZuiPushButtonColor::SetValue(QColor c)
{
    m_frame->SetValue(c);
    m_frame->SetDefaultValue(c);
    setIcon(QIcon(Swatch(c, iconSize())));
    // Emitted even when the colour is unchanged, so a slot of ValueChanged that calls SetValue()
    // would recurse without end.
    emit ValueChanged(c);
}

QPoint ZuiPushButtonColor::PopupPlace(const QPoint &below, const QSize &popup, const QRect &screen)
{
    int x = std::max(below.x(), screen.left());
    // QRect::right() is the last column inside. On a screen 1920 wide, a popup 300 wide wanted at
    // 1800 moves to 1919 - 300 = 1619.
    if (x + popup.width() - 1 >= screen.right())
        x = screen.right() - popup.width();
    int y = std::max(below.y(), screen.top());
    if (y + popup.height() - 1 >= screen.bottom())
        y = screen.bottom() - popup.height();
    return QPoint(x, y);
}

void ZuiPushButtonColor::OnClicked(bool)
{
    // Centres the popup under the button: widths 60 and 200 give an offset of -70. That corner may
    // lie outside every screen, hence the fallback to the button's own.
    const QPoint below = mapToGlobal(QPoint((width() - m_frame->sizeHint().width()) / 2, height()));
    QScreen *screen = QGuiApplication::screenAt(below);
    if (!screen)
        screen = this->screen();
    const QRect area = screen ? screen->geometry() : QRect(below, m_frame->size());
    m_frame->move(PopupPlace(below, m_frame->size(), area));
    m_frame->show();
}
