#pragma once
// Start-up and shut-down of the image module, and the context record through
// which several copies of the module share one set of singletons.
#include <QString>
#include <QStringList>
#include <QVector>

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

// A picture the reader left out, and why, in the reader's words
// ("truncated JPEG", "not a picture", "gray pictures are not supported").
struct ImageReadFailure
{
    QString path;
    QString reason;
};

// Lines of the pictures the reader refused since the last clear, one a file:
// "name: reason.\n".
QString ImageReadErrors();
// The same refusals as records, in the order they came.
QVector<ImageReadFailure> ImageReadFailures();
// Why the file at `path` was refused since the last clear; empty when it was not.
QString ImageReadFailureOf(const QString &path);
void ClearImageReadErrors();
// Records a refused picture; a file refused again before the next clear is
// not named twice.
void AppendImageReadError(const QString &path, const QString &reason);
// Puts the recorded failures of `paths` in the order of `paths`, in the
// places they hold among the others: pictures read in parallel fail in any
// order.
void OrderImageReadErrors(const QStringList &paths);
// Why ImageDef::Get refused `path`, in words for the user: the reader's own
// reason when it gave one since the last clear, else "the file is not
// found", "it is a folder, not a picture", "it is not a regular file" or
// "not a picture".
QString PictureRefusalReason(const QString &path);
// One line for the user: "2 pictures left out: a.jpg (truncated JPEG),
// b.jpg (not a picture)", naming the first 10 and then "and N more"; empty
// when nothing was left out.
QString ImageReadSummary(const QVector<ImageReadFailure> &failures);
