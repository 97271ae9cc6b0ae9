#pragma once
// The mask tool's panel: which marker a click adds (keep or remove, on the
// picture or on its whole stack), the lock of the current picture, the
// clear commands and Apply / Cancel. It holds state and emits signals; the
// mask layer acts on them.
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

class UIMaskEdit : public QWidget
{
    Q_OBJECT
public:
    explicit UIMaskEdit(QWidget *parent = nullptr);
    ~UIMaskEdit() override;

    bool isKeeping() const;
    bool isStackMode() const;
    bool isLocked() const;
    void setLocked(bool locked);
    void switchToKeeping();
    void switchToRemoving();

    QToolButton *toolButtonKeepMode = nullptr, *toolButtonKeepStackMode = nullptr, *toolButtonRemoveMode = nullptr,
                *toolButtonRemoveStackMode = nullptr, *toolButtonLock = nullptr, *toolButtonApply = nullptr,
                *toolButtonCancel = nullptr;
    QPushButton *pushButtonClearAll = nullptr, *pushButtonClearAllKeeping = nullptr,
                *pushButtonClearAllRemoving = nullptr;
    QLabel *labelLock = nullptr;

signals:
    void apply();
    void cancel();
    void removeAllMarkers();
    void removeAllKeepingMarkers();
    void removeAllRemovingMarkers();
};
