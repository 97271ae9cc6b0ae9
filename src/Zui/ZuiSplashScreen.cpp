/*
 * Shows a picture with rich text over it and fades it in and out. show() starts a repeating fade
 * timer and, for a nonzero timeout, a close timer; timerEvent() moves m_fadeState from FadingIn
 * through Shown and FadingOut to FadedOut. The close timer and a left click only set FadingOut and
 * leave the fading to the other timer, whereas a dialog that opens ends the splash at once. Both
 * ways end in terminate(), which emits splashTerminated.
 */
#include "Zui/ZuiSplashScreen.h"

#include "Zui/ZuiProjectInfo.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

ZuiSplashScreen::ZuiSplashScreen(const QPixmap &pixmap, const QString &text, Qt::WindowFlags flags)
    : QSplashScreen(pixmap, flags), m_title(text)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 100, 20, 60);
    m_label = new QLabel();
    m_label->setOpenExternalLinks(true);
    m_label->setWordWrap(true);
    // Adding the label to the layout makes this window its parent, and so its owner.
    layout->addWidget(m_label);
    layout->addStretch();

    // Only the whole part of the ratio counts, and at least 1: 800 pixels are shown 400 wide at a
    // ratio of 2, but 800 wide at 1.5.
    const double ratio = std::max(1.0, std::trunc(pixmap.devicePixelRatio()));
    const QSize logical(int(std::lround(pixmap.width() / ratio)), int(std::lround(pixmap.height() / ratio)));
    const QSize now = size();
    // Moving by half the difference in size keeps the window's centre where it was.
    move(pos() + QPoint(int(std::lround((now.width() - logical.width()) / 2.0)),
                        int(std::lround((now.height() - logical.height()) / 2.0))));
    resize(logical);
}

ZuiSplashScreen::~ZuiSplashScreen() = default;

QString ZuiSplashScreen::text() const { return m_label->text(); }

// The title and m_thanks go in as markup, so a literal "<" in them must already be escaped; the
// rights notice is escaped here. An empty title or m_thanks drops its paragraph.
QString ZuiSplashScreen::ComposedText() const
{
    const QString indent = QStringLiteral("<div style='margin-left:10px; padding:0px;'>");
    QString text = QStringLiteral("<font color=#DCDCDC>");
    if (!m_title.isEmpty())
        text += QStringLiteral("<p><b>") + m_title + QStringLiteral("</b></p>");
    text += QStringLiteral("<p><div align=justify>Orvek team :") + indent
            + ZuiProjectInfo::credits().join(QStringLiteral(", ")) + QStringLiteral("</div></div></p>");
    if (!m_thanks.isEmpty())
        text += QStringLiteral("<p><div align=justify>") + tr("A special thanks to :") + indent + m_thanks
                + QStringLiteral("</div></p>");
    text += QStringLiteral("<p align=justify><b>") + ZuiProjectInfo::rightsNotice().toHtmlEscaped()
            + QStringLiteral("</b> ")
            + tr("This program is protected by copyright law. Unauthorised reproduction or distribution of "
                 "this program, or of any part of it, is not permitted.")
            + QStringLiteral("</p></font>");
    return text;
}

void ZuiSplashScreen::SetText(const QString &text) { m_label->setText(text); }

void ZuiSplashScreen::fitText()
{
    // The picture fixes the window's size: a text taller than the room
    // between the margins is set smaller until it fits (down to 6 pt), so
    // that its last lines are not cut off.
    const QMargins m = layout()->contentsMargins();
    // With the constructor's margins, a window of 400 by 250 leaves 360 by 90 for the text.
    const int roomWidth = width() - m.left() - m.right();
    const int roomHeight = height() - m.top() - m.bottom();
    if (roomWidth <= 0 || roomHeight <= 0)
        return;
    QFont font = m_label->font();
    if (font.pointSizeF() <= 0)
        return; // a pixel-sized font: left as it is
    // Goes down in half points and stops at exactly 6: 7.2, 6.7, 6.2, 6.0. The size is not raised
    // again, so a shorter text set later keeps the smaller font.
    while (m_label->heightForWidth(roomWidth) > roomHeight && font.pointSizeF() > 6.0) {
        font.setPointSizeF(std::max(6.0, font.pointSizeF() - 0.5));
        m_label->setFont(font);
    }
}

