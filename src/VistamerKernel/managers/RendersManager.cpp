/*
 * Renders a queue of panorama definitions one after another in a thread of its own, and writes and
 * reads lists of their project files. Adding clones a definition, so the queue owns what it holds;
 * Start sets the run going, which takes the first waiting entry until none is left. Queue, entry
 * states and current entry are shared under the mutex, which is not held during a render: the
 * current entry stays alive because Remove refuses it. Stop ends the run after the entry in
 * progress, Abort cuts that entry short and lets the next begin, and AbortQueue ends both.
 */
#include "VistamerKernel/managers/RendersManager.h"

#include "VistamerKernel/kernel/ProgressForward.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZTools/Profiler.h"
#include "ZTools/ZException.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZSave.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QTextStream>

namespace {
// The callers pass small fixed numbers, 1 for the render loop and 2 for LoadBatch, not source
// lines.
QString managerLocation(int line) { return ZLOC("RendersManager", line); }
} // namespace

RendersManager::RendersManager(QObject *parent) : QThread(parent), renderer(new RenderFinalZic(true))
{
    setObjectName(QStringLiteral("RendersManager"));
    // A queued connection copies its arguments by registered type, so FinalRenderDone(PanoDef *)
    // needs this to reach a receiver in another thread.
    qRegisterMetaType<PanoDef *>("PanoDef*");
    forwardProgress(renderer, this);
    connect(renderer, &RenderFinalZic::CanBePausedAborted, this, &RendersManager::CanBePausedAborted);
    connect(renderer, &RenderFinalZic::FinalRenderUpdatedPreview, this, &RendersManager::FinalRenderUpdatedPreview);
    renderer->forwardError(this);
    connect(&renderer->connector, &ZMessageConnector::logMessage, this, &RendersManager::_Log);
    // The renderer clears its abort flag when a render begins, then opens its
    // progress: an abort that came before is applied again there, in the
    // render thread, so it is never lost.
    connect(
        renderer, QOverload<QString, QString>::of(&RenderFinalZic::ProgressOpen), renderer,
        [this](QString, QString) {
            // The connection must be direct: the renderer object belongs to the thread that built
            // it, so an automatic one would queue the call there instead of running it inside the
            // starting render. AbortAll is tested first because AbortQueue sets both ending and
            // aborted.
            if (closing || ending)
                renderer->AbortAll();
            else if (aborted)
                renderer->Abort();
        },
        Qt::DirectConnection);
}

RendersManager::~RendersManager()
{
    closing = true; // no further entry starts
    if (isRunning()) {
        runState = StopRequested;
        renderer->Pause(false);
        renderer->AbortAll(); // the program ends: nothing more is written
    }
    emit Updated();
    // The queue and the renderer are given up only after the thread has ended: by then no entry is
    // current, so RemoveAll deletes them all.
    wait();
    handOver.takeOver();
    RemoveAll();
    delete renderer;
}

void RendersManager::_Log(QString text, QVariant) { emit Log(2000, text); }

QList<PanoDef *> RendersManager::Queue() const
{
    // The caller gets a copy of the list, but the definitions stay the manager's and are deleted
    // by Remove; WithQueued is the way to use one while it cannot go.
    QMutexLocker lock(&mutex);
    return queue;
}

bool RendersManager::WithQueued(PanoDef *p, const std::function<void(PanoDef &)> &use) const
{
    QMutexLocker lock(&mutex);
    if (!p || !queue.contains(p))
        return false;
    // Runs with the mutex held, so `use` should be short and must not call methods that lock it,
    // such as GetState.
    use(*p);
    return true;
}

// ---- Thread control ----

void RendersManager::Start()
{
    // Taken under the same mutex as the run's decision to end: an entry added before this call is
    // either seen by the running loop or rendered by a new run.
    QMutexLocker lock(&mutex);
    worker.ensure(*this, QThread::InheritPriority, handOver);
}

void RendersManager::Stop()
{
    // Read by renderQueue after an entry has finished, so the render in progress is completed.
    runState = StopRequested;
    emit Updated();
}

void RendersManager::Abort() { abortRender(false); }

