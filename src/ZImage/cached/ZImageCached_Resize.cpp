// Bilinear resizes of ZImageCached and the pixel combine operators.
#include "ZImage/cached/ZImageCached.h"

#include "ZTools/ZOmp.h"
#include "ZTools/ZTools.h"

#include <cmath>
#include <type_traits>

namespace {

// Per component type: Max is the value of full alpha and, for the integer types, the upper clamp;
// Addend turns the truncating conversion into rounding.
template <class T> struct Depth;
template <> struct Depth<uint8_t>
{
    static constexpr float Max = 255.0f;
    static constexpr float Addend = 0.5f;
};
template <> struct Depth<uint16_t>
{
    static constexpr float Max = 65535.0f;
    static constexpr float Addend = 0.5f;
};
template <> struct Depth<float>
{
    // Only scales alpha in resizeLine. storeResized returns floats before any clamp, so values
    // above 1 survive.
    static constexpr float Max = 1.0f;
    static constexpr float Addend = 0.0f;
};

// Store rule of ResizeBili: integer part of (v + 0.5) for integer types.
// Values outside 0 .. M (RGBA colours above their alpha, NaN) are clamped, as
// a plain conversion of them would be undefined.
template <class T> inline T storeResized(float v)
{
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        // 127.5 becomes 128.0 and is stored as 128; 254.7 becomes 255.2 and is caught by the upper
        // clamp.
        const float s = v + Depth<T>::Addend;
        // Written as a negation so that NaN, for which every comparison is false, also ends as 0.
        if (!(s > 0.0f))
            return 0;
        if (s >= Depth<T>::Max)
            return T(Depth<T>::Max);
        return T(s);
    }
}

// One destination line; the channel count is a template argument so that the
// channel loops unroll (the four channels of RGBA as one vector).
template <class T, int channels>
void resizeLine(const ZImageCached &src, ZImageCached &dst, int y, bool wrap, float offsetX, float offsetY, float sx,
                float sy)
{
    const int sw = src.width(), sh = src.height();
    ZImageCachedLineLock out(dst, y, ZImageCachedLineLock::Write);
    float v = (float(y) - offsetY) * sy;
    // Only columns wrap; positions above the first line stay on it.
    if (v < 0)
        v = 0;
    const int k = int(v);
    const float ty = v - float(k);
    // Past the bottom both indices become the last line, so ty no longer matters: the two rows
    // being mixed are equal.
    const int r0 = std::min(k, sh - 1);
    const int r1 = std::min(r0 + 1, sh - 1);
    // At the bottom edge r0 and r1 are the same line, which is then locked twice at once by this
    // thread.
    ZImageCachedLineLock line0(src, r0);
    ZImageCachedLineLock line1(src, r1);
    const T *p0 = line0.as<const T>();
    const T *p1 = line1.as<const T>();
    T *d = out.as<T>();
    const int dw = dst.width();
    for (int x = 0; x < dw; ++x) {
        float u = (float(x) - offsetX) * sx;
        // Wrapping joins the right edge to the left. With sw = 100, u = -0.25 becomes 99.75:
        // column 99 with weight 0.25 and, through c1 below, column 0 with weight 0.75.
        if (u < 0)
            u = wrap ? u + float(sw) : 0.0f;
        // u is normally non-negative by now, so the truncation is a floor and tx lies in 0 .. 1.
        const int j = int(u);
        const float tx = u - float(j);
        // Takes off one image width at most, which is why positions must stay below 2W.
        int c0 = j < sw ? j : (wrap ? j - sw : sw - 1);
        // Callers keep wrapped columns within [-W, 2W); never read outside.
        c0 = std::min(std::max(c0, 0), sw - 1);
        int c1 = c0 + 1;
        if (c1 >= sw)
            c1 = wrap ? c0 + 1 - sw : sw - 1;
        float value[4];
        for (int c = 0; c < channels; ++c) {
            // All channels, alpha included, are mixed with the same plain weights; colour is not
            // weighted by alpha here.
            const float top = (1 - tx) * float(p0[c0 * channels + c]) + tx * float(p0[c1 * channels + c]);
            const float bottom = (1 - tx) * float(p1[c0 * channels + c]) + tx * float(p1[c1 * channels + c]);
            value[c] = top * (1 - ty) + ty * bottom;
        }
        // Colours are treated as already multiplied by alpha: they are divided by the alpha
        // fraction and the pixel becomes opaque. Half-way between colour 120 with alpha 255 and an
        // all-zero pixel, the mix is 60 with alpha 127.5; a = 0.5 restores 120 and alpha is stored
        // as 255. With alpha 0 the mixed values are stored unchanged, avoiding a division by zero.
        if (channels == 4) {
            const float alpha = value[3];
            if (alpha != 0.0f) {
                const float a = alpha / Depth<T>::Max;
                value[0] /= a;
                value[1] /= a;
                value[2] /= a;
                value[3] = Depth<T>::Max;
            }
        }
        for (int c = 0; c < channels; ++c)
            d[x * channels + c] = storeResized<T>(value[c]);
    }
    line0.unlock();
    line1.unlock();
}

