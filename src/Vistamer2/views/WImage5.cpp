/*
 * Shows one picture that can be zoomed, scrolled and turned in quarter steps, with layers painted
 * over it. Commands change zoom, rotation or origin, mark a refit or turn as pending and end in
 * UpdateView, which settles them in a fixed order and requests a repaint. An event filter on the
 * inner widget receives its input, resizing and painting; the view handles navigation first, then
 * passes events to the layers. Scrolling and zooming also reach other views synchronised under the
 * same key. The m_updating flag keeps changes made by code in bars and lists from returning as
 * user commands.
 */
#include "Vistamer2/views/WImage5.h"

#include "Vistamer2/views/WLayer.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "ZImage/bitmap/ZImage.h"
#include "Vistamer2/views/ExifText.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/LensIDProperties.h"
#include "ZMath/FractionText.h"
#include "ZTools/ZException.h"
#include "Zui/Zui.h"
#include "Zui/ZuiFrameColorAlpha.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QOpenGLWidget>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

// What the two kinds of inner widget share, whatever their Qt base: the
// type by which an inner widget is known for what it is (ViewOf).
class WImageViewSurface
{
public:
    explicit WImageViewSurface(WImage5 *owner) : m_owner(owner) {}
    virtual ~WImageViewSurface() = default;
    WImage5 *owner() const { return m_owner; }

protected:
    WImage5 *m_owner;
};

// The inner drawing widget: the view paints it from its event filter.
template <class Base> class WImageView : public Base, public WImageViewSurface
{
public:
    // The owner serves twice: as the Qt parent that deletes this widget and as the back pointer
    // that ViewOf reads.
    explicit WImageView(WImage5 *owner) : Base(owner), WImageViewSurface(owner) {}

protected:
    // The event filter has already painted when the event gets here, and the filter lets it
    // through, so this handler must draw nothing over the result.
    void paintEvent(QPaintEvent *) override {}
};

// The OpenGL inner widget paints inside its own rendering (its framebuffer
// current), so that a grab of the widget draws the same frame. Its painter
// opens on a device over that framebuffer, not on the widget: a painter on
// the widget follows the widget's redirection (a grab's picture, the window's
// backing store) and what it draws ends up beneath the widget's frame.
class WImageGLView : public WImageView<QOpenGLWidget>
{
public:
    using WImageView<QOpenGLWidget>::WImageView;

protected:
    // Brings back the handler that the template blanks out; without it QOpenGLWidget would not get
    // to call paintGL.
    void paintEvent(QPaintEvent *e) override { QOpenGLWidget::paintEvent(e); }
    void paintGL() override
    {
        const qreal dpr = devicePixelRatioF();
        // The device is sized in physical pixels and then given the ratio, so the painter works in
        // the same logical coordinates as mouse events. A 400 x 300 widget at ratio 1.5 gets a 600
        // x 450 device.
        QOpenGLPaintDevice device(QSize(qRound(width() * dpr), qRound(height() * dpr)));
        device.setDevicePixelRatio(dpr);
        m_owner->PaintView(rect(), &device);
    }
};

QAction *makeAction(WImage5 *view, const QString &icon, const QString &text, const QKeySequence &shortcut,
                    bool shortcutTooltip)
{
    auto *a = new QAction(view);
    if (!icon.isEmpty())
        a->setIcon(QIcon(ZuiLoadPixmap(icon)));
    a->setText(text);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    // The shortcut acts only while the focus is inside this view, so several views in one window
    // can use the same keys without becoming ambiguous.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (shortcutTooltip)
        a->setToolTip(QStringLiteral("%1 (%2)").arg(text, shortcut.toString(QKeySequence::NativeText)));
    return a;
}

QToolButton *makeButton(QWidget *parent, QAction *action, const char *name = nullptr)
{
    auto *b = new QToolButton(parent);
    if (name)
        b->setObjectName(QLatin1String(name));
    b->setDefaultAction(action);
    return b;
}

// The layout comes back without a parent; the caller has to add it to another layout, which then
// owns it.
QHBoxLayout *group(std::initializer_list<QWidget *> widgets)
{
    auto *l = new QHBoxLayout;
    l->setSpacing(0);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : widgets)
        l->addWidget(w);
    return l;
}

} // namespace

WImage5 *WImage5::ViewOf(const QWidget *widget)
{
    // A cross cast from QWidget to the unrelated surface base: it gives null for a null widget and
    // for any widget that is not an inner drawing widget.
    const auto *surface = dynamic_cast<const WImageViewSurface *>(widget);
    return surface ? surface->owner() : nullptr;
}

bool WImage5::IsGpuEnabled() { return kernelParameters && kernelParameters->gpuEnabled != 0; }

bool WImage5::IsGpuFastRender() { return kernelParameters && kernelParameters->gpuFastRender; }

