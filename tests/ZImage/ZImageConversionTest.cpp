/*
 * Checks ZImage's pixel conversions, rectangle copies, alpha blending and exchange with Qt images
 * by comparing component values exactly, without a tolerance. setPixel and getPixel carry values
 * in and out of an image as doubles, and convertOne uses them to push a single pixel through
 * ConvertTo. The expected side comes from depthRule, lumaRule and pixelRule, which repeat the
 * arithmetic down to the order of the float additions, so a change of rounding on either side
 * shows up as a mismatch. Literal results back these rules up, and a table of failing calls pins
 * the message and location of the checks.
 */
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"
#include "PyramidTestImages.h"

#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Source or destination of a conversion. The trace messages print it as type/bits, which tells a
// failing pair from the others.
struct Format
{
    uint16_t type;
    // Depth of one component, not of the whole pixel. 32 means float, with 1.0 as full scale.
    int bits;
};

// Three types at three depths; the nested loops over this table give the 9 x 9 = 81 pairs.
const Format k_formats[] = {{GFL_GREY, 8},  {GFL_RGB, 8},   {GFL_RGBA, 8}, {GFL_GREY, 16}, {GFL_RGB, 16},
                            {GFL_RGBA, 16}, {GFL_GREY, 32}, {GFL_RGB, 32}, {GFL_RGBA, 32}};

// Whatever is neither grey nor RGB counts as four channels, so a colour-mapped type must not be
// passed here.
int channels(uint16_t type) { return type == GFL_GREY ? 1 : type == GFL_RGB ? 3 : 4; }

// Component values as doubles, whatever the depth.
void setPixel(ZImage &img, int x, int y, const std::vector<double> &v)
{
    // The image sets the number of components, so v needs at least that many entries. Integer
    // depths drop the fraction, and the value must fit the component. At 32 bits the value is
    // rounded to single precision, so 0.7 is not read back as the double 0.7.
    uint8_t *p = img.PixelAddress(x, y);
    for (int c = 0; c < img.ComponentsPerPixel(); ++c) {
        if (img.BitsPerComponent() == 8)
            p[c] = uint8_t(v[c]);
        else if (img.BitsPerComponent() == 16)
            reinterpret_cast<uint16_t *>(p)[c] = uint16_t(v[c]);
        else
            reinterpret_cast<float *>(p)[c] = float(v[c]);
    }
}

// Widening to double is exact at all three depths, which is what lets the tests use EXPECT_EQ on
// the result.
std::vector<double> getPixel(const ZImage &img, int x, int y)
{
    std::vector<double> v;
    const uint8_t *p = img.PixelAddress(x, y);
    for (int c = 0; c < img.ComponentsPerPixel(); ++c) {
        if (img.BitsPerComponent() == 8)
            v.push_back(p[c]);
        else if (img.BitsPerComponent() == 16)
            v.push_back(reinterpret_cast<const uint16_t *>(p)[c]);
        else
            v.push_back(reinterpret_cast<const float *>(p)[c]);
    }
    return v;
}

// Full scale of a component: the value of white and of an opaque alpha at this depth.
double full(int bits) { return bits == 8 ? 255 : bits == 16 ? 65535 : 1.0; }

std::vector<double> convertOne(Format from, const std::vector<double> &value, Format to)
{
    ZImage src(1, 1, from.type, from.bits, true);
    setPixel(src, 0, 0, value);
    // Starts without a bitmap, so type, depth and size must all come from ConvertTo.
    ZImage dst;
    src.ConvertTo(dst, to.type, to.bits);
    // These checks do not stop the test. If the format is wrong, getPixel still reads by the
    // format dst really has, and the callers that index the result compare its size first or rely
    // on this report.
    EXPECT_EQ(dst.Type(), to.type);
    EXPECT_EQ(dst.BitsPerComponent(), to.bits);
    return getPixel(dst, 0, 0);
}

// Expected text of a failed check: message, one space, then the location built from the name and
// the number. It has to match the text from VoxTest::failureText character for character.
QString copyFailure(const char *message, int line)
{
    return QString::fromLatin1(message) + QLatin1Char(' ') + ZLOC("ZImage_Copy", line);
}

} // namespace

