#pragma once
// Pano: the controller of one open panorama. It owns the shared definition
// that the editor reads and edits, a private working copy of it, the preview
// renderer, the optimiser and the undo history. Its slots are the only way
// the editor changes a panorama: a change either asks for a new preview,
// after which the controller's own thread copies the definition, optimises
// it, renders the preview, copies the results back and records the change in
// the history, or it records the state reached so far (a validation).
//
// Locking: the definition lock (the recursive mutex of `definition`) guards
// the definition, `layers`, the result members, `pendingHistoryName`,
// `savedState` and the history. Widgets take it through Lock/Unlock or
// PanoLocker. The controller thread holds it only while it copies the
// definition in and the results back.
//
// Edit slots follow one of these shapes:
//   edit with history   lock; BeginEdit(name); change; unlock; request
//   interactive edit    lock for the whole slot; change; request; no name
//   validation          Validate(name): name, modified, commit at once
//   query               read under the lock
//   optimisation        like an edit, with the optimiser's pending options
//                       (or validator) set before the request
// where a request is StandardRequest(): the renderer's flags record with
// RenderPieces and Blend set (plus the slot's own flags), then
// NeedRenderingPreview(this).
#include "VistamerKernel/controller/History.h"
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/preview/LayerDef.h"
#include "VistamerKernel/preview/PreviewRenderFlags.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZMessageProvider.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <atomic>

class CRenderPreview;
class PanoDef;

class Pano : public QThread, public ZMessageProvider
{
    Q_OBJECT
public:
    // Takes ownership of the definition; `index` is the panorama's position
    // in the open list (its log lines carry the value index + 1000).
    Pano(PanoDef *definition, int index);
    ~Pano() override;

    // Takes the definition lock; stores the definition and the layer list in
    // the non-null out-parameters.
    void Lock(PanoDef **def = nullptr, QVector<LayerDef> **layerList = nullptr);
    void Unlock();

    // The standard request: `flags` with RenderPieces and Blend set handed
    // to the renderer, then NeedRenderingPreview(this).
    void StandardRequest(PreviewRenderFlags flags = PreviewRenderFlags());
    static PreviewRenderFlags StandardFlags();
    // Under the definition lock: names the change that the next completed
    // run records (a later name replaces one not recorded yet).
    void BeginEdit(const QString &name);
    // Under the definition lock: names the change, marks the definition
    // modified and records it at once.
    void Validate(const QString &name);
    // Records pendingHistoryName; called with the definition lock held.
    void PushHistory(bool emitUpdated);

    // Project file and exports. Each returns false, with the reason set as
    // the error, when the file cannot be written; nothing else changes then.
    bool Save();
    bool SaveAs(const QString &path, bool legacyFormat);
    // By the ending (case-sensitive): ".ptp" PTAssembler script, ".pto"
    // Hugin script, anything else a PTGui project.
    bool ExportPanoTools(const QString &path);
    bool ExportPapywizard(const QString &path);

    History history;
    QPointer<PanoDef> savedState; // the snapshot matching the project file
    int panoIndex = 0;
    PanoDef *definition = nullptr;
    PanoDef *workingCopy = nullptr;
    QString qualityText;
    QString generalText;
    QString timingText;
    int gpuPreview = 0;
    QVector<LayerDef> layers;
    QImage previewImage;
    ZImage previewBitmap;
    OptimizePanorama *optimizer = nullptr;
    CRenderPreview *renderer = nullptr;
    QString pendingHistoryName;

signals:
    void ProgressOpen(QString pr, QString str);
    void ProgressOpen(QString pr);
    void ProgressNextStage(int mini, int maxi, QString str);
    void ProgressNextStage(int mini, int maxi);
    void ProgressStep();
    void ProgressClose();
    void NeedRenderingPreview(Pano *pano);
    void PreviewRenderStart();
    void PreviewRenderDone();
    void UpdatedCtrlPoints();
    void Updated();
    void NameChanged(QString name);
    void DeleteReindexing(QVector<int> reindexer);

public slots:
    // Starts the controller thread when idle; otherwise the running loop
    // starts over from a fresh copy.
    void StartCalculation();
    // Both abort flags: the running loop starts over (it does not end).
    void Abort();
    void PreRun();
    void PostRun();

    QVector<QString> GetHistoryList();
    // Restores entry `index` (-1 - k: pinned snapshot k).
    void HistoryUndo(int index);
    bool HistoryCanUndo();
    void HistoryUndo();
    bool HistoryCanRedo();
    void HistoryRedo();
    void SetEditorOpen(bool state);
    bool IsEditorOpen();
    void SetDirty(bool dirty);
    void SetDirty();
    void RefreshAdvisor();
    // Reads the project file again; false when it does not give exactly
    // one panorama (the definition is then unchanged).
    bool Reload();

    void OptimizationSetValidator(OptimizePanorama::RunAndValidateOptimizerFct fct);

private slots:
    void _Log(QString text, QVariant variant);
    void _Log(QString text);

protected:
    void run() override;

private:
    // The loop's passes until one completes; false when the run ends early.
    bool calculate();
    // Tail of Save and SaveAs after a successful write.
    void saved(const QString &previousPath);

    // Set by every request and by Abort; cleared when a pass copies the
    // definition, checked before the copy-back: a change that arrives at any
    // point of a pass makes the loop copy again instead of being overwritten.
    std::atomic<bool> restartRequested{false};
    // Set by the destructor: the loop ends at its next check.
    std::atomic<bool> stopRequested{false};
};

// Scoped guard over Pano::Lock and Pano::Unlock.
class PanoLocker
{
public:
    explicit PanoLocker(Pano *pano, PanoDef **def = nullptr, QVector<LayerDef> **layerList = nullptr);
    ~PanoLocker();
    PanoLocker(const PanoLocker &) = delete;
    PanoLocker &operator=(const PanoLocker &) = delete;

private:
    Pano *pano;
};