WImage5::WImage5(QWidget *parent, void *syncKey, Qt::WindowFlags flags, bool gpuRequested)
    : QFrame(parent, flags), m_syncKey(syncKey)
{
    // The OpenGL widget needs all three: the GPU enabled, this view asking for it and fast
    // rendering switched on. Otherwise a plain QWidget is used, and later code tells the two apart
    // with qobject_cast.
    if (IsGpuEnabled() && gpuRequested && IsGpuFastRender()) {
        m_view = new WImageGLView(this);
        m_view->setAutoFillBackground(false);
    } else {
        m_view = new WImageView<QWidget>(this);
    }
    m_view->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    // Space and Alt navigation depends on key events of the inner widget, so it must be able to
    // take the focus by click, Tab or wheel.
    m_view->setFocusPolicy(Qt::WheelFocus);

    m_vBar = new QScrollBar(Qt::Vertical, this);
    m_hBar = new QScrollBar(Qt::Horizontal, this);

    m_aSync = new QAction(QIcon(ZuiLoadPixmap(QStringLiteral("UI:viewer_locked.png"))), tr("Synchro View"), this);
    m_aSync->setCheckable(true);
    m_aFit = makeAction(this, QString(), tr("Fit pano on screen"), QKeySequence(QStringLiteral("Ctrl+0")), true);
    m_aZoom100 = makeAction(this, QString(), tr("Zoom 100%"), QKeySequence(QStringLiteral("Ctrl+1")), true);
    m_aZoomIn = makeAction(this, QStringLiteral("UI:plus.png"), tr("Zoom In"), QKeySequence::ZoomIn, true);
    m_aZoomOut = makeAction(this, QStringLiteral("UI:minus.png"), tr("Zoom Out"), QKeySequence::ZoomOut, true);
    m_aRotCW = makeAction(this, QStringLiteral("UI:rot90right.png"), tr("Rotate image clockwise"),
                          QKeySequence(QStringLiteral("Ctrl+R")), false);
    m_aRotCW->setToolTip(tr("Rotate image clockwise"));
    m_aRotCCW = makeAction(this, QStringLiteral("UI:rot90left.png"), tr("Rotate image counter-clockwise"),
                           QKeySequence(QStringLiteral("Ctrl+Shift+R")), false);
    m_aRotCCW->setToolTip(tr("Rotate image counter-clockwise"));
    m_aExif = makeAction(this, QString(), tr("Exif"), QKeySequence(QStringLiteral("Ctrl+E")), true);
    m_aExif->setCheckable(true);
    m_aNext = makeAction(this, QString(), QString(), QKeySequence(), false);
    m_aNext->setToolTip(tr("Next"));
    m_aPrev = makeAction(this, QString(), QString(), QKeySequence(), false);
    m_aPrev->setToolTip(tr("Prev"));
    // A shortcut works only for an action that belongs to a widget, and its focus context is
    // measured from that widget, here the whole view.
    for (QAction *a : {m_aSync, m_aFit, m_aZoom100, m_aZoomIn, m_aZoomOut, m_aExif, m_aRotCW, m_aRotCCW, m_aNext, m_aPrev})
        addAction(a);

    m_tbZoomIn = makeButton(this, m_aZoomIn, "QToolButton_ZoomIn");
    // setDefaultAction has copied icon and text to the button, so they are cleared after it. A
    // later change of the action's properties copies them again.
    m_tbZoomIn->setIcon(QIcon());
    m_tbZoomIn->setText(QString());
    m_tbZoomOut = makeButton(this, m_aZoomOut, "QToolButton_ZoomOut");
    m_tbZoomOut->setIcon(QIcon());
    m_tbZoomOut->setText(QString());
    m_tbSync = makeButton(this, m_aSync);
    m_tbExif = makeButton(this, m_aExif, "QToolButton_Exif");
    m_tbRotCW = makeButton(this, m_aRotCW);
    m_tbRotCCW = makeButton(this, m_aRotCCW);
    m_tbNext = makeButton(this, m_aNext, "QToolButton_Next");
    m_tbPrev = makeButton(this, m_aPrev, "QToolButton_Prev");
    m_sbScale = new QDoubleSpinBox(this);
    m_sbScale->setSuffix(QStringLiteral("%"));
    m_sbScale->setMinimum(0.01);
    m_sbScale->setMaximum(1000);
    m_sbScale->setValue(100);
    m_cbImage = new QComboBox(this);
    m_cbImage->setMinimumContentsLength(16);
    m_alpha = new ZuiFrameColorAlpha(1, this);
    m_cbToneMapper = new QComboBox(this);
    m_cbToneMapper->setObjectName(QStringLiteral("QComboBox_ToneMapper"));
    m_cbToneMapper->hide();
    const QString mappers[] = {tr("Tone mapper: Gamma 1.6"), tr("Tone mapper: Gamma 2.2"), tr("Tone mapper: Linear"),
                               tr("Tone mapper: Logarithmic")};
    // Each item's data equals its index. OnCBTomMapperCurrentIndexChanged relies on this when it
    // passes the index on as the mapper value.
    for (int i = 0; i < 4; ++i)
        m_cbToneMapper->addItem(QIcon(), mappers[i], i);

    auto *tool = new QWidget;
    tool->setObjectName(QStringLiteral("WImage5_Tool"));
    auto *row = new QHBoxLayout(tool);
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    m_leadingTools = group({});
    m_trailingTools = group({});
    row->addLayout(m_leadingTools);
    row->addLayout(group({m_tbZoomOut, m_sbScale, m_tbZoomIn}));
    row->addLayout(group({m_tbSync, m_tbExif, m_tbRotCW, m_tbRotCCW}));
    row->addLayout(group({m_tbPrev, m_cbImage, m_tbNext}));
    row->addWidget(m_alpha);
    row->addWidget(m_cbToneMapper);
    // The horizontal bar lives in the tool row and takes the spare width there; while it is hidden
    // the stretch after it fills the room.
    row->addWidget(m_hBar, 1);
    row->addStretch();
    row->addLayout(m_trailingTools);
    auto *grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_view, 0, 0);
    grid->addWidget(m_vBar, 0, 1);
    grid->addWidget(tool, 1, 0);

    // The checker tile behind transparent pictures.
    const QColor base = m_view->palette().color(QPalette::Active, QPalette::Window);
    const float r = float(base.redF()), g = float(base.greenF()), b = float(base.blueF());
    // The light shade is capped at 1 because fromRgbF accepts no more: a component of 0.95 would
    // become 1.045. The dark shade can't leave the range.
    const QColor light = QColor::fromRgbF(std::min(1.1f * r, 1.f), std::min(1.1f * g, 1.f), std::min(1.1f * b, 1.f));
    const QColor dark = QColor::fromRgbF(0.9f * r, 0.9f * g, 0.9f * b);
    m_checker = QPixmap(100, 100);
    m_checker.fill(light);
    {
        QPainter p(&m_checker);
        // Two 50-pixel dark squares on one diagonal make a 100-pixel tile that repeats without a
        // seam.
        p.fillRect(0, 0, 50, 50, dark);
        p.fillRect(50, 50, 50, 50, dark);
    }

    connect(m_vBar, &QScrollBar::valueChanged, this, &WImage5::OnVSBarChanged);
    connect(m_hBar, &QScrollBar::valueChanged, this, &WImage5::OnHSBarChanged);
    connect(m_sbScale, &QDoubleSpinBox::editingFinished, this, &WImage5::OnSBScaleEditingFinished);
    connect(m_cbImage, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WImage5::OnCBImageDefCurrentIndexChanged);
    connect(m_cbToneMapper, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WImage5::OnCBTomMapperCurrentIndexChanged);
    connect(m_aFit, &QAction::triggered, this, &WImage5::OnZoomFit);
    connect(m_aZoom100, &QAction::triggered, this, &WImage5::OnZoom100);
    connect(m_aZoomIn, &QAction::triggered, this, &WImage5::OnZoomIn);
    connect(m_aZoomOut, &QAction::triggered, this, &WImage5::OnZoomOut);
    connect(m_aRotCW, &QAction::triggered, this, &WImage5::RotateClockwise);
    connect(m_aRotCCW, &QAction::triggered, this, &WImage5::RotateCounterClockwise);
    connect(m_aExif, &QAction::triggered, this, &WImage5::ShowExif);
    connect(m_aSync, &QAction::triggered, this, &WImage5::SetSyncView);
    connect(m_aNext, &QAction::triggered, this, &WImage5::NextImage);
    connect(m_aPrev, &QAction::triggered, this, &WImage5::PrevImage);
    connect(m_alpha, &ZuiFrameColorAlpha::ValueChanged, this, &WImage5::AlphaChanged);

    // The flag stops the slot connected above from treating this initial choice as a user's and
    // reloading a picture.
    m_updating = true;
    m_cbToneMapper->setCurrentIndex(3);
    m_updating = false;
    // Last, so that no event of the inner widget meets a half-built view.
    m_view->installEventFilter(this);
}

WImage5::~WImage5() = default;

bool WImage5::event(QEvent *e) { return QFrame::event(e); }