// Every one of the 81 pairs: white stays white (alpha full), black stays black
// with a full alpha where one is added, and the stride of a 3-pixel-wide
// destination is padded to 4 bytes.
TEST(ZImageConversion, FullMatrixWhiteAndBlack)
{
    for (const Format &from : k_formats) {
        for (const Format &to : k_formats) {
            SCOPED_TRACE(testing::Message() << from.type << "/" << from.bits << " -> " << to.type << "/" << to.bits);
            // A source alpha is full here too, so a four-channel result expects the same value in
            // all components.
            const std::vector<double> white(channels(from.type), full(from.bits));
            // Float luma of white is the sum of the single-precision weights.
            const double whiteOut = to.bits == 32 && to.type == GFL_GREY && from.type != GFL_GREY
                ? double((0.299f + 0.587f) + 0.114f)
                : full(to.bits);
            for (double v : convertOne(from, white, to))
                EXPECT_EQ(v, whiteOut) << "white";
            std::vector<double> black(channels(from.type), 0.0);
            // Colour 0 with full alpha: the alpha has to come through as full scale while the
            // colours stay 0.
            if (channels(from.type) == 4)
                black[3] = full(from.bits);
            const std::vector<double> out = convertOne(from, black, to);
            for (int c = 0; c < channels(to.type); ++c)
                EXPECT_EQ(out[c], c == 3 ? full(to.bits) : 0.0) << "black " << c;

            ZImage src(3, 2, from.type, from.bits, true), dst;
            src.ConvertTo(dst, to.type, to.bits);
            // Bytes per pixel. Three pixels of 8-bit RGB take 9 bytes and are padded to 12, 16-bit
            // grey takes 6 and is padded to 8; RGBA rows are multiples of 4 already.
            const int bpp = channels(to.type) * to.bits / 8;
            EXPECT_EQ(dst.BytesPerLine(), (3 * bpp + 3) / 4 * 4);
        }
    }
}

// The rules written out once more from their definitions, per value: the
// reference for the mid-value matrix below.
double depthRule(double v, int from, int to)
{
    // Equal depths pass the value through unclamped, so a float of 1.75 stays 1.75.
    if (from == to)
        return v;
    // 257 maps 255 exactly to 65535. The way to float multiplies by a single-precision reciprocal;
    // dividing in double could differ in the last bit and break the exact comparison.
    if (from == 8)
        return to == 16 ? v * 257 : double(float(v) * (1.0f / 255.0f));
    if (from == 16) {
        const unsigned u = unsigned(v);
        // Rounds u / 257 with integers. 127 gives 255 >> 8 = 0 and 128 gives 256 >> 8 = 1; at the
        // top, 65407 gives 65280 >> 8 = 255 while 65406 still gives 254.
        return to == 8 ? double((u - (u >> 8) + 128) >> 8) : double(float(v) * (1.0f / 65535.0f));
    }
    const float f = float(v);
    if (to == 8) {
        // Both ends are clamped before the conversion to int, which would be undefined for a value
        // out of int's range. NaN passes both tests, so it must not be given to this rule.
        if (f <= 0.0f)
            return 0;
        if (f >= 1.0f)
            return 255;
        const float t = 255.0f * f + 0.5f;
        const int n = int(t);
        // Rounds halves to even: if adding 0.5 lands exactly on an odd integer, the value was a
        // tie and goes down by one. 0.5 gives 127.5 + 0.5 = 128, even, and stays; 1/510 gives 0.5
        // + 0.5 = 1, odd, and becomes 0.
        return float(n) == t && (n & 1) ? n - 1 : n;
    }
    // Here the scaled value is clamped, not the input as in the 8-bit branch.
    const float g = f * 65535.0f;
    if (g <= 0.0f)
        return 0;
    if (g >= 65535.0f)
        return 65535;
    // The half is added in double so that the sum stays exact; in float, a value just below a half
    // could be rounded up to a whole number and look like a tie. 0.5 gives 32767.5 + 0.5 = 32768,
    // which is even and stays.
    const double t = double(g) + 0.5;
    const int n = int(t);
    return double(n) == t && (n & 1) ? n - 1 : n;
}

