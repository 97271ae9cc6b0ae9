#pragma once
// What the render dialog needs of a live panorama and of the application,
// kept narrow so the dialog can be driven over any panorama holder: the
// panorama controller, or a test's own definition.
//
// Lock hands out the live definition with its lock held until Unlock;
// GetMaxSize takes the lock itself; SetDirty marks the panorama modified and
// announces the change; Notifier is the object whose Updated() signal tells
// that the live definition changed.
#include <functional>

class PanoDef;
class QObject;
class QString;
class SettingsManager;

class RenderPanoLink
{
public:
    virtual ~RenderPanoLink() = default;
    virtual PanoDef *Lock() = 0;
    virtual void Unlock() = 0;
    virtual void GetMaxSize(int &width, int &height) = 0;
    virtual void SetDirty() = 0;
    virtual QObject *Notifier() = 0;
};

// Scoped Lock/Unlock.
class RenderPanoLocker
{
public:
    explicit RenderPanoLocker(RenderPanoLink *link) : m_link(link), m_def(link->Lock()) {}
    ~RenderPanoLocker() { m_link->Unlock(); }
    RenderPanoLocker(const RenderPanoLocker &) = delete;
    RenderPanoLocker &operator=(const RenderPanoLocker &) = delete;
    PanoDef *def() const { return m_def; }

private:
    RenderPanoLink *m_link;
    PanoDef *m_def;
};

// The application's services the render windows use: its settings object
// and the render queue's Render (which copies the definition it is given
// while the caller holds that definition's lock). The application sets them
// at start-up.
struct RenderServices
{
    SettingsManager *settings = nullptr;
    std::function<void(PanoDef *)> render;
    // Plays a local sound file; empty: the system's sound player.
    std::function<void(const QString &)> playSound;

    static RenderServices &instance();
    // `settings`, or the application's settings object when none was set.
    static SettingsManager *currentSettings();
};

// Opens a folder in the system's file browser, by its canonical path only
// (a "file:///" URL); a folder that does not exist opens nothing. Returns
// whether it was asked to open.
class QWidget;
bool OpenFolderInFileBrowser(const QString &folder);
// The same for an absolute folder name; when the folder does not exist (or
// the name is relative) a warning over `parent` says so: "The folder %1 does
// not exist.".
bool OpenFolderOrSayMissing(QWidget *parent, const QString &folder);