void ZuiSplashScreen::show(int timeout)
{
    // Text given through SetText() wins. Once composed, the text is kept, so a title or thanks
    // changed later would not appear in a second show.
    if (m_label->text().isEmpty())
        m_label->setText(ComposedText());
    fitText();
    if (m_closeTimer) // a second show replaces the earlier timeout
        killTimer(m_closeTimer);
    // A timeout of 0 starts no close timer, and the splash stays until a click or a dialog ends
    // it.
    m_closeTimer = timeout != 0 ? startTimer(timeout, Qt::CoarseTimer) : 0;
    if (m_fadeTimer)
        killTimer(m_fadeTimer);
    m_fadeTimer = startTimer(60, Qt::CoarseTimer);
    m_fadeState = FadingIn;
    m_opacity = 0;
    // Set before the window appears, so that it does not flash at full opacity.
    setWindowOpacity(0);
    setFocus(Qt::OtherFocusReason);
    QSplashScreen::show();
    raise();
    qApp->removeEventFilter(this); // a second show does not watch twice
    // On the application object the filter sees the events of every widget, which is how a dialog
    // opened anywhere is noticed.
    qApp->installEventFilter(this);
}

bool ZuiSplashScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow() && qobject_cast<QDialog *>(w) && isVisible())
            terminate();
    }
    // The event is only watched and still reaches the dialog.
    return QSplashScreen::eventFilter(watched, event);
}

void ZuiSplashScreen::terminate()
{
    qApp->removeEventFilter(this);
    if (m_closeTimer)
        killTimer(m_closeTimer);
    if (m_fadeTimer)
        killTimer(m_fadeTimer);
    // Timers, state and window are settled before the signal goes out, so a slot finds the splash
    // already hidden.
    m_closeTimer = m_fadeTimer = 0;
    m_fadeState = FadedOut;
    m_opacity = 0;
    hide();
    emit splashTerminated();
}

void ZuiSplashScreen::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_closeTimer && m_closeTimer != 0) {
        // Qt timers repeat, so this one is killed on its first tick. If the fade-in is still
        // running, the fade-out starts from the opacity reached.
        killTimer(m_closeTimer);
        m_closeTimer = 0;
        m_fadeState = FadingOut;
        return;
    }
    if (event->timerId() != m_fadeTimer || m_fadeTimer == 0)
        return;
    switch (m_fadeState) {
    case FadingIn:
        // Five steps of 0.2 at 60 ms reach full opacity after about 300 ms.
        m_opacity += 0.2f;
        setWindowOpacity(std::min(1.0, m_opacity));
        if (m_opacity >= 1)
            m_fadeState = Shown;
        break;
    // The timer keeps ticking idly here, because it has to notice when the state changes to
    // FadingOut.
    case Shown:
        break;
    case FadingOut:
        m_opacity -= 0.2f;
        setWindowOpacity(std::max(0.0, m_opacity));
        if (m_opacity <= 0)
            m_fadeState = FadedOut;
        break;
    // Reached one tick after the opacity has come down to 0.
    case FadedOut:
        terminate();
        break;
    default:
        break;
    }
}

// The base class is not called: QSplashScreen would hide the window at once instead of letting it
// fade. Other buttons do nothing.
void ZuiSplashScreen::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (m_opacity > 1)
            m_opacity = 1; // fade out from what is shown
        m_fadeState = FadingOut;
    }
}

// Losing the focus changes neither the fade state nor the timers.
void ZuiSplashScreen::focusOutEvent(QFocusEvent *) {}