double lumaRule(double r, double g, double b, int bits)
{
    // Fixed point with 15 fraction bits; 16384 is the rounding half. The weights add up to 32769,
    // one more than 32768, yet white still gives 255: (255 * 32769 + 16384) >> 15 = 255. Pure red
    // gives 2514874 >> 15 = 76.
    if (bits == 8)
        return double((9798u * unsigned(r) + 19235u * unsigned(g) + 3736u * unsigned(b) + 16384u) >> 15);
    // The half is added to the red term before green and blue. Single-precision sums depend on
    // their order, so regrouping the terms can change the truncated result.
    if (bits == 16)
        return double(int((0.299f * float(r) + 0.5f) + 0.587f * float(g) + 0.114f * float(b)));
    // No rounding half and no clamp in float, and the order is (red + green) + blue. White
    // therefore gives the sum of the three weights, not necessarily 1.0.
    return double((0.299f * float(r) + 0.587f * float(g)) + 0.114f * float(b));
}

std::vector<double> pixelRule(Format from, const std::vector<double> &in, Format to)
{
    const int sc = channels(from.type), dc = channels(to.type);
    std::vector<double> out;
    // The luma is taken at the deeper of the two depths. Going deeper, the components are widened
    // first: 8-bit red gives 19595 in 16-bit grey, where widening the 8-bit luma 76 would give 76
    // * 257 = 19532. Otherwise the luma comes first and is then narrowed. A source alpha plays no
    // part in either case.
    if (dc == 1 && sc > 1) {
        if (to.bits > from.bits)
            return {lumaRule(depthRule(in[0], from.bits, to.bits), depthRule(in[1], from.bits, to.bits),
                             depthRule(in[2], from.bits, to.bits), to.bits)};
        return {depthRule(lumaRule(in[0], in[1], in[2], from.bits), from.bits, to.bits)};
    }
    // Grey is repeated into the three colours. From RGBA to RGB the alpha is dropped without
    // scaling the colours by it.
    for (int c = 0; c < std::min(dc, 3); ++c)
        out.push_back(depthRule(in[sc == 1 ? 0 : c], from.bits, to.bits));
    // A source alpha follows the same depth rule as a colour; a source without one gives an opaque
    // pixel.
    if (dc == 4)
        out.push_back(sc == 4 ? depthRule(in[3], from.bits, to.bits) : full(to.bits));
    return out;
}

// Every one of the 81 pairs with mid values that exercise the rounding of
// every rule (half-way floats, 16-bit values next to a rounding step).
TEST(ZImageConversion, FullMatrixMidValues)
{
    for (const Format &from : k_formats) {
        std::vector<double> in = from.bits == 8 ? std::vector<double>{10, 200, 77, 128}
            : from.bits == 16                   ? std::vector<double>{32768, 65407, 127, 32896}
                                                : std::vector<double>{0.5, 0.7, 1.0 / 510.0, 0.25};
        // Grey formats keep just the first value, RGB the first three.
        in.resize(channels(from.type));
        for (const Format &to : k_formats) {
            SCOPED_TRACE(testing::Message() << from.type << "/" << from.bits << " -> " << to.type << "/" << to.bits);
            const std::vector<double> out = convertOne(from, in, to);
            const std::vector<double> want = pixelRule(from, in, to);
            // Stops here on a different size, as the loop below indexes both vectors by the size
            // of out.
            ASSERT_EQ(out.size(), want.size());
            // The result was stored as a float at 32 bits, so the expected double is rounded to
            // float as well. Integers up to 65535 fit a float exactly and are not changed by it.
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(out[i], float(want[i])) << i;
        }
    }
}

