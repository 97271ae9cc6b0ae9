// The colour editor and the exponential slider under the painting a user
// drives: a 500-step drag over the hue and saturation field of ZuiFrameColor
// beside the same drag over Qt's own QColorDialog field, and repaints of the
// slider with a histogram. Runs on Qt's offscreen platform unless a display
// is given.
#include "common/GuiBench.h"
#include "common/BenchSupport.h"
#include "Zui/ZuiFrameColor.h"
#include "Zui/ZuiFrameColorRGB.h"
#include "Zui/ZuiSliderExpoScaler.h"

#include <QApplication>
#include <QColorDialog>
#include <QMouseEvent>
#include <cmath>

namespace {

constexpr int kSteps = 500;

// Presses at the start, then drags over 500 positions of the rectangle, each
// move followed by the painting it causes.
void drag(QWidget *target, const QRect &area)
{
    const auto send = [target](QEvent::Type type, const QPoint &p, Qt::MouseButtons buttons) {
        QMouseEvent event(type, p, target->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, area.topLeft(), Qt::LeftButton);
    for (int i = 0; i < kSteps; ++i) {
        const double t = double(i) / (kSteps - 1);
        const QPoint p(area.left() + int(t * (area.width() - 1)),
                       area.top() + int((0.5 + 0.5 * std::sin(t * 12.0)) * (area.height() - 1)));
        send(QEvent::MouseMove, p, Qt::LeftButton);
        QApplication::processEvents(); // scheduled repaints happen here
    }
    send(QEvent::MouseButtonRelease, area.bottomRight(), Qt::NoButton);
}

void dragBenchmark(benchmark::State &state, QWidget *field)
{
    if (!field) {
        state.SkipWithError("no hue field");
        return;
    }
    const QRect area = field->contentsRect();
    for (auto _ : state)
        drag(field, area);
    state.SetItemsProcessed(state.iterations() * kSteps);
    state.SetLabel("items/s = repaints per second");
}

void BM_ZuiFrameColorHueDrag(benchmark::State &state)
{
    ZuiFrameColor editor(QColor(200, 60, 30));
    editor.show();
    dragBenchmark(state, editor.findChild<ZuiFrameColorRGB *>());
}
BENCHMARK(BM_ZuiFrameColorHueDrag)->Unit(benchmark::kMillisecond);

void BM_QColorDialogHueDrag(benchmark::State &state)
{
    QColorDialog dialog(QColor(200, 60, 30));
    dialog.setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::ShowAlphaChannel);
    dialog.show();
    // Qt's hue and saturation field is its private picker class.
    QWidget *field = nullptr;
    for (QWidget *child : dialog.findChildren<QWidget *>())
        if (QByteArray(child->metaObject()->className()).endsWith("QColorPicker"))
            field = child;
    dragBenchmark(state, field);
}
BENCHMARK(BM_QColorDialogHueDrag)->Unit(benchmark::kMillisecond);

void BM_ZuiSliderExpoScalerRepaint(benchmark::State &state)
{
    ZuiSliderExpoScaler slider;
    slider.setOrientation(Qt::Horizontal);
    slider.resize(400, 40);
    QList<float> values;
    for (int i = 0; i < 2000; ++i)
        values.append(std::exp(2.5f * std::sin(float(i) * 0.37f)));
    slider.SetHistogram(values);
    slider.show();
    // Painting into a picture runs the whole paint event (backdrop, groove,
    // handle) whether or not the platform shows the window.
    QImage target(slider.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        slider.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZuiSliderExpoScalerRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return VoxBench::runWithWidgets(argc, argv); }
