/*
 * Shows pictures in a window around one WImage5 and carries the view's state across openings. The
 * constructor loads the stored state and pushes it into the view, SetImages fills the view, and
 * closeEvent reads the state back and stores it. In between, the view holds the current values;
 * the members are refreshed only on closing.
 */
#include "Vistamer2/views/UIViewer.h"

#include "Vistamer2/views/ViewSettings.h"
#include "Vistamer2/views/WDialog.h"
#include "Vistamer2/views/WImage5.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZSettingsManager.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {
const QString kScaleMode = QStringLiteral("UIViewer/ScaleMode");
const QString kDisplayExif = QStringLiteral("UIViewer/DisplayExif");
const QString kToneMapper = QStringLiteral("UIViewer/ToneMapper");
const QString kRect = QStringLiteral("UIViewer/Rect");

// A stored mode outside 0..3 reads as the default.
int inRange(int v, int fallback) { return (v >= 0 && v <= 3) ? v : fallback; }
} // namespace

UIViewer::UIViewer(QWidget *parent) : QWidget(parent)
{
    // This geometry is also what gets registered as the default below, so it must be set first. A
    // 1920 x 1080 screen gives a 1520 x 680 window.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry().adjusted(200, 200, -200, -200));
    if (ZSettingsManager *s = viewSettings()) {
        s->setDefault(kScaleMode, 1);
        s->setDefault(kDisplayExif, false);
        s->setDefault(kToneMapper, 3);
        s->setDefault(kRect, saveGeometry());
        // A stored 7 becomes 1 here and 3 for the tone mapper; without settings the members keep
        // their initial values.
        m_scaleMode = inRange(s->intValue(kScaleMode), 1);
        m_displayExif = s->boolValue(kDisplayExif);
        m_toneMapper = inRange(s->intValue(kToneMapper), 3);
    }
    WDialog::RestoreGeometry(this, kRect);

    m_view = new WImage5(this, nullptr, Qt::WindowFlags(), false);
    m_view->HideTools(0x02 | 0x10 | 0x20);
    m_view->SetZoom(m_scaleMode, 1.0f);
    m_view->SetShowExif(m_displayExif);
    m_view->SetToneMapper(m_toneMapper);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    connect(m_view, &WImage5::Changed, this, &UIViewer::OnWImageChanged);
}

UIViewer::~UIViewer() = default;

bool UIViewer::SetImages(const QList<QPointer<ImageDef>> &list, ImageDef *current)
{
    if (!m_view->SetImageList(list))
        return false;
    if (current) {
        m_view->SetImageDef(current, 0);
        return true;
    }
    // first() must not be called on an empty list.
    if (list.isEmpty())
        return false;
    return m_view->SetImageDef(list.first().data(), 0);
}

void UIViewer::OnWImageChanged()
{
    if (ImageDef *p = m_view->CurrentImage())
        setWindowTitle(p->GetPath());
}

void UIViewer::keyPressEvent(QKeyEvent *e)
{
    // With WA_DeleteOnClose, close() leaves the deletion to the event loop, so the object is still
    // valid for the call below.
    if (e->key() == Qt::Key_Escape)
        close();
    QWidget::keyPressEvent(e);
}

// A viewer deleted without being closed never gets here and leaves the stored state untouched.
void UIViewer::closeEvent(QCloseEvent *e)
{
    m_scaleMode = m_view->FitMode();
    m_displayExif = m_view->IsExifShown();
    m_toneMapper = m_view->ToneMapper();
    if (ZSettingsManager *s = viewSettings()) {
        s->setValue(kScaleMode, m_scaleMode);
        s->setValue(kDisplayExif, m_displayExif);
        s->setValue(kToneMapper, m_toneMapper);
    }
    WDialog::SaveGeometry(this, kRect);
    e->accept();
}