// The exact values of the depth, luma and alpha rules.
TEST(ZImageConversion, ExactValues)
{
    // Written-out results that do not pass through pixelRule, so an error shared by the rules and
    // ZImage would still show. In the 16-bit RGBA case, 257 becomes (257 - 1 + 128) >> 8 = 1, and
    // the alpha of 0 leaves the colours as they are.
    struct Case
    {
        Format from;
        std::vector<double> in;
        Format to;
        std::vector<double> out;
    } cases[] = {
        {{GFL_GREY, 8}, {255}, {GFL_GREY, 16}, {65535}},
        {{GFL_GREY, 8}, {255}, {GFL_GREY, 32}, {1.0}},
        {{GFL_GREY, 16}, {128}, {GFL_GREY, 8}, {1}},
        {{GFL_GREY, 16}, {127}, {GFL_GREY, 8}, {0}},
        {{GFL_GREY, 16}, {32767}, {GFL_GREY, 8}, {128}},
        {{GFL_GREY, 16}, {32768}, {GFL_GREY, 8}, {128}},
        {{GFL_GREY, 32}, {0.5}, {GFL_GREY, 8}, {128}},
        {{GFL_GREY, 32}, {0.5}, {GFL_GREY, 16}, {32768}},
        {{GFL_GREY, 32}, {-0.25}, {GFL_GREY, 8}, {0}},
        {{GFL_GREY, 32}, {1.75}, {GFL_GREY, 16}, {65535}},
        {{GFL_GREY, 32}, {1.75}, {GFL_GREY, 32}, {1.75}},
        {{GFL_RGB, 8}, {255, 0, 0}, {GFL_GREY, 8}, {76}},
        {{GFL_RGB, 8}, {0, 255, 0}, {GFL_GREY, 8}, {150}},
        {{GFL_RGB, 8}, {0, 0, 255}, {GFL_GREY, 8}, {29}},
        {{GFL_RGB, 8}, {255, 255, 255}, {GFL_GREY, 8}, {255}},
        {{GFL_RGB, 16}, {65535, 65535, 65535}, {GFL_GREY, 16}, {65535}},
        // 8-bit RGB to 16-bit grey: luma of the x257 values, not x257 of the 8-bit luma.
        {{GFL_RGB, 8}, {255, 0, 0}, {GFL_GREY, 16}, {double(int((0.299f * 65535.0f + 0.5f) + 0.0f + 0.0f))}},
        {{GFL_RGBA, 8}, {10, 20, 30, 128}, {GFL_RGBA, 16}, {2570, 5140, 7710, 32896}},
        {{GFL_GREY, 8}, {7}, {GFL_RGBA, 16}, {1799, 1799, 1799, 65535}},
        {{GFL_GREY, 16},
         {7},
         {GFL_RGBA, 32},
         {7.0f * (1.0f / 65535.0f), 7.0f * (1.0f / 65535.0f), 7.0f * (1.0f / 65535.0f), 1.0}},
        {{GFL_RGBA, 16}, {65535, 0, 257, 0}, {GFL_RGB, 8}, {255, 0, 1}},
        {{GFL_RGB, 32}, {1, 1, 1}, {GFL_GREY, 32}, {(0.299f + 0.587f) + 0.114f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.type << "/" << c.from.bits << " -> " << c.to.type << "/"
                                        << c.to.bits);
        const std::vector<double> out = convertOne(c.from, c.in, c.to);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], float(c.out[i])) << i;
    }
    // The grey -> RGBA alpha is full whatever the destination held before.
    ZImage grey(1, 1, GFL_GREY, 8, true), rgba(1, 1, GFL_RGBA, 8, true);
    // The destination was created cleared, with alpha 0, so the 255 can come from the copy alone.
    grey.CopyTo(rgba, 0, 0);
    EXPECT_EQ(getPixel(rgba, 0, 0)[3], 255);
}

TEST(ZImageConversion, RectangleCopiesAndChecks)
{
    ZImage src(4, 3, GFL_RGB, 8, true), dst(5, 5, GFL_GREY, 8, true);
    setPixel(src, 1, 1, {255, 255, 255});
    // The 2 x 2 rectangle ends exactly in the last column and row of the 5 x 5 destination; one
    // step further would be refused.
    src.CopyRectTo(1, 1, 2, 2, dst, 3, 3);
    EXPECT_EQ(getPixel(dst, 3, 3)[0], 255);
    EXPECT_EQ(getPixel(dst, 4, 4)[0], 0);
    EXPECT_EQ(getPixel(dst, 2, 2)[0], 0); // outside the rectangle: untouched

    // A width of 0 returns without an exception, although the height is 3 and would not fit below
    // row 4.
    src.CopyRectTo(0, 0, 0, 3, dst, 4, 4); // empty rectangle: nothing to do

    // CopyTo clips: the last column is copied, one beyond fails.
    ZImage white(3, 3, GFL_GREY, 8);
    // Fills whole rows including their padding, hence BytesPerLine rather than the width.
    std::memset(white.Data(), 255, size_t(white.BytesPerLine()) * 3);
    ZImage target(4, 4, GFL_GREY, 8, true);
    // One of the three source columns fits at x = 3. CopyTo cuts off the other two, whereas
    // CopyRectTo throws for a rectangle that does not fit.
    white.CopyTo(target, 3, 0);
    EXPECT_EQ(getPixel(target, 3, 2)[0], 255);
    EXPECT_EQ(getPixel(target, 2, 0)[0], 0);
}