void RendersManager::AbortQueue()
{
    // Set before the abort goes out, so that a render just beginning, which clears its own flag,
    // still finds it when its progress opens.
    ending = true;
    Stop();
    abortRender(true);
}

void RendersManager::abortRender(bool writesToo)
{
    if (isRunning()) {
        // Set before the renderer is told, for the same reason as `ending`. The pause is then
        // lifted so that a paused render can go on to notice the abort.
        aborted = true;
        renderer->Pause(false);
        if (writesToo)
            renderer->AbortAll();
        else
            renderer->Abort();
    }
    emit Updated();
}

void RendersManager::Pause(bool enable)
{
    // After an abort a pause is ignored, since it would hold up the render that is meant to end.
    if (isRunning() && !aborted) {
        QMutexLocker lock(&mutex);
        renderer->Pause(enable);
        if (PanoDef *p = current.data())
            if (states.contains(p))
                states[p].state = enable ? Paused : Rendering;
        runState = enable ? RunPaused : Running;
    }
    emit Updated();
}

// ---- Queue ----

void RendersManager::Render(PanoDef *p)
{
    // The entry is queued before the run is started, so the run cannot find the queue empty and
    // end without it.
    Add(QList<PanoDef *>{p});
    Start();
}

void RendersManager::Add(PanoDef *p)
{
    if (!p)
        return;
    // The clone is made before the mutex is taken, and later changes to `p` do not reach the
    // queue. Adding the same definition twice gives two independent entries.
    PanoDef *copy = p->Clone();
    QMutexLocker lock(&mutex);
    queue.append(copy);
    states.insert(copy, RenderEntry());
}

void RendersManager::Add(QList<PanoDef *> panodefs)
{
    for (PanoDef *p : panodefs)
        Add(p);
    emit Updated();
}

void RendersManager::Insert(int index, PanoDef *p)
{
    if (p) {
        PanoDef *copy = p->Clone();
        QMutexLocker lock(&mutex);
        // With three entries, index 3 still inserts, at the end; 4 or -1 falls back to append.
        if (index < 0 || index > queue.size())
            queue.append(copy);
        else
            queue.insert(index, copy);
        states.insert(copy, RenderEntry());
    }
    emit Updated();
}

void RendersManager::removeLocked(PanoDef *p)
{
    // The caller holds the mutex. The pointer is only compared until it proves to be a queued
    // entry, so a stale or repeated one does nothing. The current entry is refused because the
    // render thread is using it.
    if (!p || p == current.data() || !states.contains(p) || !queue.contains(p))
        return;
    queue.removeAll(p);
    states.remove(p);
    delete p;
}

void RendersManager::Remove(PanoDef *p)
{
    QMutexLocker lock(&mutex);
    removeLocked(p);
}

void RendersManager::Remove(QList<PanoDef *> panodefs)
{
    {
        QMutexLocker lock(&mutex);
        for (PanoDef *p : panodefs)
            removeLocked(p);
    }
    emit Updated();
}

// An entry being rendered survives this and stays in the queue.
void RendersManager::RemoveAll() { Remove(Queue()); }

void RendersManager::Move(int index, const QList<PanoDef *> &panodefs)
{
    // Updated() goes out after the lock is released: a receiver in the same
    // thread reads the queue at once.
    QMutexLocker lock(&mutex);
    QList<PanoDef *> rows = queue;
    QList<PanoDef *> moved;
    for (PanoDef *p : panodefs) {
        const int at = rows.indexOf(p);
        if (at < 0)
            continue;
        // A null keeps the row's place, so `index` counts rows as they stood before the move. With
        // A B C D and A moved to 3, the rows become null B C A D, then B C A D. A definition
        // listed twice is not found again and moves once.
        rows[at] = nullptr;
        moved.append(p);
    }
    int position = index;
    for (PanoDef *p : moved) {
        if (position < 0 || position > rows.size())
            rows.append(p);
        else
            rows.insert(position, p);
        ++position;
    }
    rows.removeAll(nullptr);
    queue = rows;
    lock.unlock();
    emit Updated();
}

QImage RendersManager::GetPreview() { return QImage(); }