QSize WImage5::sizeHint() const { return QFrame::sizeHint(); }

void WImage5::showEvent(QShowEvent *e)
{
    QFrame::showEvent(e);
    UpdateView();
}

// ---- Geometry -------------------------------------------------------------

QPointF WImage5::ImageToDisplay(const QPointF &p) const
{
    // W and H belong to the picture as loaded, Wd and Hd to the turned copy. m_rotation counts
    // counter-clockwise quarter turns. Once the copy matches the rotation, the halved sums reduce
    // to plain sides: for a 400 x 300 picture at rotation 1, (0, 0) goes to (0, 400), the bottom
    // left corner, and (400, 0) goes to (0, 0).
    const double W = m_pixmap.width(), H = m_pixmap.height();
    const double Wd = m_displayPixmap.width(), Hd = m_displayPixmap.height();
    switch (m_rotation) {
    case 1: return QPointF(p.y() + (Wd - H) / 2, (W + Hd) / 2 - p.x());
    case 2: return QPointF(Wd - p.x(), Hd - p.y());
    case 3: return QPointF((H + Wd) / 2 - p.y(), p.x() + (Hd - W) / 2);
    default: return p;
    }
}

QPointF WImage5::DisplayToImage(const QPointF &d) const
{
    // The exact inverse of ImageToDisplay, case by case; the two have to be changed together. With
    // the 400 x 300 picture at rotation 1, (0, 400) comes back as (0, 0).
    const double W = m_pixmap.width(), H = m_pixmap.height();
    const double Wd = m_displayPixmap.width(), Hd = m_displayPixmap.height();
    switch (m_rotation) {
    case 1: return QPointF((W + Hd) / 2 - d.y(), d.x() + (H - Wd) / 2);
    case 2: return QPointF(Wd - d.x(), Hd - d.y());
    case 3: return QPointF(d.y() + (W - Hd) / 2, (H + Wd) / 2 - d.x());
    default: return d;
    }
}

QPointF WImage5::ImageToWidget(const QPointF &p) const
{
    // The offset is in display pixels and is scaled by the zoom; the origin is in widget pixels
    // and is not. With zoom 0.5, no offset, no rotation and origin (10, 20), the point (100, 40)
    // lands at (60, 40).
    const QPointF d = ImageToDisplay(p);
    return QPointF(m_zoom * (d.x() + m_offset.x()) + m_origin.x(), m_zoom * (d.y() + m_offset.y()) + m_origin.y());
}

QPointF WImage5::WidgetToImage(const QPointF &q) const
{
    // Divides by the zoom, so m_zoom must not be 0 here.
    const QPointF d((q.x() - (m_zoom * m_offset.x() + m_origin.x())) / m_zoom,
                    (q.y() - (m_zoom * m_offset.y() + m_origin.y())) / m_zoom);
    return DisplayToImage(d);
}

QRectF WImage5::ImageToWidget(const QRectF &r) const
{
    // Only two corners are mapped, and a rotation can swap their sides. A 10 x 20 rectangle at
    // rotation 1 and zoom 1 comes out 20 wide and -10 high, so a caller that needs positive sizes
    // has to normalise the result.
    return QRectF(ImageToWidget(r.topLeft()), ImageToWidget(QPointF(r.x() + r.width(), r.y() + r.height())));
}

QRectF WImage5::WidgetToImage(const QRectF &r) const
{
    return QRectF(WidgetToImage(r.topLeft()), WidgetToImage(QPointF(r.x() + r.width(), r.y() + r.height())));
}

float WImage5::GetZoom() const { return m_zoom; }

QPointF WImage5::GetOrigin() const { return m_origin + m_offset; }

QVector<double> WImage5::MappingState() const
{
    // Holds every value the point mappings read, plus the view's size and pixel ratio. Two equal
    // results mean that a picture point still falls on the same widget position; a new input to
    // the mappings belongs in this list too.
    return {double(m_zoom),
            m_offset.x(),
            m_offset.y(),
            m_origin.x(),
            m_origin.y(),
            double(m_rotation),
            double(m_pixmap.width()),
            double(m_pixmap.height()),
            double(m_displayPixmap.width()),
            double(m_displayPixmap.height()),
            double(m_view ? m_view->width() : 0),
            double(m_view ? m_view->height() : 0),
            m_view ? m_view->devicePixelRatioF() : 0.0};
}

void WImage5::SetZoom(int fitMode, float zoom)
{
    // Mode 0 keeps the given zoom. Modes 1 to 3 compute their own in FitView, so the argument
    // survives there only while no picture is loaded.
    m_fitMode = fitMode;
    m_zoom = zoom;
    m_fitPending = true;
    UpdateView();
}

void WImage5::ApplyRotation()
{
    if (m_pixmap.isNull())
        return;
    // The turn always starts from m_pixmap, not from the last turned copy, so repeated rotations
    // lose nothing. Positive angles turn clockwise in Qt, hence the minus sign for
    // counter-clockwise steps.
    QTransform t;
    t.rotate(-90.0 * m_rotation, Qt::ZAxis);
    m_displayPixmap = m_pixmap.transformed(t, Qt::FastTransformation);
}

void WImage5::UpdateView()
{
    // The order matters: fitting needs the size of the turned picture, and placing needs the zoom
    // that fitting chose. The flag covers the scroll bar changes made on the way. It is cleared at
    // the end even if the caller had set it, so a caller that needs the guard afterwards must set
    // it again.
    m_updating = true;
    if (m_rotatePending) {
        ApplyRotation();
        m_rotatePending = false;
    }
    if (m_fitPending) {
        FitView();
        m_fitPending = false;
    }
    if (!m_displayPixmap.isNull())
        placeContent(m_displayPixmap.size());
    m_view->update();
    m_updating = false;
}

void WImage5::placeContent(const QSize &content)
{
    const int vw = m_view->width(), vh = m_view->height();
    const int sw = int(m_zoom * float(content.width()));
    const int sh = int(m_zoom * float(content.height()));
    // A picture smaller than the view gives a negative maximum, which Qt raises to the minimum, so
    // the bar then has the range 0 to 0.
    m_hBar->setRange(0, sw - vw);
    m_hBar->setPageStep(vw / 2);
    m_hBar->setSingleStep(vw / 10);
    // A bar value is the negated origin. The origin is not clamped yet, but the bar's range limits
    // the value in the same way as place() does below.
    m_hBar->setValue(-int(m_origin.x()));
    m_vBar->setRange(0, sh - vh);
    m_vBar->setPageStep(vh / 2);
    m_vBar->setSingleStep(vh / 10);
    m_vBar->setValue(-int(m_origin.y()));
    auto place = [](double o, int view, int scaled) {
        // A picture larger than the view may not leave a gap at either edge; a smaller one is
        // centred. In a view 800 wide, a picture scaled to 1000 has its origin held between -200
        // and 0, while one scaled to 500 gets 150 whatever it was before.
        if (scaled > view)
            return std::max(std::min(o, 0.0), double(view - scaled));
        return double(int(view - scaled) / 2);
    };
    m_origin = QPointF(place(m_origin.x(), vw, sw), place(m_origin.y(), vh, sh));
    // This does not loop back into a zoom command, because setValue does not emit editingFinished.
    m_sbScale->setValue(double(m_zoom) * 100.0);
}

