// The editor's render dialog as a user drives it, 50 times in a row at each of
// two typing paces, and once more with the folders inside a folder of 20000
// files: a click in the folder field, a folder typed over its text (a fresh
// one each time, so the field's folder completer has to read its parent), Tab,
// one click on Render. Counts the rounds in which that one
// click rendered (the dialog closed accepted). The
// clicks and keys go through the X server (xdotool), with a window manager
// running: bench/RenderDialogClicks/run starts both. Elsewhere (no X
// display, no xdotool) the benchmark reports why it skipped.
#include "common/BenchSupport.h"
#include "common/GuiBench.h"

#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Vistamer2/render/UIRender_2.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kRounds = 50;

class ClickPano : public RenderPanoLink
{
public:
    explicit ClickPano(PanoDef *definition) : def(definition) {}
    PanoDef *Lock() override
    {
        def->mutex.lock();
        return def;
    }
    void Unlock() override { def->mutex.unlock(); }
    void GetMaxSize(int &width, int &height) override
    {
        width = 8000;
        height = 4000;
    }
    void SetDirty() override {}
    QObject *Notifier() override { return nullptr; }
    PanoDef *def;
};

// Spins the event loop until done() holds or ms have passed.
template <class Pred> bool waitFor(Pred done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs xdotool with the arguments while the dialog keeps receiving events.
bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(5000))
        return false;
    waitFor([&tool] { return tool.state() == QProcess::NotRunning; }, 20000);
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QStringList clickAt(QWidget *w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
            QStringLiteral("1")};
}

// Arguments: the delay between typed keys and the pause between Tab and the
// click, in ms (a fast typist, and a person's pace).
void BM_RenderDialogFirstClick(benchmark::State &state)
{
    const int typingMs = int(state.range(0));
    const int pauseMs = int(state.range(1));
    // A third argument of 1 types folders inside one folder of 20000 files,
    // which the completer of each new dialog takes a while to read.
    const bool crowded = state.range(2) != 0;
    if (crowded && !QFileInfo::exists(VoxBench::scratchPath(QStringLiteral("crowded/f19999.jpg")))) {
        QDir().mkpath(VoxBench::scratchPath(QStringLiteral("crowded")));
        for (int f = 0; f < 20000; ++f) {
            QFile file(VoxBench::scratchPath(QStringLiteral("crowded/f%1.jpg").arg(f)));
            file.open(QIODevice::WriteOnly);
        }
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display (bench/RenderDialogClicks/run starts one with a window manager)");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        state.SkipWithError("needs xdotool (scripts/setup installs it)");
        return;
    }
    KernelParameters parameters;
    PanoDatas defaults;
    GroupDatas group;
    kernelParameters = &parameters;
    defaultPanoDatas = &defaults;
    defaultGroupDatas = &group;
    PanoDef def(0);
    def.nCols = 4000;
    def.nRows = 2000;
    def.render_fileType = QStringLiteral("tif");
    def.render_folderTpl = VoxBench::scratchPath(QStringLiteral("start"));
    QDir().mkpath(def.render_folderTpl);
    ClickPano link(&def);

    // The editor window the dialog belongs to, as in the program.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Editor"));
    window.resize(1200, 900);
    window.show();
    int firstClick = 0, rounds = 0, stuck = 0, questions = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            // An existing folder the completer has not read yet: the parent
            // is new in every round.
            const QString folder =
                crowded ? VoxBench::scratchPath(QStringLiteral("crowded/r%1/out").arg(i))
                        : VoxBench::scratchPath(QStringLiteral("t%1-round%2/out").arg(typingMs).arg(i));
            QDir().mkpath(folder);
            UIRender_2 dialog(&window);
            dialog.SetPano(&link);
            dialog.show();
            dialog.raise();
            dialog.activateWindow();
            waitFor([&dialog] { return dialog.isActiveWindow(); }, 5000);
            QLineEdit *field = dialog.settingsWidget()->m_leFolderTpl;
            QPushButton *render = dialog.m_buttonBox->button(QDialogButtonBox::Ok);
            // All of the field's text selected, the folder typed over it.
            xdotool(clickAt(field) + QStringList{QStringLiteral("key"), QStringLiteral("ctrl+a")});
            waitFor([field] { return field->hasFocus() && field->selectedText() == field->text(); }, 2000);
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(typingMs), folder});
            waitFor([field, &folder] { return field->text() == folder; }, 5000);
            xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
            waitFor([field] { return !field->hasFocus(); }, 2000);
            // A person's pause between Tab and the click.
            waitFor([] { return false; }, pauseMs);
            // A question (a folder the field does not name as typed) is
            // answered No and counted apart: the click reached the button.
            QString asked;
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&asked] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    asked = box->text();
                    box->reject();
                }
            });
            answer.start(50);
            xdotool(clickAt(render));
            ++rounds;
            const bool closed = waitFor([&dialog, &asked] { return !dialog.isVisible() || !asked.isEmpty(); }, 2000);
            if (!asked.isEmpty()) {
                ++questions;
                std::fprintf(stderr, "round %d: asked \"%s\" (field \"%s\")\n", i, qPrintable(asked),
                             qPrintable(field->text()));
                continue;
            }
            if (closed) {
                ++firstClick;
                continue;
            }
            // Lost: a second click, as the user gave one.
            std::fprintf(stderr, "round %d: the first click on Render was lost\n", i);
            xdotool(clickAt(render));
            if (!waitFor([&dialog] { return !dialog.isVisible(); }, 2000))
                ++stuck;
        }
    }
    state.counters["rounds"] = rounds;
    state.counters["first_click_renders"] = firstClick;
    state.counters["needed_second_click"] = rounds - firstClick - stuck - questions;
    state.counters["not_rendered"] = stuck;
    state.counters["questions"] = questions;
    kernelParameters = nullptr;
    defaultPanoDatas = nullptr;
    defaultGroupDatas = nullptr;
}
BENCHMARK(BM_RenderDialogFirstClick)->Args({15, 300, 0})->Args({120, 900, 0})->Args({15, 300, 1})->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