template <class T> void resizeAll(const ZImageCached &src, ZImageCached &dst, bool wrap, float offsetX, float offsetY)
{
    // The scales and the line function are the same for the whole image, so they are settled once;
    // the pointer is then called once per line, not per pixel.
    const int channels = src.channels();
    const float sx = float(src.width()) / float(dst.width());
    const float sy = float(src.height()) / float(dst.height());
    const int lines = dst.height();
    auto line = channels == 4 ? &resizeLine<T, 4> : (channels == 3 ? &resizeLine<T, 3> : &resizeLine<T, 1>);
    ZOmpExceptionTrap trap("ZImageCached::ResizeBili");
#pragma omp parallel for schedule(static) num_threads(KernelThreadCount())
    for (int y = 0; y < lines; ++y)
        trap.run([&] { line(src, dst, y, wrap, offsetX, offsetY, sx, sy); });
    // Passes on a failure held back inside the parallel region, which an exception must not leave.
    trap.rethrow();
}

// Store rule of the combine operators: below 0 gives 0, above M gives M,
// otherwise (double)s + 0.5 truncated.
template <class T> inline T storeCombined(float s)
{
    constexpr float M = Depth<T>::Max;
    // NaN fails this test and the next one, so it needs the third test before the conversion.
    if (s < 0.0f)
        return 0;
    if (s > M)
        return T(M);
    if (!(s >= 0.0f)) // NaN
        return 0;
    // The sum is made in double because a float sum can round up: the float just below 0.5 plus
    // 0.5f gives 1.0f, while in double it stays below 1 and is stored as 0. The largest input, M +
    // 0.5, still truncates to M.
    return T(double(s) + 0.5);
}

// Set and Add give it to the colours of an empty float pixel. The float Subtract stores 0 instead,
// the difference that leaves a value unchanged when added.
constexpr float EmptyLog = -11.5129f; // the logarithm of the 1e-5 floor of the float pipeline

} // namespace

void ZImageCached::ResizeBili(ZImageCached &destination, bool wrap, float offsetX, float offsetY) const
{
    // Images with an empty side are a silent no-op, so this test comes before the ones that throw
    // for missing lines.
    if (m_width < 1 || m_height < 1 || destination.m_width < 1 || destination.m_height < 1)
        return;
    // A freed image keeps its size but has no lines to lock.
    if (!m_blocks)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 1100));
    if (!destination.m_blocks)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 1101));
    // The destination is read with this image's pixel size: a different
    // format would be written past its lines.
    if (destination.m_bitsPerComponent != m_bitsPerComponent || destination.m_gflType != m_gflType)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 671));
    // The component type follows the depth, which the check above made equal for both images.
    // Other depths leave the destination unchanged.
    switch (m_bitsPerComponent) {
    case 8: resizeAll<uint8_t>(*this, destination, wrap, offsetX, offsetY); break;
    case 16: resizeAll<uint16_t>(*this, destination, wrap, offsetX, offsetY); break;
    case 32: resizeAll<float>(*this, destination, wrap, offsetX, offsetY); break;
    default: break;
    }
}

// ---- Combine operators ------------------------------------------------------

namespace {

// Set of the integer types: an empty value empties the pixel, else all four
// components are stored.
template <class T> inline void combineSetInteger(T *d, const float *v)
{
    // v holds three colours and alpha. Comparing with exactly 0 is enough for values from
    // resizeBiliOpLines, which leaves all four at 0 when the mixed alpha is not positive.
    if (v[3] == 0.0f) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    for (int c = 0; c < 4; ++c)
        d[c] = storeCombined<T>(v[c]);
}

// Subtract of the integer types around the bias (127 or 32767): an empty
// value or pixel becomes (bias, bias, bias, 0), else (bias - v) + d.
template <class T> inline void combineSubtractInteger(T *d, const float *v, int bias)
{
    // The bias stands for "no difference", so an empty pixel gets neutral colours and alpha 0.
    if (v[3] == 0.0f || d[3] == 0) {
        d[0] = d[1] = d[2] = T(bias);
        d[3] = 0;
        return;
    }
    // Alpha of d is kept. With bias 127, d = 100 and v = 90.4 the result is 136.6, stored as 137.
    // Differences d - v outside -127 .. 128 are clamped in 8 bits.
    for (int c = 0; c < 3; ++c)
        d[c] = storeCombined<T>((float(bias) - v[c]) + float(d[c]));
}

} // namespace