void WImage5::FitView()
{
    if (m_displayPixmap.isNull()) {
        m_hBar->hide();
        m_vBar->hide();
        return;
    }
    // Widths come from the frame, which includes the vertical bar's column, so showing or hiding
    // that bar does not change the width being fitted. The height comes from the inner widget
    // because the tool row takes part of the frame.
    const QRect F = frameRect();
    const float Wd = float(m_displayPixmap.width()), Hd = float(m_displayPixmap.height());
    const float vh = float(m_view->height());
    bool vertical = false;
    switch (m_fitMode) {
    case 1: m_zoom = std::min(float(F.width()) / Wd, vh / Hd); break;
    case 2:
        m_zoom = float(F.width()) / Wd;
        // The bar's width is given up only if the picture is too tall. Take a 2000 x 1410 picture,
        // a frame 1000 wide, a view 700 high and a bar of 20: zoom 0.5 gives a height of 705, so
        // it drops to 0.49 and about 691. That would fit without a bar, so the flag keeps it
        // visible; otherwise its column would stay empty.
        if (m_zoom * Hd > vh) {
            m_zoom = float(F.width() - m_vBar->sizeHint().width()) / Wd;
            vertical = true;
        }
        break;
    case 3: m_zoom = float(F.height()) / Hd; break;
    default: break;
    }
    m_hBar->setVisible(float(F.width()) < m_zoom * Wd);
    m_vBar->setVisible(vertical || m_zoom * Hd > vh);
}

float WImage5::ZoomInStep(float z)
{
    // A step that would jump across 100% stops there: 0.95 would give 1.045 and returns 1. From
    // exactly 1 the next step is 1.1.
    const float in = z * 1.1f;
    return (z < 1.f && in > 1.f) ? 1.f : in;
}

float WImage5::ZoomOutStep(float z)
{
    // The same stop on the way down: 1.05 would give about 0.955 and returns 1.
    const float out = z / 1.1f;
    return (z > 1.f && out < 1.f) ? 1.f : out;
}

void WImage5::ZoomAbout(const QPointF &p, float z)
{
    // Moves the origin so that the picture point under p stays there at zoom z. It reads the old
    // m_zoom, so it has to run before the new zoom is set. With p at 100, origin 0 and a change
    // from 1 to 2, the origin becomes -100, and picture position 100 is drawn at 2 * 100 - 100 =
    // 100 again.
    m_origin = p - (p - m_origin) / double(m_zoom) * double(z);
}

// Integer division on purpose-sized pixels: the result is a whole pixel index, 49 for a width of
// 100 and 50 for 101.
QPointF WImage5::viewCentre() const { return QPointF((m_view->width() - 1) / 2, (m_view->height() - 1) / 2); }

void WImage5::zoomCommand(float z)
{
    // Only this view's origin is moved to hold its centre. The synchronised views receive the zoom
    // alone, and placeContent then clamps or centres their own origins.
    ZoomAbout(viewCentre(), z);
    SetZoomSynced(0, z, m_syncKey);
    emit Changed();
}

void WImage5::OnZoomIn() { zoomCommand(ZoomInStep(m_zoom)); }
void WImage5::OnZoomOut() { zoomCommand(ZoomOutStep(m_zoom)); }
void WImage5::OnZoom100() { zoomCommand(1.f); }
void WImage5::OnSBScaleEditingFinished() { zoomCommand(float(m_sbScale->value() / 100.0)); }

void WImage5::OnZoomFit()
{
    SetZoomSynced(1, 1.f, m_syncKey);
    emit Changed();
}

void WImage5::CenterOn(const QPointF &p)
{
    // Subtracting the origin leaves the point's position independent of scrolling. UpdateView then
    // clamps the new origin, so a point near the picture's edge may end up away from the centre.
    m_origin = viewCentre() - (ImageToWidget(p) - m_origin);
    UpdateView();
}

QList<WImage5 *> WImage5::SyncTargets(void *syncKey)
{
    QList<WImage5 *> targets;
    auto consider = [&](WImage5 *t) {
        // Another view joins only if both sides synchronise and its key equals the one passed in.
        // This view takes part regardless of its own setting.
        if (t == this || (t->m_synchronise && m_synchronise && t->m_syncKey == syncKey))
            targets.append(t);
    };
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // A window with a parent is also found by findChildren on its topmost ancestor; skipping
        // it here avoids listing its views twice, which would scroll them twice.
        if (top->parentWidget())
            continue;
        if (auto *v = qobject_cast<WImage5 *>(top))
            consider(v);
        for (WImage5 *v : top->findChildren<WImage5 *>())
            consider(v);
    }
    // A command must act on its own view even if the search did not come across it.
    if (!targets.contains(this))
        targets.prepend(this);
    return targets;
}

void WImage5::ScrollBy(float dx, float dy, void *syncKey)
{
    for (WImage5 *t : SyncTargets(syncKey)) {
        // Positive values move the picture left and up, in widget pixels. Each target clamps for
        // itself, so views of different sizes can stop at different edges.
        t->m_origin -= QPointF(dx, dy);
        t->UpdateView();
    }
}

void WImage5::SetZoomSynced(int fitMode, float zoom, void *syncKey)
{
    for (WImage5 *t : SyncTargets(syncKey))
        t->SetZoom(fitMode, zoom);
}

void WImage5::OnHSBarChanged(int value)
{
    if (m_updating)
        return;
    // Turns the bar's absolute value into a distance from the current position: with origin -100
    // and the bar moved to 130, the scroll is 30 and the origin becomes -130. The synchronised
    // views need the distance, as their origins may differ.
    ScrollBy(float(value + int(m_origin.x())), 0.f, m_syncKey);
    UpdateView();
}

void WImage5::OnVSBarChanged(int value)
{
    if (m_updating)
        return;
    ScrollBy(0.f, float(value + int(m_origin.y())), m_syncKey);
    UpdateView();
}

void WImage5::SetSyncView(bool b)
{
    m_synchronise = b;
    // Needed when the call does not come from the action. setChecked does not emit triggered, so
    // the slot is not entered again.
    m_aSync->setChecked(b);
}

// ---- Events and painting --------------------------------------------------

void WImage5::AddLayer(WLayer *layer) { m_layers.append(layer); }

void WImage5::ClearLayers() { m_layers.clear(); }

