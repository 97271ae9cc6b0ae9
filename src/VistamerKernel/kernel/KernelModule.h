#pragma once
// Start-up and shut-down of the kernel module, its three process-wide
// default objects and the context record through which another copy of the
// module shares them.
//
// kernelInit starts the image module (which starts the foundation services)
// and either adopts the defaults of a handed-in record, which stay the
// caller's, or creates its own, which kernelExit deletes after shutting the
// lower modules down. Both run on the main thread, before the managers exist
// and after they are gone.
#include <QString>

struct ImageContext;
struct KernelParameters;
class PanoDatas;
class GroupDatas;

struct KernelContext
{
    ImageContext *imageContext = nullptr; // the image module's record
    KernelParameters *parameters = nullptr;
    PanoDatas *panoDefaults = nullptr;
    GroupDatas *groupDefaults = nullptr;
};

// Name and version of the producing software, as output files record it.
extern QString kernelApplicationName;

// Stores the application name (on every call), then starts the module: with
// `context` it adopts its objects; without, it creates its own once (a later
// call without a record changes only the name).
void kernelInit(QString applicationName, KernelContext *context = nullptr);
// Shuts the image module down, then deletes the defaults this module created.
void kernelExit();
// The module's published record.
KernelContext *kernelContext();
// True while the three defaults are this module's own.
bool kernelOwnsDefaults();
