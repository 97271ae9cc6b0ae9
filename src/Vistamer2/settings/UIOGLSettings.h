#pragma once
// The "OpenGL" page (in UISettings2, OK only): the "Info" tab shows the GL
// information log with "Send log", which opens the user's mail program on
// a message holding the log (nothing is sent without the user); the
// "Render" tab runs the GPU self-test each time it is opened or the
// compatibility box changes, and shows its picture above the CPU's. OK
// writes the compatibility choice (1 or 0) into the opener's flag. Needs the
// process's ZGL object.
#include <QPixmap>
#include <QWidget>

class OGLTest;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class UIOGLSettings : public QWidget
{
    Q_OBJECT
public:
    // The settings key of the support mailbox "Send log" addresses.
    static const char *const SupportAddressKey;

    explicit UIOGLSettings(int *compatibility, QWidget *parent = nullptr);
    ~UIOGLSettings() override;

    // The support mailbox (the opener reads it from SupportAddressKey).
    void SetSupportAddress(const QString &address) { m_supportAddress = address; }
    // The mailto address "Send log" opens.
    QUrl SendLogUrl() const;
    OGLTest *test() const { return m_test; }

    QTabWidget *m_tabOGL = nullptr;
    QWidget *m_pageInfo = nullptr;
    QPlainTextEdit *m_teLog = nullptr;
    QPushButton *m_pbSendLog = nullptr;
    QWidget *m_pageRender = nullptr;
    QLabel *m_lbRenderZGL = nullptr;
    QLabel *m_lbRenderRef = nullptr;
    QCheckBox *m_cbOGLCompatibility = nullptr;

public slots:
    void OnOGLTestFinished();
    void OnTabChanged(int index);
    void SendLog();

protected slots:
    bool OnOK();
    bool OnCancel();
    bool OnRestoreDefault();
    void OnOGLCompatibilityStateChanged(int state);

private:
    void startTest();
    QPixmap placeholder() const;

    QPixmap m_logo;
    OGLTest *m_test = nullptr;
    int *m_compatibility = nullptr;
    QString m_supportAddress;
};