bool WImage5::eventFilter(QObject *watched, QEvent *e)
{
    // This result is what the function returns, so handling an event here does not stop the inner
    // widget from receiving it as well.
    const bool result = QObject::eventFilter(watched, e);
    if (watched != m_view)
        return result;
    bool route = true;
    switch (e->type()) {
    case QEvent::MouseButtonPress: MousePressEvent(static_cast<QMouseEvent *>(e)); break;
    case QEvent::MouseButtonRelease: MouseReleaseEvent(static_cast<QMouseEvent *>(e)); break;
    case QEvent::MouseMove: MouseMoveEvent(static_cast<QMouseEvent *>(e)); break;
    case QEvent::Wheel: WheelEvent(static_cast<QWheelEvent *>(e)); break;
    case QEvent::KeyPress: KeyPressEvent(static_cast<QKeyEvent *>(e)); break;
    case QEvent::KeyRelease: KeyReleaseEvent(static_cast<QKeyEvent *>(e)); break;
    case QEvent::FocusIn: FocusInEvent(static_cast<QFocusEvent *>(e)); break;
    case QEvent::FocusOut: FocusOutEvent(static_cast<QFocusEvent *>(e)); break;
    case QEvent::Resize: ResizeEvent(static_cast<QResizeEvent *>(e)); break;
    case QEvent::Paint:
        // The OpenGL inner widget paints from its own rendering.
        if (!qobject_cast<QOpenGLWidget *>(m_view))
            PaintView(static_cast<QPaintEvent *>(e)->rect());
        // Layers get their paint event from PaintView, with an open painter; passing on the raw
        // event as well would reach them a second time.
        route = false;
        break;
    default: break;
    }
    // While Space or Alt navigation is on, the layers see none of the input, so a pan does not
    // also operate a tool. The test follows the handlers above: the key press that starts a mode
    // is already withheld, and the release that ends it is passed on.
    if (m_navigation == 2 || m_navigation == 3)
        route = false;
    if (route) {
        // Works on a copy of the list, since a layer may add or remove layers while it handles the
        // event. The QPointers turn null for layers deleted meanwhile.
        const QList<QPointer<WLayer>> layers = m_layers;
        for (const QPointer<WLayer> &l : layers)
            if (l)
                l->ProcessEvent(m_view, e);
    }
    return result;
}

void WImage5::PaintView(const QRect &rect, QPaintDevice *target)
{
    QPainter painter(target ? target : m_view);
    // The event only borrows the painter, which lives as long as this call; a layer must not keep
    // it.
    WLPaintEvent paint(rect, &painter);
    int first = 0;
    if (IsGpuEnabled() && IsGpuFastRender() && qobject_cast<QOpenGLWidget *>(m_view)) {
        PaintGL(&paint);
        // On the OpenGL path PaintGL clears the frame and layer 0 is left out of the loop below.
        first = 1;
    }
    // The picture and its EXIF band come first, then the layers in the order they were added, so a
    // later layer covers an earlier one.
    PaintImage(&paint);
    const QList<QPointer<WLayer>> layers = m_layers;
    for (int i = first; i < layers.size(); ++i)
        if (WLayer *l = layers.at(i))
            l->ProcessEvent(m_view, &paint);
    painter.end();
}

void WImage5::KeyPressEvent(QKeyEvent *e)
{
    // m_navigation is 0 when idle, 1 while a mouse button is down, 2 for panning with Space and 3
    // for zooming with Alt. A key starts a mode only from 0, so it can't interrupt a drag that a
    // layer is following.
    if (e->isAutoRepeat() || m_navigation != 0)
        return;
    if (e->key() == Qt::Key_Space) {
        m_navigation = 2;
        m_view->setCursor(Qt::SizeAllCursor);
    } else if (e->key() == Qt::Key_Alt) {
        m_navigation = 3;
        m_view->setCursor(ZuiPictureCursor(QStringLiteral("UI:cursors/Arrow Zoom.png"), -1, -1, Qt::CrossCursor));
    }
}

void WImage5::KeyReleaseEvent(QKeyEvent *e)
{
    // Some platforms send release and press pairs while a key is held; taking those releases as
    // real would drop the mode at once.
    if (e->isAutoRepeat())
        return;
    // Only the key that started the mode ends it, so releasing Alt during a Space pan changes
    // nothing.
    if ((m_navigation == 2 && e->key() == Qt::Key_Space) || (m_navigation == 3 && e->key() == Qt::Key_Alt)) {
        m_navigation = 0;
        m_view->unsetCursor();
    }
}

void WImage5::MousePressEvent(QMouseEvent *e)
{
    if (m_navigation == 0) {
        m_navigation = 1;
    } else if (m_navigation == 2 && e->button() == Qt::LeftButton) {
        m_panX = qRound(e->localPos().x());
        m_panY = qRound(e->localPos().y());
    }
}

void WImage5::MouseReleaseEvent(QMouseEvent *)
{
    if (m_navigation == 1)
        m_navigation = 0;
}

void WImage5::MouseMoveEvent(QMouseEvent *e)
{
    if (m_navigation != 2 || e->buttons() != Qt::LeftButton)
        return;
    const int x = qRound(e->localPos().x()), y = qRound(e->localPos().y());
    // The distance runs from the new position back to the last one, so the picture follows the
    // pointer: moving from 100 to 110 scrolls by -10 and raises the origin by 10. The position is
    // stored after each move because ScrollBy expects steps, not the total.
    ScrollBy(float(m_panX - x), float(m_panY - y), m_syncKey);
    m_panX = x;
    m_panY = y;
}

void WImage5::WheelEvent(QWheelEvent *e)
{
    if (m_navigation != 3)
        return;
    const QPointF p(qRound(e->position().x()), qRound(e->position().y()));
    const float z = e->angleDelta().y() > 0 ? ZoomInStep(m_zoom) : ZoomOutStep(m_zoom);
    // The point under the pointer stays in place in this view. This comes before SetZoomSynced,
    // which overwrites the old zoom that ZoomAbout reads.
    ZoomAbout(p, z);
    SetZoomSynced(0, z, m_syncKey);
}

void WImage5::FocusInEvent(QFocusEvent *) {}

// The key release that would end a mode goes to whichever widget has the focus by then, so the
// mode is ended here.
void WImage5::FocusOutEvent(QFocusEvent *) { m_navigation = 0; }

void WImage5::ResizeEvent(QResizeEvent *)
{
    // Fit modes 1 to 3 compute a new zoom for the new size; mode 0 keeps its zoom and is only
    // placed again.
    m_fitPending = true;
    UpdateView();
}