// Every check of the copies and conversions, in the order they are made, with
// its message and location.
TEST(ZImageConversion, FailuresAndTheirLocations)
{
    ZImage src(4, 3, GFL_RGB, 8, true), dst(5, 5, GFL_GREY, 8, true), none;
    // Formats the copies refuse: a colour-mapped type and a depth of 12 bits.
    ZImage mapped(2, 2, GFL_COLORS, 8), deep(2, 2, GFL_GREY, 12), rgba(2, 2, GFL_RGBA, 8, true);
    QImage indexed(2, 2, QImage::Format_Indexed8), premultiplied(2, 2, QImage::Format_ARGB32_Premultiplied);
    // The lambdas hold references to the images above, which must outlive the table. Many checks
    // share a message, so the number is what tells them apart: x out of range and y out of range
    // in CopyTo differ by 21 and 22 alone. Moving a check's location number means changing it here
    // too.
    const struct
    {
        const char *name;
        std::function<void()> call;
        const char *message;
        int line;
    } cases[] = {
        {"rect onto itself", [&] { src.CopyRectTo(0, 0, 1, 1, src, 2, 0); }, "Invalid Parameter", 51},
        {"rect from empty", [&] { none.CopyRectTo(0, 0, 1, 1, dst, 0, 0); }, "Invalid Bitmap", 52},
        {"rect from depth 12", [&] { deep.CopyRectTo(0, 0, 1, 1, dst, 0, 0); }, "Invalid Bitmap", 53},
        {"rect from colour map", [&] { mapped.CopyRectTo(0, 0, 1, 1, dst, 0, 0); }, "Invalid Bitmap", 54},
        {"rect into empty", [&] { src.CopyRectTo(0, 0, 1, 1, none, 0, 0); }, "Invalid Parameter", 56},
        {"rect into colour map", [&] { src.CopyRectTo(0, 0, 1, 1, mapped, 0, 0); }, "Invalid Parameter", 57},
        {"rect into depth 12", [&] { src.CopyRectTo(0, 0, 1, 1, deep, 0, 0); }, "Invalid Parameter", 58},
        {"rect dx = width", [&] { src.CopyRectTo(0, 0, 1, 1, dst, 5, 0); }, "Invalid Parameter", 60},
        {"rect dy < 0", [&] { src.CopyRectTo(0, 0, 1, 1, dst, 0, -1); }, "Invalid Parameter", 61},
        {"rect x + width beyond", [&] { src.CopyRectTo(2, 0, 3, 1, dst, 0, 0); }, "Invalid Parameter", 62},
        {"rect y = height", [&] { src.CopyRectTo(0, 3, 1, 1, dst, 0, 0); }, "Invalid Parameter", 63},
        // A rectangle that does not fit into the destination is refused, not written past its end.
        {"rect beyond destination", [&] { src.CopyRectTo(0, 0, 4, 3, dst, 3, 3); }, "Invalid Parameter", 64},
        {"copy from empty", [&] { none.CopyTo(dst, 0, 0); }, "Invalid Bitmap", 17},
        {"copy into empty", [&] { src.CopyTo(none, 0, 0); }, "Invalid Parameter", 18},
        {"copy from colour map", [&] { mapped.CopyTo(dst, 0, 0); }, "Invalid Parameter", 19},
        {"copy into colour map", [&] { src.CopyTo(mapped, 0, 0); }, "Invalid Parameter", 20},
        {"copy x = width", [&] { src.CopyTo(dst, 5, 0); }, "Invalid Parameter", 21},
        {"copy y < 0", [&] { src.CopyTo(dst, 0, -1); }, "Invalid Parameter", 22},
        {"convert empty", [&] { none.ConvertTo(dst, GFL_RGB, 8); }, "Invalid Bitmap", 37},
        {"convert colour map", [&] { mapped.ConvertTo(dst, GFL_RGB, 8); }, "Invalid Bitmap", 38},
        {"convert into itself", [&] { src.ConvertTo(src, GFL_RGB, 8); }, "Invalid Parameter", 39},
        {"channel of empty", [&] { none.ExtractChannel(dst, 8, 0); }, "Invalid Bitmap", 916},
        {"channel 4 of RGBA", [&] { rgba.ExtractChannel(dst, 8, 4); }, "Invalid Parameter", 917},
        {"alpha of RGB", [&] { src.ExtractAlpha(dst, 8); }, "Invalid Parameter", 917},
        {"blend from empty", [&] { none.BlendTo(dst, 0, 0); }, "Invalid Bitmap", 1518},
        {"blend into empty", [&] { rgba.BlendTo(none, 0, 0); }, "Invalid Parameter", 1519},
        {"blend from colour map", [&] { mapped.BlendTo(dst, 0, 0); }, "Invalid Parameter", 1520},
        {"blend into colour map", [&] { rgba.BlendTo(mapped, 0, 0); }, "Invalid Parameter", 1521},
        {"blend x < 0", [&] { rgba.BlendTo(dst, -1, 0); }, "Invalid Parameter", 1522},
        {"blend y = height", [&] { rgba.BlendTo(dst, 0, 5); }, "Invalid Parameter", 1523},
        {"blend into itself", [&] { rgba.BlendTo(rgba, 0, 0); }, "Invalid Parameter", 1524},
        {"indexed Qt image", [&] { ZImage from(indexed); }, "Invalid Parameter", 1646},
        {"premultiplied Qt image", [&] { ZImage from(premultiplied); }, "Invalid Parameter", 1646},
    };
    // A mismatch does not end the loop, so one run reports all the failing cases by name.
    for (const auto &c : cases)
        EXPECT_EQ(VoxTest::failureText(c.call), copyFailure(c.message, c.line)) << c.name;
}

