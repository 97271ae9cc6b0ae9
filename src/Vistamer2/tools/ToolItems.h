#pragma once
// The per-picture items the editor builds for its tool layers on every
// panorama update; each layer owns the items it is given.
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>

struct EditorPictureItem
{
    QPoint position;
    int picture = -1;
    QString path;
    QPixmap pixmap;
    QRectF previewRect;
};

using WHMaskEditItem = EditorPictureItem;
using WHMaskItem = EditorPictureItem; // the mask layer names a picture by its path

struct MovePictureItem : EditorPictureItem
{
    QPoint initialPosition;
    // Staging values of a typed location (radians).
    float yaw = 0, pitch = 0, roll = 0, fov = 0;
    // The location at the last panorama update (radians), put back by a cancelled drag.
    float initialYaw = 0, initialPitch = 0, initialRoll = 0, initialFov = 0;
    // The marker (the picture's centre) in view image coordinates.
    QPointF marker;
};
using WHMovePictureItem = MovePictureItem;

struct WHColorItem2 : EditorPictureItem
{
    int colorType = 0; // the colour-model type word of the picture's colour transform
};

// The item a wheel step or a hover picks among those stacked under the
// pointer: the one `step` places after `current` (wrapping), or the first
// when `current` is not among them.
template <class Item> Item *stepThroughItems(const QList<Item *> &items, Item *current, int step)
{
    const int n = items.size();
    if (n == 0)
        return nullptr;
    const int at = current ? items.indexOf(current) : -1;
    return at >= 0 ? items[(at + step + n) % n] : items[0];
}
