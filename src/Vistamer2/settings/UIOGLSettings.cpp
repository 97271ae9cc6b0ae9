/*
 * Builds the page by hand and ties its widgets to a GPU self-test running on another thread.
 * Opening the render tab or changing the compatibility box leads to startTest, which shows a
 * placeholder and locks the box; the thread's finished signal leads to OnOGLTestFinished, which
 * unlocks it and shows the result. The caller's flag is read once in the constructor and written
 * only by OnOK, so it must outlive the page.
 */
#include "Vistamer2/settings/UIOGLSettings.h"

#include "Vistamer2/settings/OGLTest.h"
#include "VistamerKernel/opengl/ZGL.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

const char *const UIOGLSettings::SupportAddressKey = "application/supportMailAddress";

namespace {

// Looks strings up in the form's translation context, the same one the QT_TRANSLATE_NOOP marks
// below name.
QString formText(const char *text)
{
    return QCoreApplication::translate("UIOGLSettingsClass", text);
}

// Returns the box and hands its picture label back through the reference; the label belongs to the
// box.
QGroupBox *pictureBox(QWidget *parent, const char *name, const char *title, const char *labelName, QLabel *&label)
{
    auto *box = new QGroupBox(formText(title), parent);
    box->setObjectName(QLatin1String(name));
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(box);
    label = new QLabel(box);
    label->setObjectName(QLatin1String(labelName));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return box;
}

} // namespace

UIOGLSettings::UIOGLSettings(int *compatibility, QWidget *parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UIOGLSettingsClass"));
    resize(418, 585);
    setWindowTitle(formText(QT_TRANSLATE_NOOP("UIOGLSettingsClass", "OpenGL")));
    auto *vertical = new QVBoxLayout(this);
    m_tabOGL = new QTabWidget(this);
    m_tabOGL->setObjectName(QStringLiteral("m_tabOGL"));
    vertical->addWidget(m_tabOGL);

    // Created without a parent because addTab hands the page to the tab widget.
    m_pageInfo = new QWidget();
    m_pageInfo->setObjectName(QStringLiteral("m_pageInfo"));
    auto *info = new QVBoxLayout(m_pageInfo);
    m_teLog = new QPlainTextEdit(m_pageInfo);
    m_teLog->setObjectName(QStringLiteral("m_teLog"));
    m_teLog->setReadOnly(true);
    m_teLog->setMinimumSize(0, 400);
    m_teLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    info->addWidget(m_teLog);
    m_pbSendLog = new QPushButton(formText(QT_TRANSLATE_NOOP("UIOGLSettingsClass", "Send log")), m_pageInfo);
    m_pbSendLog->setObjectName(QStringLiteral("m_pbSendLog"));
    info->addWidget(m_pbSendLog);
    m_tabOGL->addTab(m_pageInfo, formText(QT_TRANSLATE_NOOP("UIOGLSettingsClass", "Info")));

    m_pageRender = new QWidget();
    m_pageRender->setObjectName(QStringLiteral("m_pageRender"));
    auto *render = new QVBoxLayout(m_pageRender);
    render->addWidget(pictureBox(m_pageRender, "groupBox_2",
                                 "GPU Processing (Should be the same as the reference picture)", "m_lbRenderZGL",
                                 m_lbRenderZGL));
    render->addWidget(pictureBox(m_pageRender, "groupBox_3", "Reference picture", "m_lbRenderRef", m_lbRenderRef));
    auto *row = new QHBoxLayout();
    m_cbOGLCompatibility = new QCheckBox(
        formText(QT_TRANSLATE_NOOP("UIOGLSettingsClass", "Compatibilty (old graphic card)")), m_pageRender);
    m_cbOGLCompatibility->setObjectName(QStringLiteral("m_cbOGLCompatibility"));
    row->addWidget(m_cbOGLCompatibility);
    render->addLayout(row);
    m_tabOGL->addTab(m_pageRender, formText(QT_TRANSLATE_NOOP("UIOGLSettingsClass", "Render")));
    m_tabOGL->setCurrentIndex(0);

    m_test = new OGLTest(this);
    m_test->setObjectName(QStringLiteral("OGLTest"));
    m_compatibility = compatibility;
    // Only the value 1 ticks the box; a null pointer or another number leaves it clear, and OnOK
    // would then write 0 to a flag holding, say, 2.
    m_cbOGLCompatibility->setChecked(m_compatibility && *m_compatibility == 1);
    if (ZGL *gl = ZGL::instance())
        m_teLog->setPlainText(gl->InfoLog());
    // Kept so that placeholder can work out the result's size without loading the logo again.
    m_logo = QPixmap::fromImage(OGLTest::Logo());
    m_lbRenderZGL->setPixmap(placeholder());
    m_lbRenderRef->setPixmap(QPixmap::fromImage(OGLTest::ReferencePicture()));

    // Connected last, so that adding tabs and ticking the box above start no test. The first one
    // runs when the user opens the render tab.
    connect(m_pbSendLog, &QPushButton::clicked, this, &UIOGLSettings::SendLog);
    // QThread emits finished from the test's own thread; queueing makes the slot run in the page's
    // thread, where widgets may be touched.
    connect(m_test, &QThread::finished, this, &UIOGLSettings::OnOGLTestFinished, Qt::QueuedConnection);
    connect(m_tabOGL, &QTabWidget::currentChanged, this, &UIOGLSettings::OnTabChanged);
    connect(m_cbOGLCompatibility, &QCheckBox::stateChanged, this, &UIOGLSettings::OnOGLCompatibilityStateChanged);
}