void ZImageCached::CombineSet(uint8_t *d, const float *v) { combineSetInteger(d, v); }

void ZImageCached::CombineSet(uint16_t *d, const float *v) { combineSetInteger(d, v); }

void ZImageCached::CombineSet(float *d, const float *v)
{
    // Float alpha counts as empty up to 0.001, not just at 0. The comparison is in double, where
    // 0.001f is slightly above 0.001 and therefore still counts as filled. Stored values are
    // neither rounded nor clamped.
    if (double(v[3]) > 0.001) {
        for (int c = 0; c < 4; ++c)
            d[c] = v[c];
    } else {
        d[0] = d[1] = d[2] = EmptyLog;
        d[3] = 0.0f;
    }
}

void ZImageCached::CombineAdd(uint8_t *d, const float *v)
{
    // Either side being empty empties the result; a pixel with alpha 0 is not filled by adding to
    // it.
    if (v[3] == 0.0f || d[3] == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    // Undoes CombineSubtract, whose bias is removed here: d = 137 and v = 90.4 give 10 + 90.4 =
    // 100.4, stored as 100. The round trip is exact only up to rounding and clamping. Alpha of d
    // stays.
    for (int c = 0; c < 3; ++c)
        d[c] = storeCombined<uint8_t>(float(int(d[c]) - 127) + v[c]);
}

void ZImageCached::CombineAdd(uint16_t *d, const float *v)
{
    if (v[3] == 0.0f || d[3] == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    // Same rule as for 8 bits with the bias 32767, which has to match the one used by the 16-bit
    // CombineSubtract.
    for (int c = 0; c < 3; ++c)
        d[c] = storeCombined<uint16_t>((v[c] - 32767.0f) + float(d[c]));
}

void ZImageCached::CombineAdd(float *d, const float *v)
{
    // Both alphas must be above the threshold; then only the colours change. There is no bias,
    // since floats can hold negative differences.
    if (double(v[3]) > 0.001 && double(d[3]) > 0.001) {
        for (int c = 0; c < 3; ++c)
            d[c] += v[c];
    } else {
        d[0] = d[1] = d[2] = EmptyLog;
        d[3] = 0.0f;
    }
}

// The bias passed here and the one taken off in CombineAdd belong together; changing one alone
// shifts every restored colour.
void ZImageCached::CombineSubtract(uint8_t *d, const float *v) { combineSubtractInteger(d, v, 127); }

void ZImageCached::CombineSubtract(uint16_t *d, const float *v) { combineSubtractInteger(d, v, 32767); }

void ZImageCached::CombineSubtract(float *d, const float *v)
{
    if (double(v[3]) > 0.001 && double(d[3]) > 0.001) {
        for (int c = 0; c < 3; ++c)
            d[c] -= v[c];
    } else {
        // Zero is the neutral difference of the float type, as the bias is for the integer types.
        d[0] = d[1] = d[2] = d[3] = 0.0f;
    }
}

template <class T> ZImageCached::PixelOp<T> ZImageCached::pixelOp(int index)
{
    // The operators are overloaded on the component type, so the cast to PixelOp<T> picks the
    // overload. An unknown index gives null, which callers must test before the kernel, as that
    // calls the operator unchecked.
    switch (index) {
    case 0: return static_cast<PixelOp<T>>(&ZImageCached::CombineSet);
    case 1: return static_cast<PixelOp<T>>(&ZImageCached::CombineAdd);
    case 2: return static_cast<PixelOp<T>>(&ZImageCached::CombineSubtract);
    default: return nullptr;
    }
}

template ZImageCached::PixelOp<uint8_t> ZImageCached::pixelOp<uint8_t>(int);
template ZImageCached::PixelOp<uint16_t> ZImageCached::pixelOp<uint16_t>(int);
template ZImageCached::PixelOp<float> ZImageCached::pixelOp<float>(int);

// ---- Alpha-weighted bilinear resize with a combine operator -----------------

void ZImageCached::ResizeBiliOp(ZImageCached *destination, int op, bool wrap, float offsetX, float offsetY) const
{
    // A null destination, an unknown operator and an unsupported depth are all ignored without an
    // error.
    if (!destination)
        return;
    switch (m_bitsPerComponent) {
    case 8:
        if (auto f = pixelOp<uint8_t>(op))
            ResizeBiliOp<uint8_t>(destination, f, wrap, offsetX, offsetY);
        break;
    case 16:
        if (auto f = pixelOp<uint16_t>(op))
            ResizeBiliOp<uint16_t>(destination, f, wrap, offsetX, offsetY);
        break;
    case 32:
        if (auto f = pixelOp<float>(op))
            ResizeBiliOp<float>(destination, f, wrap, offsetX, offsetY);
        break;
    default: break;
    }
}

namespace {

// The alpha-weighted bilinear kernel on lines of both images: `src` holds
// lines srcFirst .. of an image H lines high, destination line i is line
// dstFirst + i of the grid sampled at scale (sx, sy). S and D are the
// component types of the source and the destination (the same, or any
// source into float: the values are those of a float copy of the source).
template <class S, class D>
void resizeBiliOpLines(const ZImageCached &src, int srcFirst, int H, ZImageCached &dst, int dstFirst,
                       ZImageCached::PixelOp<D> op, bool wrap, float offsetX, float offsetY, float sx, float sy)
{
    const int W = src.width();
    const int dw = dst.width(), lines = dst.height();
    ZOmpExceptionTrap trap("ZImageCached::ResizeBiliOp");
#pragma omp parallel for schedule(static) num_threads(ZTools::ompThreadCount())
    for (int y = 0; y < lines; ++y) {
        trap.run([&] {
            float Y = sy * (float(dstFirst + y) - offsetY);
            if (Y < 0)
                Y = 0;
            int r0 = int(Y);
            const float fy = Y - float(r0);
            // Clamped to the height H of the full image, not of src. The caller must supply a
            // strip that contains both r0 and r1.
            r0 = std::min(r0, H - 1);
            const int r1 = std::min(r0 + 1, H - 1);
            // Add and Subtract read the old pixel, so the line is opened with Write and not with
            // Overwrite.
            ZImageCachedLineLock out(dst, y, ZImageCachedLineLock::Write);
            ZImageCachedLineLock line0(src, r0 - srcFirst);
            ZImageCachedLineLock line1(src, r1 - srcFirst);
            const S *s0 = line0.as<const S>();
            const S *s1 = line1.as<const S>();
            D *d = out.as<D>();
            for (int x = 0; x < dw; ++x) {
                float X = sx * (float(x) - offsetX);
                if (X < 0)
                    X = wrap ? X + float(W) : 0.0f;
                int x0 = int(X);
                const float fx = X - float(x0);
                int x1;
                if (x0 < W) {
                    // At the last column the right neighbour is column 0 with wrap, else the
                    // column itself.
                    x1 = x0 + 1 < W ? x0 + 1 : (wrap ? x0 + 1 - W : W - 1);
                } else if (wrap) {
                    // A position one width too far to the right: with W = 100, X = 100.5 becomes
                    // columns 0 and 1, each with weight 0.5.
                    x0 -= W;
                    x1 = x0 + 1 < W ? x0 + 1 : x0 + 1 - W;
                } else {
                    x0 = x1 = W - 1;
                }
                // Callers keep wrapped positions within [-W, 2W); never read outside.
                x0 = std::min(std::max(x0, 0), W - 1);
                x1 = std::min(std::max(x1, 0), W - 1);
                // In these names the first digit is the source line and the second the column; a
                // pixel has 4 components.
                const S *p00 = s0 + 4 * x0, *p01 = s0 + 4 * x1, *p10 = s1 + 4 * x0, *p11 = s1 + 4 * x1;
                const float a00 = float(p00[3]), a01 = float(p01[3]), a10 = float(p10[3]), a11 = float(p11[3]);
                // The mixed alpha is also the sum of the colour weights below, so dividing by it
                // normalises them.
                const float A = (1 - fy) * ((1 - fx) * a00 + fx * a01) + fy * ((1 - fx) * a10 + fx * a11);
                float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                if (A > 0) {
                    for (int c = 0; c < 3; ++c) {
                        // Transparent neighbours do not bleed into the colour. Half-way between an
                        // opaque 200 and a transparent 0 in 8 bits, A = 127.5 and sum = 0.5 * 255
                        // * 200 = 25500, so the colour stays 200. Unlike in resizeLine, alpha
                        // keeps its mixed value.
                        const float sum = (1 - fy) * ((1 - fx) * a00 * float(p00[c]) + fx * a01 * float(p01[c]))
                            + fy * ((1 - fx) * a10 * float(p10[c]) + fx * a11 * float(p11[c]));
                        value[c] = sum / A;
                    }
                    value[3] = A;
                }
                // Called for empty values too, because each operator has its own way of marking an
                // empty pixel.
                op(d + 4 * x, value);
            }
            line0.unlock();
            line1.unlock();
        });
    }
    trap.rethrow();
}

} // namespace

template <class T>
void ZImageCached::ResizeBiliOp(ZImageCached *destination, PixelOp<T> op, bool wrap, float offsetX, float offsetY) const
{
    if (!destination || !op || m_width < 1 || m_height < 1 || destination->m_height < 1)
        return;
    if (!m_blocks)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 1102));
    if (!destination->m_blocks && destination->m_width > 0)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 1103));
    // Both images are RGBA of this depth; anything else would be read and
    // written with the wrong pixel size.
    if (m_channels != 4 || destination->m_channels != 4 || destination->m_bitsPerComponent != m_bitsPerComponent
        || m_bitsPerComponent != sizeof(T) * 8)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 672));
    // The whole image is one strip here: both first lines are 0 and the grid height is the image's
    // own.
    const float sx = float(m_width) / float(destination->m_width);
    const float sy = float(m_height) / float(destination->m_height);
    resizeBiliOpLines<T, T>(*this, 0, m_height, *destination, 0, op, wrap, offsetX, offsetY, sx, sy);
}