int RendersManager::GetState(PanoDef *p)
{
    QMutexLocker lock(&mutex);
    // value() gives a default entry's state for an unknown pointer and adds nothing to the map.
    return states.value(p).state;
}

void RendersManager::SetState(PanoDef *p, int state)
{
    QMutexLocker lock(&mutex);
    auto it = states.find(p);
    // An unknown entry is ignored, so a late call cannot bring back the state of a removed one.
    if (it != states.end())
        it->state = state;
}

QString RendersManager::GetMessage(PanoDef *p)
{
    QMutexLocker lock(&mutex);
    return states.value(p).message;
}

// ---- Render thread ----

PanoDef *RendersManager::takeWaiting()
{
    QMutexLocker lock(&mutex);
    // Releases the entry rendered before, which Remove may delete from now on. The next one is
    // chosen and made current under the same lock, so it cannot be removed in between.
    current = nullptr;
    for (PanoDef *p : queue) {
        auto it = states.find(p);
        if (it != states.end() && it->state == Waiting) {
            current = p;
            it->state = Rendering;
            return p;
        }
    }
    return nullptr;
}

bool RendersManager::endUnlessWaiting()
{
    QMutexLocker lock(&mutex);
    for (PanoDef *p : queue) {
        auto it = states.find(p);
        if (it != states.end() && it->state == Waiting)
            return false;
    }
    current = nullptr;
    // Still under the lock of the search above: an entry added later finds the run marked as
    // ended, and its Start begins a new one.
    worker.end();
    return true;
}

void RendersManager::run()
{
    renderQueue();
    // What the run wrote is handed to whoever waits for this thread.
    handOver.publish();
}

void RendersManager::renderQueue()
{
    try {
        for (;;) {
            if (closing)
                break;
            // Cleared for each entry, so aborting one render does not abort the next.
            aborted = false;
            runState = Running;
            PanoDef *p = takeWaiting();
            if (!p) {
                // The final Updated goes out before the run ends: an entry
                // queued while it is delivered is still rendered.
                runState = Idle;
                emit Updated();
                if (endUnlessWaiting())
                    return;
                continue;
            }
            const QString path = p->GetProjectFullFilename();
            emit Updated();
            emit RenderOutputFolder(p->GetRenderFolder());
            emit FinalRenderStart(path);
            Profiler::begin(QStringLiteral("RENDERALL"));
            // The mutex is free during the render, so the queue can be changed meanwhile. A result
            // of 0 becomes Done, 1 Stopped and any other Failed.
            const int result = renderer->Render(p, nullptr);
            {
                QMutexLocker lock(&mutex);
                auto it = states.find(p);
                if (it != states.end())
                    it->state = result == 0 ? Done : result == 1 ? Stopped : Failed;
            }
            if (result == 0) {
                emit FinalRenderDone(path);
                // `p` is still current here, so it exists while directly connected receivers run;
                // a queued one may be called after its removal.
                emit FinalRenderDone(p);
            }
            emit Updated();
            if (runState == StopRequested)
                break;
        }
    } catch (...) {
        // An exception must not leave a QThread's run, as that would end the program; it is kept
        // as the error instead.
        setCaughtError(managerLocation(1));
        // The entry must not stay "rendering", nor the queue "running".
        QMutexLocker lock(&mutex);
        if (PanoDef *p = current.data()) {
            auto it = states.find(p);
            if (it != states.end())
                it->state = Failed;
        }
    }
    // A stop, or a failure: the run ends even with entries waiting.
    {
        // Unlike endUnlessWaiting this does not look for waiting entries; they keep their state
        // and are taken up after the next Start.
        QMutexLocker lock(&mutex);
        current = nullptr;
        worker.end();
    }
    runState = Idle;
    emit Updated();
    handOver.publish();
}

// ---- Batch file ----

namespace {

// Whether LoadBatch gives `path` back as it stands: it reads a name over
// line breaks up to the first closing tag and trims its blanks.
bool listable(const QString &path)
{
    // Blanks inside a path are fine: "/work/a b" passes, while "/work/a " fails because it would
    // come back as "/work/a".
    return path == path.trimmed() && !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r'))
        && !path.contains(QLatin1String("</FullFilename>"));
}

} // namespace