UIOGLSettings::~UIOGLSettings()
{
    // The test's destructor waits for a running test; it goes first, while
    // the page it reports to is still whole.
    delete m_test;
}

// Has the size HalfSize gives for the logo, as the test's picture does, so swapping the two does
// not shift the layout.
QPixmap UIOGLSettings::placeholder() const
{
    QPixmap pixmap(OGLTest::HalfSize(m_logo.size()));
    pixmap.fill(QColor(255, 128, 128, 255));
    return pixmap;
}

// The box stays disabled during a run because a start request made then would be dropped, leaving
// a picture that does not match the box. Reopening the tab during a run only brings the
// placeholder back until that run ends.
void UIOGLSettings::startTest()
{
    m_lbRenderZGL->setPixmap(placeholder());
    m_cbOGLCompatibility->setEnabled(false);
    m_test->StartTest(m_cbOGLCompatibility->isChecked() ? 1 : 0);
}

void UIOGLSettings::OnTabChanged(int)
{
    // Compares the page rather than the index, so the tab order can change without breaking this.
    if (m_tabOGL->currentWidget() == m_pageRender)
        startTest();
}

void UIOGLSettings::OnOGLCompatibilityStateChanged(int)
{
    startTest();
}

// Also reached when run gave up early. The label then shows the last good picture, or nothing when
// there has been none, as a null image gives a null pixmap.
void UIOGLSettings::OnOGLTestFinished()
{
    m_cbOGLCompatibility->setEnabled(true);
    m_lbRenderZGL->setPixmap(QPixmap::fromImage(m_test->Result()));
}

QUrl UIOGLSettings::SendLogUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(m_supportAddress);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("OpenGL support"));
    // Encoded before it goes in, because QUrlQuery takes percent sequences in a value as already
    // encoded and a raw percent sign in the log could be misread. A percent sign becomes %25, an
    // ampersand %26 and a line break %0A.
    query.addQueryItem(QStringLiteral("body"),
                       QString::fromLatin1(QUrl::toPercentEncoding(m_teLog->toPlainText())));
    url.setQuery(query);
    return url;
}

void UIOGLSettings::SendLog()
{
    QDesktopServices::openUrl(SendLogUrl());
}

// Writes the box's present state, whether or not a test has been run with it. OnCancel leaves the
// flag alone.
bool UIOGLSettings::OnOK()
{
    if (m_compatibility)
        *m_compatibility = m_cbOGLCompatibility->isChecked() ? 1 : 0;
    return true;
}

bool UIOGLSettings::OnCancel()
{
    return true;
}

bool UIOGLSettings::OnRestoreDefault()
{
    return true;
}