void WImage5::PaintGL(WLPaintEvent *)
{
    if (QOpenGLContext *ctx = QOpenGLContext::currentContext()) {
        QOpenGLFunctions *gl = ctx->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
}

void WImage5::drawDisplay(QPainter *painter) const
{
    // The target size is rounded to whole pixels, and placedRect rounds the same way, so pixmaps
    // of equal size drawn through either cover the same area.
    const QRectF target(m_origin.x(), m_origin.y(), qRound(m_displayPixmap.width() * m_zoom),
                        qRound(m_displayPixmap.height() * m_zoom));
    painter->drawPixmap(target, m_displayPixmap, QRectF(0, 0, m_displayPixmap.width(), m_displayPixmap.height()));
}

void WImage5::PaintImage(WLPaintEvent *e)
{
    drawDisplay(e->GetPainter());
    if (IsExifShown())
        paintExif(e->GetPainter());
}

namespace {
// Where DrawPixmapAt puts `pixmap`, in view coordinates.
QRectF placedRect(const QPointF &origin, float zoom, const QPixmap &pixmap, const QPointF &p)
{
    return QRectF(origin.x() + zoom * p.x(), origin.y() + zoom * p.y(), qRound(pixmap.width() * zoom),
                  qRound(pixmap.height() * zoom));
}
} // namespace

void WImage5::DrawPixmapAt(QPainter *painter, const QPixmap &pixmap, const QPointF &p)
{
    painter->drawPixmap(placedRect(m_origin, m_zoom, pixmap, p), pixmap, QRectF(pixmap.rect()));
}

void WImage5::DrawCheckerUnder(QPainter *painter, const QPixmap &pixmap, const QPointF &p) const
{
    if (pixmap.isNull() || !pixmap.hasAlphaChannel())
        return;
    const QRectF target = placedRect(m_origin, m_zoom, pixmap, p);
    const QRectF shown = target.intersected(QRectF(m_view->rect()));
    if (shown.isEmpty())
        return;
    // Tiles of the checker's size in picture pixels from the picture's
    // corner, scaled with it: what composing them into the picture gave.
    const QTransform scale(target.width() / pixmap.width(), 0, 0, target.height() / pixmap.height(), target.x(),
                           target.y());
    // A scaled fill is slow: kept for the next paints while the view stays
    // where it is, at whole pixels so that copying it back changes nothing.
    const QRect cover = shown.toAlignedRect();
    // The cached fill depends on the visible part, the scale with its position and the render
    // hints; a change in one of them rebuilds it.
    if (m_checkerCache.size() != cover.size() || m_checkerCacheRect != shown || m_checkerCacheScale != scale
        || m_checkerCacheHints != painter->renderHints()) {
        m_checkerCache = QPixmap(cover.size());
        m_checkerCache.fill(Qt::transparent);
        QPainter cache(&m_checkerCache);
        cache.setRenderHints(painter->renderHints());
        // Lets the fill below use view coordinates although the cache's own corner is at (0, 0).
        cache.translate(-cover.topLeft());
        QBrush tiles(m_checker);
        // The brush carries the picture's scale and corner, so tiles move and grow with it: at
        // zoom 0.5 a 50-pixel square covers 25 view pixels.
        tiles.setTransform(scale);
        cache.fillRect(shown, tiles);
        m_checkerCacheRect = shown;
        m_checkerCacheScale = scale;
        m_checkerCacheHints = painter->renderHints();
    }
    painter->drawPixmap(cover.topLeft(), m_checkerCache);
}

QImage WImage5::GetViewImage(const QRectF &r) const
{
    QImage image;
    // An empty rectangle asks for the whole view; otherwise r is in view coordinates. The image
    // holds the picture over the window colour, without layers or the EXIF band.
    if (r.width() <= 0 || r.height() <= 0)
        image = QImage(m_view->size(), QImage::Format_ARGB32);
    else
        image = QImage(r.size().toSize(), QImage::Format_ARGB32);
    image.fill(palette().color(QPalette::Window));
    QPainter p(&image);
    if (r.width() > 0 && r.height() > 0)
        p.translate(-r.topLeft());
    drawDisplay(&p);
    return image;
}

QImage WImage5::GetImageRegion(const QRectF &r) const
{
    QImage image(r.size().toSize(), QImage::Format_ARGB32);
    image.fill(palette().color(QPalette::Window));
    // The result is at picture scale, whatever the zoom. Only the centre of r goes through the
    // rotation; its width and height are taken along the axes of the turned picture. Parts outside
    // the picture keep the window colour, and an empty r gives a null image.
    const QPointF c = ImageToDisplay(r.center());
    QPainter p(&image);
    p.drawPixmap(QPointF(0, 0), m_displayPixmap,
                 QRectF(c.x() - r.width() / 2, c.y() - r.height() / 2, r.width(), r.height()));
    return image;
}

// ---- Pictures -------------------------------------------------------------

void WImage5::setSourcePixmap(const QPixmap &loaded)
{
    // Painting below detaches this copy, so the caller's pixmap stays unchanged. With
    // m_checkerWhenPainted set the picture keeps its alpha channel, which DrawCheckerUnder needs
    // to do its work at paint time.
    m_pixmap = loaded;
    // An opaque picture covers the checker everywhere: nothing to compose.
    if (m_checkerWhenPainted || m_pixmap.isNull() || !m_pixmap.hasAlphaChannel())
        return;
    // The checker slid under the picture: drawing the picture over the
    // result once more would blend its half-transparent pixels twice.
    QPainter p(&m_pixmap);
    // This mode draws behind the existing pixels, so opaque ones are untouched and the others are
    // filled up from the checker.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p.drawTiledPixmap(m_pixmap.rect(), m_checker, QPoint(0, 0));
}

bool WImage5::loadPicture(ImageDef *picture, bool fullSize, int width, int height)
{
    // Remembered because a failed load leaves the previous picture on screen, and its tone mapper
    // list has to come back with it.
    const bool wasShown = !m_cbToneMapper->isHidden();
    m_cbToneMapper->hide();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool isFloat = picture->GetBitsPerComponent() == 32;
    QPixmap loaded;
    bool failed = false;
    try {
        ZImage *bitmap = fullSize ? picture->LockFullSize(isFloat) : picture->Lock(width, height, isFloat);
        // Every exit below releases the lock.
        const std::shared_ptr<void> release(nullptr, [&](void *) {
            // A shared_ptr built with a deleter runs it even though it holds nullptr, so a lock
            // that returned no bitmap has to be recognised here. The unlock repeats the arguments
            // of the lock.
            if (!bitmap)
                return;
            if (fullSize)
                picture->UnlockFullSize(isFloat);
            else
                picture->Unlock(width, height, isFloat);
        });
        if (!bitmap) {
            failed = true;
        } else if (isFloat) {
            // Tone-mapped on a copy: the locked bitmap is shared with every
            // other user of the picture.
            ZImage mapped(*bitmap);
            // The tone mapping works on the float values and therefore comes before the reduction
            // to 8 bits.
            mapped.NormalizeFloat(m_toneMapper);
            ZImage eight;
            mapped.ConvertTo(eight, mapped.Type(), 8);
            eight.ToQPixmap(loaded);
            mapped.Free();
            eight.Free();
        } else {
            bitmap->ToQPixmap(loaded);
        }
        failed = failed || loaded.isNull();
    } catch (const ZException &) {
        failed = true;
    }
    // The lock has been released by now, and the wait cursor is removed before the message box
    // waits for the user. None of the picture members has changed yet, so the old picture simply
    // remains.
    if (failed) {
        m_cbToneMapper->setVisible(wasShown);
        QApplication::restoreOverrideCursor();
        QMessageBox box(QMessageBox::Critical, tr("Critical Error"), QStringLiteral("%1").arg(picture->GetPath()),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("WImage5_LoadError"));
        box.exec();
        return false;
    }
    if (isFloat)
        m_cbToneMapper->show();
    m_imagePath = picture->GetPath();
    m_imageDef = picture;
    setSourcePixmap(loaded);
    // Both are marked because a new picture has to be turned to the current m_rotation and fitted
    // to the view before it is drawn.
    m_fitPending = true;
    m_rotatePending = true;
    UpdateView();
    emit Changed();
    QApplication::restoreOverrideCursor();
    return true;
}

bool WImage5::SetImage(ImageDef *picture, int width, int height)
{
    if (!picture) {
        // A null picture only drops the reference; the pixels stay on screen. SetImageDef with
        // null empties the view instead.
        m_imageDef = nullptr;
        return true;
    }
    return loadPicture(picture, false, width, height);
}

bool WImage5::SetImageDef(ImageDef *picture, int rotation)
{
    // A value outside 0 to 3 becomes 0 and is not wrapped: 5 gives 0, not 1.
    const int wanted = (rotation >= 0 && rotation <= 3) ? rotation : 0;
    if (!picture) {
        // No picture: the empty background, not the previous picture.
        m_rotation = wanted;
        m_imageDef = nullptr;
        m_pixmap = QPixmap();
        m_displayPixmap = QPixmap();
        m_fitPending = true;
        m_rotatePending = true;
        UpdateView();
        emit Changed();
        return true;
    }
    const RotationState previous = m_rotation;
    // Set before loading, because loadPicture already turns the picture and emits Changed. If the
    // load fails, the rotation of the picture still shown is put back.
    m_rotation = wanted;
    if (!loadPicture(picture, true, 0, 0)) {
        m_rotation = previous;
        return false;
    }
    // Set only here, since UpdateView inside loadPicture leaves the flag cleared. Without it,
    // selecting the matching entry would load the picture again with rotation 0.
    m_updating = true;
    for (int i = 0; i < m_cbImage->count(); ++i)
        if (m_cbImage->itemData(i).value<void *>() == static_cast<void *>(picture)) {
            m_cbImage->setCurrentIndex(i);
            break;
        }
    m_updating = false;
    return true;
}

void WImage5::SetPixmap(const QPixmap &pixmap)
{
    // The rotation, the image path and m_imageDef keep their values; only the pixels are replaced.
    setSourcePixmap(pixmap);
    m_fitPending = true;
    m_rotatePending = true;
    UpdateView();
    emit Changed();
}

bool WImage5::SetImageList(const QList<QPointer<ImageDef>> &list)
{
    // Clearing the list and adding the first entry both change the current index. The flag keeps
    // that from loading a picture, so the caller has to choose one afterwards.
    m_updating = true;
    if (list != m_imageList)
        m_imageList = list;
    m_cbImage->clear();
    // A picture deleted meanwhile still gets an entry, with an empty name, so that list positions
    // and m_imageList indexes stay the same.
    for (const QPointer<ImageDef> &p : m_imageList)
        m_cbImage->addItem(p ? p->GetFileName() : QString(), QVariant::fromValue<void *>(p.data()));
    m_updating = false;
    return true;
}

void WImage5::OnCBImageDefCurrentIndexChanged(int index)
{
    if (m_updating)
        return;
    // An index of -1 or a deleted picture gives null, which empties the view.
    ImageDef *picture = (index >= 0 && index < m_imageList.size()) ? m_imageList.at(index).data() : nullptr;
    SetImageDef(picture, 0);
}

void WImage5::NextImage()
{
    const int n = m_imageList.size();
    if (n == 0)
        return;
    // Wraps from the last entry to the first, and an index of -1 also leads to 0. The actual load
    // happens in the slot for the index change, so a list of one entry does nothing when it is
    // already selected.
    m_cbImage->setCurrentIndex((n + m_cbImage->currentIndex() + 1) % n);
}

void WImage5::PrevImage()
{
    const int n = m_imageList.size();
    if (n == 0)
        return;
    // Adding n avoids a negative index: with 3 entries, going back from 0 gives (3 + 0 - 1) % 3 =
    // 2.
    m_cbImage->setCurrentIndex((n + m_cbImage->currentIndex() - 1) % n);
}

void WImage5::RotateClockwise()
{
    // One clockwise turn equals three counter-clockwise ones, the direction m_rotation counts in:
    // 0 becomes 3, then 2. No refit is requested, so the zoom stays and only the position is
    // settled again.
    m_rotation = (m_rotation + 3) % 4;
    m_rotatePending = true;
    UpdateView();
    emit Changed();
    emit ImageOrientationChanged(m_imagePath, m_rotation);
}

void WImage5::RotateCounterClockwise()
{
    m_rotation = (m_rotation + 1) % 4;
    m_rotatePending = true;
    UpdateView();
    emit Changed();
    emit ImageOrientationChanged(m_imagePath, m_rotation);
}

void WImage5::ShowExif(bool)
{
    // The argument is not needed, because painting asks the button itself through IsExifShown.
    UpdateView();
    emit Changed();
}

bool WImage5::IsExifShown() const { return m_tbExif->isChecked(); }

void WImage5::SetShowExif(bool b)
{
    if (m_tbExif->isChecked() != b)
        m_tbExif->setChecked(b);
}

bool WImage5::SetToneMapper(int value)
{
    m_updating = true;
    // The new value must be in place before SetImage, which loads the picture again and maps it.
    // The list is updated before that too, while the flag still holds back its slot. Without a
    // picture nothing is loaded and the result is true.
    m_toneMapper = value;
    const int item = m_cbToneMapper->findData(value);
    if (item >= 0)
        m_cbToneMapper->setCurrentIndex(item);
    const bool ok = SetImage(m_imageDef, m_displayPixmap.width(), m_displayPixmap.height());
    m_updating = false;
    return ok;
}

void WImage5::OnCBTomMapperCurrentIndexChanged(int index)
{
    if (m_updating)
        return;
    // Holding Ctrl limits the change to this view; otherwise it goes to the synchronised ones as
    // well.
    const QList<WImage5 *> targets = (QApplication::keyboardModifiers() & Qt::ControlModifier)
                                         ? QList<WImage5 *>({this})
                                         : SyncTargets(m_syncKey);
    for (WImage5 *t : targets)
        t->SetToneMapper(index);
    emit Changed();
}

void WImage5::HideTools(int flags)
{
    auto hide = [flags](int bit, std::initializer_list<QWidget *> widgets) {
        // Bits combine, so 0x05 hides the zoom group and the EXIF button. A bit that is not set
        // shows nothing again, and the shortcuts go on working because the actions belong to the
        // view.
        if (flags & bit)
            for (QWidget *w : widgets)
                w->hide();
    };
    hide(0x01, {m_tbZoomOut, m_sbScale, m_tbZoomIn});
    hide(0x02, {m_tbSync});
    hide(0x04, {m_tbExif});
    hide(0x08, {m_tbPrev, m_cbImage, m_tbNext});
    hide(0x10, {m_alpha});
    hide(0x20, {m_tbRotCW, m_tbRotCCW});
}

WLayer *WImage5::LayerAt(int index) const
{
    // Null stands for an index out of range as well as for a layer that was deleted while still
    // listed.
    return index >= 0 && index < m_layers.size() ? m_layers.at(index).data() : nullptr;
}

void WImage5::AddToolButton(QAction *action, bool leading)
{
    auto *b = new QToolButton(this);
    b->setDefaultAction(action);
    (leading ? m_leadingTools : m_trailingTools)->addWidget(b);
}

QColor WImage5::GetAlphaColor() const { return m_alpha->value(); }

void WImage5::SetAlphaColor(const QColor &c) { m_alpha->SetValue(c); }

// ---- EXIF band ------------------------------------------------------------

void WImage5::ExifTexts(QString *labels, QString *values) const
{
    static const QString nl = QStringLiteral("\r\n");
    QString l, v;
    if (!m_imageDef) {
        if (m_displayPixmap.isNull()) {
            l = tr("No picture");
        } else {
            l = tr("No EXIF") + nl + tr("Size WxH") + QStringLiteral(":");
            // Starts with a line break so that the size stands beside its label, which is on the
            // second line.
            v = nl + QStringLiteral("%1 x %2").arg(m_displayPixmap.width()).arg(m_displayPixmap.height());
        }
        *labels = l;
        *values = v;
        return;
    }
    const ImageDef *p = m_imageDef;
    const ImageExifDatas &e = p->exif;
    bool anyExif = false;
    // Adds one line to each text, as the two are drawn side by side and must keep the same number
    // of lines. The flag tells whether the row counts as EXIF; file name and size do not.
    auto row = [&](const QString &label, const QString &value, bool exif) {
        l += label + QStringLiteral(":") + nl;
        v += value + nl;
        anyExif = anyExif || exif;
    };
    auto nonZero = [](double x) { return x != 0.0; }; // NaN counts as non-zero
    // The number is padded to four characters and then trimmed, so 50 gives "50". An empty text
    // makes the row disappear below.
    const QString focal = nonZero(e.focal35mm) ? QStringLiteral("%1").arg(e.focal35mm, 4, 'f', 0).trimmed() : QString();
    const QString aperture =
        nonZero(e.aperture) ? QStringLiteral("%1").arg(e.aperture, 4, 'f', 1).trimmed() : QString();
    char speed[64];
    FractionText(e.speed, speed, 16000);
    const QStringList lenses = LensIDProperties::instance().GetLensNames(e.maker, e.lensId);
    QString lens;
    // An ID can match several lenses, and then only their number is given. With no match the row
    // reports the ID, or is left out if there is none.
    if (lenses.size() > 1)
        lens = e.lensId.isEmpty() ? tr("%1 possible lenses ( No LensID )").arg(lenses.size())
                                  : tr("%1 possible lenses ( LensID=%2 )").arg(lenses.size()).arg(e.lensId);
    else if (lenses.size() == 1)
        lens = lenses.first();
    else if (!e.lensId.isEmpty())
        lens = tr("Not found in lens database ( LensID=%1 )").arg(e.lensId);

    row(tr("Filename"), p->GetPath(), false);
    l += nl;
    v += nl;
    if (!e.maker.isEmpty())
        row(tr("Maker"), e.maker, true);
    if (!e.model.isEmpty())
        row(tr("Model"), e.model, true);
    if (!lens.isEmpty())
        row(tr("Lens"), lens, true);
    row(tr("Size WxH"), QStringLiteral("%1 x %2").arg(p->GetWidth()).arg(p->GetHeight()), false);
    if (!focal.isEmpty())
        row(tr("Focal"), QStringLiteral("%1 mm").arg(focal), true);
    if (nonZero(e.speed))
        row(tr("Speed"), tr("%1 seconds").arg(QString::fromLatin1(speed)), true);
    if (!aperture.isEmpty())
        row(tr("Aperture"), QStringLiteral("F %1").arg(aperture), true);
    if (e.iso != 0)
        row(tr("ISO"), QString::number(e.iso), true);
    if (nonZero(e.exposureValue))
        row(tr("eV"), QStringLiteral("%1").arg(e.exposureValue, 4, 'f', 1), true);
    if (nonZero(e.exposureBias))
        row(tr("eV bias value"), QStringLiteral("%1").arg(double(e.exposureBias), 4, 'f', 1), true);
    if (p->HasIccProfile())
        row(tr("ICC"), tr("Present"), true);
    if (p->hasIptc)
        row(tr("IPTC"), tr("Present"), true);
    if (e.dateTime != 0) {
        // This is the last line, so it needs no break at its end; it also sets anyExif, which
        // rules out the block below.
        l += tr("Date time") + QStringLiteral(":");
        v += GetExifDateText(e);
        anyExif = true;
    }
    if (!anyExif) {
        // Both texts grow by two breaks here, which keeps the columns level.
        l += nl + tr("No EXIF") + nl;
        v += nl + nl;
    }
    *labels = l;
    *values = v;
}

void WImage5::paintExif(QPainter *painter) const
{
    QString labels, values;
    ExifTexts(&labels, &values);
    // The painter breaks lines at '\r' and at '\n' alike: one break per line.
    labels.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    values.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    painter->save();
    const QRect R(0, 0, m_view->width(), m_view->height());
    QFont f = font();
    f.setBold(true);
    painter->setFont(f);
    // Measured after the bold font is set, since the band's height and the start of the value
    // column both depend on it.
    const QRect B = painter->boundingRect(R, Qt::AlignLeft, labels);
    const int vw = R.width(), vh = R.height();
    // Anchored to the bottom edge and 17 pixels higher than the text, for margins of 8 above and
    // below. With a view 600 high and text of 100, it runs from 483 to 599. Text taller than the
    // view makes the band start above the top edge.
    const QRect band(QPoint(0, (vh - 1) + B.top() - B.bottom() - 17), QPoint(vw - 1, vh - 1));
    QColor fill = palette().color(QPalette::Window);
    fill.setAlpha(176);
    const QBrush oldBrush = painter->brush();
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRect(band);
    painter->setBrush(oldBrush);
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(band.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop, labels);
    // The labels start at 8 and are B.width() wide, so the values begin right where the widest
    // label ends. The same top and font keep the lines of both columns level.
    painter->drawText(QRect(QPoint(band.left() + B.width() + 8, band.top() + 8), QPoint(band.right() - 8, band.bottom() - 8)),
                      Qt::AlignLeft | Qt::AlignTop, values);
    // The layers paint next with this same painter and must find its font and pen as they were.
    painter->restore();
}