TEST(ZImageConversion, ExtractChannelAndBlend)
{
    ZImage rgba(2, 1, GFL_RGBA, 8, true);
    setPixel(rgba, 0, 0, {200, 100, 50, 0});
    setPixel(rgba, 1, 0, {200, 100, 50, 255});
    ZImage alpha;
    // The 8-bit alpha is widened on extraction: 255 * 257 = 65535.
    rgba.ExtractAlpha(alpha, 16);
    EXPECT_EQ(alpha.Type(), GFL_GREY);
    EXPECT_EQ(getPixel(alpha, 1, 0)[0], 65535);

    ZImage dst(2, 1, GFL_RGB, 16, true);
    setPixel(dst, 0, 0, {1000, 2000, 3000});
    // The 8-bit source is brought to the destination's 16 bits as it is mixed, hence the factor
    // 257 in the opaque pixel.
    rgba.BlendTo(dst, 0, 0);
    EXPECT_EQ(getPixel(dst, 0, 0), (std::vector<double>{1000, 2000, 3000}));               // alpha 0: unchanged
    EXPECT_EQ(getPixel(dst, 1, 0), (std::vector<double>{200 * 257, 100 * 257, 50 * 257})); // alpha full: the source

    // Half alpha in float: exact mix, destination alpha untouched.
    ZImage half(1, 1, GFL_RGBA, 32, true), target(1, 1, GFL_RGBA, 32, true);
    setPixel(half, 0, 0, {1.0, 0.5, 0.0, 0.5});
    setPixel(target, 0, 0, {0.0, 0.5, 1.0, 0.25});
    // The mix is s * a + d * (1 - a): red 1 * 0.5 + 0 * 0.5, blue 0 * 0.5 + 1 * 0.5. The numbers
    // are all exact in binary, so no tolerance is needed.
    half.BlendTo(target, 0, 0);
    EXPECT_EQ(getPixel(target, 0, 0), (std::vector<double>{0.5, 0.5, 0.5, 0.25}));

    // A float source's alpha outside 0..1 (2, -1, NaN) onto integer lines: the
    // mix leaves the range and is clamped to it (no undefined conversion).
    ZImage wild(3, 1, GFL_RGBA, 32, true);
    setPixel(wild, 0, 0, {1.0, 0.0, 0.5, 2.0});
    setPixel(wild, 1, 0, {1.0, 0.0, 0.5, -1.0});
    setPixel(wild, 2, 0, {1.0, 0.0, 0.5, std::nan("")});
    ZImage bytes(3, 1, GFL_RGB, 8, true);
    for (int x = 0; x < 3; ++x)
        setPixel(bytes, x, 0, {100, 100, 100});
    wild.BlendTo(bytes, 0, 0);
    // The source is 255, 0 and 128 at 8 bits: red 510 - 100 = 410 is clamped to 255, green -100 to
    // 0, and blue is 256 - 100 = 156.
    EXPECT_EQ(getPixel(bytes, 0, 0), (std::vector<double>{255, 0, 156})); // 2 * s - d
    // Red -255 + 200 = -55 is clamped to 0, green is 0 + 200, and blue is -128 + 200 = 72.
    EXPECT_EQ(getPixel(bytes, 1, 0), (std::vector<double>{0, 200, 72}));  // -s + 2 * d
    EXPECT_EQ(getPixel(bytes, 2, 0), (std::vector<double>{0, 0, 0}));
}

