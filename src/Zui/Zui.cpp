/*
 * Holds the toolkit's single state record and the helpers that work on pixmaps, cursors and
 * windows. A full ZuiInit registers the resources, allocates the file-dialog flag and marks the
 * record initialised; ZuiExit undoes the flag and the mark. An adopting copy merely borrows the
 * flag's pointer. Pictures go from icon file to pixmap, then through optional dimming and scaling,
 * with the device pixel ratio carried along.
 */
#include "Zui/Zui.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

// The compiled-in resource trees register themselves when the library loads;
// registering again (start-up after an unload of the tree) has no effect.
static void registerZuiResources()
{
    // Q_INIT_RESOURCE can't be used inside a namespace, which is why this function stays out of
    // the unnamed one below.
    Q_INIT_RESOURCE(Zui);
    Q_INIT_RESOURCE(ZuiThirdParty);
    Q_INIT_RESOURCE(ZuiTranslations);
}

namespace {
ZuiState g_state;

int roundHalfAway(double v) { return int(std::lround(v)); }
} // namespace

ZuiState *ZuiCurrentState() { return &g_state; }

void ZuiInit(ZuiState *shared)
{
    if (g_state.initialised)
        return;
    if (shared) {
        // initialised stays false here, so ZuiExit in this copy won't delete the host's flag. The
        // borrowed pointer is good until the host's own ZuiExit.
        g_state.useSystemFileDialog = shared->useSystemFileDialog;
        return;
    }
    registerZuiResources();
    g_state.useSystemFileDialog = new bool(true);
    // Lets "UI:blog.png" resolve to ":/UI/blog.png".
    QDir::setSearchPaths(QStringLiteral("UI"), {QStringLiteral(":/UI")});
    g_state.initialised = true;
}

void ZuiExit()
{
    if (!g_state.initialised)
        return;
    delete g_state.useSystemFileDialog;
    g_state.useSystemFileDialog = nullptr;
    g_state.initialised = false;
}

QFileDialog::Options ZuiFileDialogOptions()
{
    if (g_state.useSystemFileDialog && !*g_state.useSystemFileDialog)
        return QFileDialog::DontUseNativeDialog;
    return QFileDialog::Options();
}

void ZuiSetUseSystemFileDialog(bool use)
{
    if (g_state.useSystemFileDialog)
        *g_state.useSystemFileDialog = use;
}

QPixmap ZuiDimPixmap(const QPixmap &pixmap, int opacity)
{
    if (pixmap.isNull())
        return pixmap;
    QPixmap source = pixmap;
    const qreal ratio = source.devicePixelRatio();
    // Works on a copy in raw pixels, so the painting below maps pixel to pixel; the caller's
    // pixmap keeps its ratio.
    source.setDevicePixelRatio(1);
    QPixmap dimmed(source.size());
    dimmed.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and returned.
        QPainter painter(&dimmed);
        painter.setOpacity(float(opacity) / 255.0f);
        painter.drawPixmap(dimmed.rect(), source);
    }
    // A ratio of 1.5 becomes 1 and 2 stays 2; nothing below 1 is stored.
    dimmed.setDevicePixelRatio(std::max(1.0, std::trunc(ratio)));
    return dimmed;
}

QPixmap ZuiScalePixmap(const QPixmap &pixmap, const QSize &size)
{
    if (pixmap.isNull() || size.width() <= 0 || size.height() <= 0)
        return pixmap;
    const qreal ratio = pixmap.devicePixelRatio();
    // Logical 15 at ratio 1.25 is 18.75, so 19 device pixels. Proportions follow the requested
    // size, not the picture.
    QPixmap scaled = pixmap.scaled(roundHalfAway(size.width() * ratio), roundHalfAway(size.height() * ratio),
                                   Qt::IgnoreAspectRatio, Qt::FastTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QPixmap ZuiLoadPixmap(const QString &file, int opacity, const QSize &size)
{
    const QIcon icon(file);
    const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    // A file that yields no picture has no sizes; leaving here also protects first() below.
    if (sizes.isEmpty())
        return QPixmap();
    QPixmap pixmap = icon.pixmap(sizes.first(), QIcon::Normal, QIcon::Off);
    if (opacity != 255)
        pixmap = ZuiDimPixmap(pixmap, opacity);
    return ZuiScalePixmap(pixmap, size);
}

QCursor ZuiPictureCursor(const QString &file, int hotX, int hotY, Qt::CursorShape fallback)
{
    const QPixmap picture = ZuiLoadPixmap(file);
    if (picture.isNull())
        return QCursor(fallback);
    return QCursor(picture, hotX, hotY);
}

void ZuiShowHideWindow(QWidget *window, bool show)
{
    // Equal values mean there is work to do: show and hidden, or hide and not hidden. An open but
    // minimised window counts as not hidden, so asking to show it ends here.
    if (show != window->isHidden())
        return;
    if (!show)
        window->close();
    else if (window->isMinimized())
        window->showNormal();
    else
        window->show();
}

void ZuiEnterPressesOk(QDialogButtonBox *box, QWidget *page)
{
    // Push buttons in a dialog are auto-default, and a focused one would take Enter from OK.
    if (page)
        for (QPushButton *button : page->findChildren<QPushButton *>())
            button->setAutoDefault(false);
    if (QPushButton *ok = box ? box->button(QDialogButtonBox::Ok) : nullptr)
        ok->setDefault(true);
}

QRect ZuiPixmapRect(const QPixmap &pixmap)
{
    const qreal ratio = pixmap.devicePixelRatio();
    return QRect(0, 0, roundHalfAway(pixmap.width() / ratio), roundHalfAway(pixmap.height() / ratio));
}