bool RendersManager::SaveBatch(const QString &fileName)
{
    QStringList paths;
    for (PanoDef *p : Queue()) {
        QMutexLocker lock(&p->mutex);
        paths << p->GetProjectFullFilename();
    }
    // A name the file would give back as another is not written: the old
    // file stays and the project is named.
    for (const QString &path : qAsConst(paths)) {
        if (listable(path))
            continue;
        setError(tr("Can't create file: %1").arg(fileName) + QLatin1Char('\n')
                 + tr("The project %1 cannot be listed in a batch file: its name ends in a blank, or holds a line "
                      "break or the text </FullFilename>, which the batch file would not give back.")
                       .arg(path));
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failure
    // on the way leaves the old list as it was.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        QTextStream out(&file);
        out.setCodec("UTF-8");
        out << "<Version> 1.0 </Version>\r\n\r\n";
        // The blank after the opening tag is required: LoadBatch reads word by word and would not
        // recognise a tag joined to the path.
        for (const QString &path : qAsConst(paths))
            out << "<Item>\r\n\t<FullFilename> " << path << " </FullFilename>\r\n</Item>\r\n\r\n";
        out.flush();
        if (out.status() == QTextStream::Ok && ZSave::commit(file))
            return true;
    }
    setError(tr("Can't create file: %1").arg(fileName));
    return false;
}

QString RendersManager::ItemRefusal(const QString &item, const QString &batch)
{
    const QFileInfo info(item);
    // suffix() is the part after the last dot, and case is ignored, so list.old.VMB is refused as
    // well. An empty result means the item may be added.
    const QString suffix = info.suffix().toLower();
    // A batch file naming itself would be read as a project of no picture.
    if (suffix == QLatin1String("vmb")
        || (!batch.isEmpty() && info.absoluteFilePath() == QFileInfo(batch).absoluteFilePath()))
        return tr("The file %1 is a batch file, not a project file, and is not added.").arg(item);
    if (suffix == QLatin1String("vmw"))
        return tr("The file %1 is a workspace, not a project file, and is not added.").arg(item);
    return QString();
}

void RendersManager::LoadBatch(const QString &fileName, QStringList &fileNames)
{
    QFile file(fileName);
    // Tested before opening, since opening a named pipe, for one, can block until another process
    // writes to it.
    if (ZTools::isSpecialFile(fileName))
        throw ZException(ZTools::notRegularFileMessage(fileName), managerLocation(2));
    if (!ZTools::openRegularFile(file))
        throw ZException(tr("Could not open the file %1. The file was not found.").arg(fileName), managerLocation(2));
    QTextStream in(&file);
    // A UTF-16 or UTF-32 byte order mark takes precedence over the UTF-8 set next.
    in.setAutoDetectUnicode(true);
    in.setCodec("UTF-8");
    fileNames.clear();
    const QString open = QStringLiteral("<FullFilename>"), close = QStringLiteral("</FullFilename>");
    bool inItem = false;
    QString word;
    while (!in.atEnd()) {
        in >> word;
        if (word.isEmpty())
            continue;
        // Words outside an item are skipped, which is how the version line is passed over.
        if (!inItem) {
            inItem = word == QLatin1String("<Item>");
            continue;
        }
        if (word == QLatin1String("</Item>")) {
            inItem = false;
            continue;
        }
        if (word != open)
            continue;
        // The value runs, over line breaks, to the first closing tag.
        QString value;
        // From " /a b/c </FullFilename>" the part before the tag is kept and later trimmed to "/a
        // b/c". Lines are joined without a separator, and a missing closing tag makes the rest of
        // the file the value.
        for (;;) {
            const QString rest = in.readLine();
            const int end = rest.indexOf(close);
            if (end >= 0) {
                value += rest.left(end);
                break;
            }
            value += rest;
            if (in.atEnd())
                break;
        }
        fileNames.append(value.trimmed());
    }
    // Reached only once the file has been read: if it cannot be opened, the queue stays as it was.
    // The names are only returned; adding them is left to the caller.
    RemoveAll();
}