TEST(ZImageConversion, QtImages)
{
    QImage rgb32(2, 1, QImage::Format_RGB32);
    rgb32.setPixel(0, 0, qRgb(10, 20, 30));
    rgb32.setPixel(1, 0, qRgb(255, 0, 128));
    ZImage img(rgb32);
    EXPECT_EQ(img.Type(), GFL_RGBA);
    // RGB32 carries no alpha, so the image gets an opaque one.
    EXPECT_EQ(getPixel(img, 0, 0), (std::vector<double>{10, 20, 30, 255}));

    ZImage f(2, 1, GFL_RGB, 32, true);
    setPixel(f, 0, 0, {0.5, 1.0, 0.0});
    QImage out;
    f.ToQImage(out);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    // 0.5 is rounded to 128 as in ConvertTo, and the missing alpha becomes 255.
    EXPECT_EQ(out.pixel(0, 0), qRgba(128, 255, 0, 255));

    // Pixmaps: the same colours; an opaque picture gives an opaque pixmap,
    // a picture with alpha keeps its transparency.
    for (const bool alpha : {false, true}) {
        ZImage src(2, 1, alpha ? GFL_RGBA : GFL_RGB, 8, true);
        setPixel(src, 0, 0, alpha ? std::vector<double>{10, 20, 30, 0} : std::vector<double>{10, 20, 30});
        setPixel(src, 1, 0, alpha ? std::vector<double>{200, 100, 50, 255} : std::vector<double>{200, 100, 50});
        // QPixmap needs a running QGuiApplication, so the test program has to create one.
        QPixmap pm;
        src.ToQPixmap(pm);
        ASSERT_EQ(pm.size(), QSize(2, 1));
        EXPECT_EQ(pm.hasAlphaChannel(), alpha);
        // A pixmap's inner format depends on the platform; a fixed format makes the pixels
        // comparable.
        const QImage back = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        // The colours of a fully transparent pixel do not survive, as premultiplying by alpha 0
        // makes them 0. The test therefore expects zeros, not 10, 20, 30.
        EXPECT_EQ(back.pixel(0, 0), alpha ? qRgba(0, 0, 0, 0) : qRgba(10, 20, 30, 255));
        EXPECT_EQ(back.pixel(1, 0), qRgba(200, 100, 50, 255));
    }

    EXPECT_THROW(ZImage(QImage(2, 2, QImage::Format_Indexed8)), ZException);
    EXPECT_THROW(ZImage(QImage(2, 2, QImage::Format_ARGB32_Premultiplied)), ZException);

    // ConvertTo into an image that wraps a Qt image's memory writes into it.
    QImage target(2, 1, QImage::Format_ARGB32);
    target.fill(0);
    // The image borrows the memory and row length of target, which must outlive it.
    ZImage lent(2, 1, GFL_RGBA, 8, false, target.bits(), int(target.bytesPerLine()));
    img.ConvertTo(lent, GFL_RGBA, 8);
    // The first byte is red: ZImage stores R, G, B, A in memory order, whatever format the QImage
    // claims.
    EXPECT_EQ(target.constBits()[0], 10);
    // The buffer already fits, so ConvertTo has to keep it. A newly allocated one would leave
    // target unwritten.
    EXPECT_EQ(lent.Data(), target.bits());
}