void ZImageCached::ResizeBiliOpLines(ZImageCached *destination, int op, bool wrap, float offsetX, float offsetY,
                                     float scaleX, float scaleY, int sourceFirst, int sourceHeight,
                                     int destinationFirst) const
{
    // The scales are arguments because the height of a strip does not tell the height of the full
    // grid.
    if (!destination || m_width < 1 || m_height < 1 || destination->m_height < 1 || destination->m_width < 1)
        return;
    if (!m_blocks)
        throw ZException(QStringLiteral("Invalid Bitmap"), ZLOC("ZImage", 1102));
    if (!destination->m_blocks)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 1103));
    const int bits = m_bitsPerComponent, toBits = destination->m_bitsPerComponent;
    // RGBA both, into this depth or float; the lines read must be held here.
    if (m_channels != 4 || destination->m_channels != 4 || (toBits != bits && toBits != 32) || op < 0 || op > 2
        || sourceFirst < 0 || sourceHeight < sourceFirst + m_height)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImage", 672));
    const ZImageCached &s = *this;
    ZImageCached &d = *destination;
    if (toBits == 32) {
        // The range check on op above guarantees a non-null operator. Values are not rescaled for
        // a float destination: an 8-bit alpha of 255 arrives as 255.0, not 1.0.
        const PixelOp<float> f = pixelOp<float>(op);
        switch (bits) {
        case 8:
            resizeBiliOpLines<uint8_t, float>(s, sourceFirst, sourceHeight, d, destinationFirst, f, wrap, offsetX,
                                              offsetY, scaleX, scaleY);
            break;
        case 16:
            resizeBiliOpLines<uint16_t, float>(s, sourceFirst, sourceHeight, d, destinationFirst, f, wrap, offsetX,
                                               offsetY, scaleX, scaleY);
            break;
        case 32:
            resizeBiliOpLines<float, float>(s, sourceFirst, sourceHeight, d, destinationFirst, f, wrap, offsetX,
                                            offsetY, scaleX, scaleY);
            break;
        default: break;
        }
    } else if (bits == 8) {
        // Reached only with equal depths, as the check above allows a different destination depth
        // only when it is 32.
        resizeBiliOpLines<uint8_t, uint8_t>(s, sourceFirst, sourceHeight, d, destinationFirst, pixelOp<uint8_t>(op),
                                            wrap, offsetX, offsetY, scaleX, scaleY);
    } else if (bits == 16) {
        resizeBiliOpLines<uint16_t, uint16_t>(s, sourceFirst, sourceHeight, d, destinationFirst, pixelOp<uint16_t>(op),
                                              wrap, offsetX, offsetY, scaleX, scaleY);
    }
}

// Instantiated for the three depths that the dispatch by operator index handles.
template void ZImageCached::ResizeBiliOp<uint8_t>(ZImageCached *, PixelOp<uint8_t>, bool, float, float) const;
template void ZImageCached::ResizeBiliOp<uint16_t>(ZImageCached *, PixelOp<uint16_t>, bool, float, float) const;
template void ZImageCached::ResizeBiliOp<float>(ZImageCached *, PixelOp<float>, bool, float, float) const;
