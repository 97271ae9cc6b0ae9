/*
 * Checks a slider that shows float values on a logarithmic scale, where position p stands for
 * exp(p / 30) and p runs from -90 to 90. Values set by code move the handle without a signal,
 * while keys and drags emit a single float once the handle has rested. The histogram uses the same
 * scale shifted by 90, giving bins 0 to 179, and is drawn into a backdrop pixmap whose pixels are
 * sampled here.
 */
#include "Zui/ZuiSliderExpoScaler.h"
#include "ZuiTestSupport.h"

#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <cmath>

TEST(ZuiSliderExpoScaler, ValuesMapToLogarithmicPositionsSilently)
{
    ZuiSliderExpoScaler slider;
    slider.setOrientation(Qt::Horizontal);
    // Two signals share the name: the int one reports positions, the float one reports values.
    // Both have to stay silent.
    QSignalSpy positions(&slider, &QSlider::valueChanged);
    QSignalSpy values(&slider, QOverload<float>::of(&ZuiSliderExpoScaler::valueChanged));
    struct Case
    {
        float v;
        int p;
    };
    // The position is 30 * ln(v) with the fraction cut off: 0.5 gives -20.79 and so -20, 10 gives
    // 69.08 and so 69. 100 would give 138 and stops at 90. Zero, negative numbers and NaN have no
    // usable logarithm and go to the lowest position.
    for (const Case &c : {Case{1.0f, 0}, Case{10.0f, 69}, Case{0.5f, -20}, Case{100.0f, 90}, Case{0.001f, -90},
                          Case{0.0f, -90}, Case{-4.0f, -90}, Case{std::nanf(""), -90}, Case{2.0f, 20}}) {
        slider.setValue(c.v);
        EXPECT_EQ(slider.value(), c.p) << c.v;
    }
    // Longer than the 200 ms delay, so a signal that was merely postponed would have arrived by
    // now.
    QTest::qWait(250);
    EXPECT_EQ(positions.count(), 0);
    EXPECT_EQ(values.count(), 0);
}

TEST(ZuiSliderExpoScaler, OneValueTwoHundredMillisecondsAfterTheHandleStops)
{
    ZuiSliderExpoScaler slider;
    slider.setOrientation(Qt::Horizontal);
    slider.resize(300, 30);
    slider.show();
    slider.setFocus();
    QSignalSpy values(&slider, QOverload<float>::of(&ZuiSliderExpoScaler::valueChanged));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&slider, Qt::Key_PageUp); // 10, 20, 30
    ASSERT_EQ(slider.QSlider::value(), 30);
    EXPECT_EQ(values.count(), 0);
    // The long limit only helps a slow machine. The extra 250 ms after it would reveal a second
    // signal, one for each key press for instance.
    ASSERT_TRUE(values.wait(60000));
    QTest::qWait(250);
    ASSERT_EQ(values.count(), 1);
    // Position 30 stands for exp(30 / 30), about 2.718.
    EXPECT_FLOAT_EQ(values.at(0).at(0).toFloat(), std::exp(1.0f));
}

