#pragma once
// Start-up and shut-down of the image module, and the context record through
// which several copies of the module share one set of singletons.
#include <QString>

struct ToolsContext;
class ImageCache;
class ImageImportSettings;

struct ImageContext
{
    ToolsContext *tools = nullptr;           // the foundation services' own context record
    ImageCache *cache = nullptr;             // picture cache and registry of ImageDef
    ImageImportSettings *settings = nullptr; // the live import settings
};

// Starts the module: built-in resources and the "Data" search path, the
// foundation services, the settings, the image library and the picture cache.
// With a context the module adopts its singletons and owns nothing. A second
// call after a start with own state does nothing.
void ZImageInit(ImageContext *context = nullptr);
// Shuts the foundation services down and, when this copy started with its own
// state, deletes the settings and the picture cache (and every description it
// holds) and closes the image library.
void ZImageExit();
// The module's own context record.
ImageContext *ZImageContext();

// Lines of pictures the reader refused during an import ("name: reason").
QString ImageReadErrors();
void ClearImageReadErrors();
void AppendImageReadError(const QString &line);
