#pragma once
// The splash window: a picture with a block of rich text (title, credits,
// thanks, notice) that fades in over five 60 ms ticks, stays until its timeout
// or a left click, fades out, hides itself and emits splashTerminated.
// A dialog or message box that appears while it shows ends it at once, so
// that the box is never hidden under it (it stays above other windows).
#include <QSplashScreen>

class QLabel;

class ZuiSplashScreen : public QSplashScreen
{
    Q_OBJECT
public:
    enum FadeState
    {
        FadingIn = 0,
        Shown = 1,
        FadingOut = 2,
        FadedOut = 3,
    };

    explicit ZuiSplashScreen(const QPixmap &pixmap = QPixmap(), const QString &text = QString(),
                             Qt::WindowFlags flags = Qt::WindowFlags());
    ~ZuiSplashScreen() override;

    int fadeState() const { return m_fadeState; }
    QString text() const;
    // The text block composed from the title, the credits and the thanks.
    QString ComposedText() const;

signals:
    void splashTerminated();

public slots:
    void show(int timeout);
    void show() { show(0); }
    void SetText(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    QString m_title;
    QString m_thanks;

private:
    void fitText();
    void terminate();

    QLabel *m_label = nullptr;
    int m_closeTimer = 0;
    int m_fadeTimer = 0;
    int m_fadeState = FadingIn;
    double m_opacity = 0;
};