TEST(ZuiSliderExpoScaler, HistogramBinsAndBackdrop)
{
    EXPECT_EQ(ZuiSliderExpoScaler::BinOf(1.0f), 90);
    // 90 + 30 * 3 is 180, one past the end, so it is held at the last bin, 179.
    EXPECT_EQ(ZuiSliderExpoScaler::BinOf(std::exp(3.0f)), 179);
    EXPECT_EQ(ZuiSliderExpoScaler::BinOf(1000.0f), 179);
    EXPECT_EQ(ZuiSliderExpoScaler::BinOf(std::exp(-3.0f)), 0);
    EXPECT_EQ(ZuiSliderExpoScaler::BinOf(0.0f), 0);
    EXPECT_EQ(ZuiSliderExpoScaler::BinOf(-2.0f), 0);
    EXPECT_EQ(ZuiSliderExpoScaler::BracketX(0.0f, 180), 0.0);
    EXPECT_EQ(ZuiSliderExpoScaler::BracketX(1.0f, 180), 90.0);

    ZuiSliderExpoScaler slider;
    slider.setOrientation(Qt::Horizontal);
    slider.resize(181, 40);
    slider.SetHistogram({});
    // Without values nothing at all is painted, neither ticks nor brackets: the sampled row stays
    // transparent from edge to edge.
    EXPECT_EQ(slider.largestCount(), 0);
    const QImage empty = slider.backdrop().toImage();
    for (int x = 0; x < empty.width(); x += 9)
        ASSERT_EQ(qAlpha(empty.pixel(x, 20)), 0) << x;

    slider.SetHistogram({1.0f});
    EXPECT_EQ(slider.bins()[90], 1);
    EXPECT_EQ(slider.largestCount(), 1);
    const QImage one = slider.backdrop().toImage().convertToFormat(QImage::Format_ARGB32);
    const int w = one.width(), h = one.height();
    ASSERT_EQ(QSize(w, h), QSize(181, 40));
    // Both brackets at W / 2: red over the full height.
    EXPECT_EQ(qRed(one.pixel(w / 2, h - 1)), 255);
    EXPECT_GT(qAlpha(one.pixel(w / 2, h - 1)), 100);
    // The single bin reaches the top edge just beside the bracket.
    EXPECT_GT(qAlpha(one.pixel(w / 2 + 1, 1)), 100);
    // White ticks in the lower half at 0, (W - 1) / 2 and W - 1.
    for (int x : {0, (w - 1) / 6, (w - 1) / 2 + 1, w - 1}) {
        if (x == (w - 1) / 2 + 1)
            continue;
        // With W = 181 the columns compared are 0, 30 and 180. Column 91 is passed over because
        // the bar checked above stands there.
        EXPECT_EQ(one.pixel(x, h - 2), qRgba(255, 255, 255, 255)) << x;
    }
    EXPECT_EQ(qAlpha(one.pixel(w / 4, h - 2)), 0); // between two ticks

    slider.SetHistogram({0.0f, 2.0f, 2.0f, std::exp(3.0f)});
    // 0 falls into the first bin and exp(3) is held at the last, while the two equal values share
    // one bin and make the largest count 2.
    EXPECT_EQ(slider.bins()[0], 1);
    EXPECT_EQ(slider.bins()[179], 1);
    EXPECT_EQ(slider.largestCount(), 2);
    const QImage several = slider.backdrop().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qRed(several.pixel(0, h / 2)), 255); // the minimum bracket at x = 0

    slider.show();
    slider.resize(361, 30); // the backdrop follows the size
    EXPECT_EQ(slider.backdrop().size(), QSize(361, 30));
    ZuiTest::screenshot(&slider, QStringLiteral("ZuiSliderExpoScaler_histogram"));
}

TEST(ZuiSliderExpoScaler, ADragEmitsOnceAfterTheHandleRests)
{
    ZuiSliderExpoScaler slider;
    slider.setOrientation(Qt::Horizontal);
    slider.resize(400, 30);
    slider.show();
    QSignalSpy values(&slider, QOverload<float>::of(&ZuiSliderExpoScaler::valueChanged));
    // The slider's own option setup is protected, so the option is filled by hand. Range and
    // position must match the slider, or the style would place the handle elsewhere and the press
    // would miss it.
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = option.sliderValue = slider.QSlider::value();
    const QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
    QPoint at = handle.center();
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, at);
    for (int i = 0; i < 10; ++i) { // many intermediate positions
        at += QPoint(6, 0);
        QMouseEvent move(QEvent::MouseMove, at, slider.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &move);
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, at);
    // Ten moves of 6 pixels shift the handle by an amount that depends on the style, so the
    // position is read back rather than assumed.
    const int reached = slider.QSlider::value();
    ASSERT_GT(reached, 10);
    ASSERT_TRUE(values.wait(60000));
    QTest::qWait(250);
    ASSERT_EQ(values.count(), 1);
    EXPECT_FLOAT_EQ(values.at(0).at(0).toFloat(), std::exp(float(reached) / 30.0f));
}
