// PSD / PSB writer of our own. Pictures (layers) are spooled channel by channel
// into a scratch file beside the output, because the layer records must come
// before the channel data and the pages arrive one by one. finish() writes
// the header, the image resources (metadata of a flat file), the layer records,
// the spooled channel data and the merged picture (the layers composed with
// "normal" blending, row by row), all uncompressed. A file whose canvas passes
// 30000 pixels per side or whose data may pass 2 GiB is written as PSB.
#include "ZGFL/ZGFL_SaveWriters.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace ZGFLWrite {

namespace {

// One picture held in the spool. Its channel planes lie back to back from spoolOffset, so channel
// c starts at spoolOffset + c * planeBytes(). addLayer() writes by this rule and finish() reads by
// it, so both must change together.
struct Layer
{
    int32_t x = 0, y = 0, width = 0, height = 0;
    int components = 0; // 1, 3 or 4
    std::string name;
    uint64_t spoolOffset = 0;
    // Widened to 64 bits before multiplying, as the product can pass 32 bits: 60000 x 60000 at 2
    // bytes is 7,200,000,000. bytesPerSample must be set before this is used.
    uint64_t planeBytes() const { return uint64_t(width) * uint64_t(height) * bytesPerSample; }
    int bytesPerSample = 1;
};

// Big-endian byte buffer that is flushed to the file in pieces.
class Out
{
public:
    // Writing starts at offset 0 and goes through pwrite, so the descriptor's own file position is
    // neither used nor moved. The descriptor stays the caller's, and destruction does not flush:
    // bytes still buffered are lost unless flush() is called.
    explicit Out(int fd) : m_fd(fd) {}
    void u8(uint8_t v) { m_buf.push_back(v); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    void u64(uint64_t v)
    {
        u32(uint32_t(v >> 32));
        u32(uint32_t(v));
    }
    // For the length fields that take 8 bytes in PSB and 4 in PSD. The narrow form drops the high
    // bits, so `psb` must be settled before the first length is written.
    void len(uint64_t v, bool psb) { psb ? u64(v) : u32(uint32_t(v)); }
    // Only this call flushes by itself, once more than 1 MiB is waiting; the integer writers just
    // grow the buffer. A failed flush is not reported here but kept in m_failed.
    void bytes(const void *p, size_t n)
    {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        m_buf.insert(m_buf.end(), b, b + n);
        if (m_buf.size() > (1u << 20))
            flush();
    }
    void text(const char *s) { bytes(s, std::strlen(s)); }
    // Continues after a short write from where it stopped. Failure is sticky: m_failed is never
    // reset, so one check of the last flush() also covers the flushes that bytes() made. The
    // buffer is emptied even on failure, which keeps memory bounded while the caller goes on.
    bool flush()
    {
        size_t done = 0;
        while (done < m_buf.size()) {
            const ssize_t w = ::pwrite(m_fd, m_buf.data() + done, m_buf.size() - done, off_t(m_pos));
            if (w <= 0) {
                m_failed = true;
                break;
            }
            done += size_t(w);
            m_pos += uint64_t(w);
        }
        m_buf.clear();
        return !m_failed;
    }
    // File offset of the next byte, counting what is still buffered, so it is the same just before
    // and just after a successful flush.
    uint64_t position() const { return m_pos + m_buf.size(); }
    bool failed() const { return m_failed; }

private:
    int m_fd;
    uint64_t m_pos = 0;
    bool m_failed = false;
    std::vector<uint8_t> m_buf;
};

// Reads exactly n bytes or fails; reaching the end of the file early counts as failure, so a
// truncated spool cannot pass as picture data.
bool readAt(int fd, void *p, size_t n, uint64_t offset)
{
    uint8_t *b = static_cast<uint8_t *>(p);
    while (n > 0) {
        const ssize_t r = ::pread(fd, b, n, off_t(offset));
        if (r <= 0)
            return false;
        b += r;
        n -= size_t(r);
        offset += uint64_t(r);
    }
    return true;
}

// Writes all n bytes at an absolute offset. Planes can therefore be filled in any order, which
// lets rows be written channel by channel without holding a whole plane.
bool writeAt(int fd, const void *p, size_t n, uint64_t offset)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, b, n, off_t(offset));
        if (w <= 0)
            return false;
        b += w;
        n -= size_t(w);
        offset += uint64_t(w);
    }
    return true;
}

// Writes 12 bytes of header, the data and a zero byte when the length is odd. The length field
// holds the unpadded size. resSize in finish() must count the same bytes, because the section's
// total is written before its blocks.
void resource(Out &o, uint16_t id, const uint8_t *data, uint32_t length)
{
    o.text("8BIM");
    o.u16(id);
    o.u16(0); // empty name, padded to even
    o.u32(length);
    o.bytes(data, length);
    if (length & 1)
        o.u8(0);
}

} // namespace

// Everything kept between open(), addLayer() and finish(). `file` is borrowed and must outlive the
// writer's use of it; the spool and the metadata copy are owned.
struct PsdWriter::State
{
    PartialFile *file = nullptr;
    std::unique_ptr<PartialFile> spool;
    std::vector<Layer> layers;
    int bytesPerSample = 0; // fixed by the first picture: 1 or 2
    int colourChannels = 0; // 1 (grey) or 3 (RGB), fixed by the first picture
    bool anyAlpha = false;
    GFL_BITMAP_METADATA *meta = nullptr;
    uint64_t spoolSize = 0;
    ~State() { gflFreeMetadata(meta); }
};

PsdWriter::PsdWriter() : m_state(new State) {}

// Deleting the state destroys the spool too. It is never committed, so its destructor removes the
// scratch file whether saving succeeded or not.
PsdWriter::~PsdWriter() { delete m_state; }

// Must come before addLayer(), which refuses pictures while there is no spool. The spool is named
// after the partial file, not the final one, and so lies in the same folder.
GFL_ERROR PsdWriter::open(PartialFile &file)
{
    m_state->file = &file;
    m_state->spool = std::make_unique<PartialFile>(file.path() + ".layers");
    return m_state->spool->create() ? GFL_NO_ERROR : GFL_ERROR_FILE_CREATE;
}

// Splits interleaved rows into big-endian planes in the spool, the sample order the finished file
// needs, so finish() can copy them unchanged. Nothing goes to the output file yet.
GFL_ERROR PsdWriter::addLayer(const GFL_BITMAP *b, const GFL_SAVE_PARAMS *params, const LineSource &lines)
{
    State &s = *m_state;
    const int n = writableComponents(b);
    if (!n || !s.spool)
        return GFL_ERROR_BAD_BITMAP;
    const int colour = n == 1 ? 1 : 3;
    if (s.layers.size() >= 32767)
        return GFL_ERROR_BAD_PARAMETERS; // the layer count is a 16-bit signed field
    // The first picture settles depth, colour model and metadata for the whole file. 8-bit input
    // stays 8-bit, while 16-bit and float input become 16-bit; later pictures are converted to
    // that depth whatever their own. RGB and RGBA may be mixed, since both have three colour
    // channels.
    if (s.layers.empty()) {
        s.bytesPerSample = b->BitsPerComponent == 8 ? 1 : 2;
        s.colourChannels = colour;
        if ((params->Flags & GFL_SAVE_ICC_PROFILE) && b->MetaData)
            s.meta = gflCopyMetadata(b->MetaData);
    } else if (colour != s.colourChannels) {
        return GFL_ERROR_BAD_BITMAP; // grey and colour layers cannot share a file
    }
    Layer layer;
    layer.x = b->XOffset;
    layer.y = b->YOffset;
    layer.width = b->Width;
    layer.height = b->Height;
    layer.components = n;
    layer.bytesPerSample = s.bytesPerSample;
    layer.name = b->Name ? b->Name : "";
    layer.spoolOffset = s.spoolSize;
    if (n == 2 || n == 4)
        s.anyAlpha = true;

    const int w = b->Width, bps = s.bytesPerSample;
    const uint64_t rowBytes = uint64_t(w) * bps;
    // Two bytes per sample are reserved even for 8-bit output, so the same buffer serves both
    // depths.
    std::vector<uint8_t> samples(size_t(w) * n * 2), planeRow(rowBytes);
    for (int32_t y = 0; y < b->Height; ++y) {
        const uint8_t *line = lines.line(y);
        if (!line)
            return GFL_ERROR_BAD_BITMAP;
        zipp::convertLine(line, b->BitsPerComponent, n, samples.data(), bps * 8, n, w);
        for (int c = 0; c < n; ++c) {
            if (bps == 1) {
                for (int x = 0; x < w; ++x)
                    planeRow[x] = samples[size_t(x) * n + c];
            } else {
                const uint16_t *v = reinterpret_cast<const uint16_t *>(samples.data());
                for (int x = 0; x < w; ++x) {
                    const uint16_t s16 = v[size_t(x) * n + c];
                    planeRow[2 * x] = uint8_t(s16 >> 8);
                    planeRow[2 * x + 1] = uint8_t(s16);
                }
            }
            // For a 100 x 50 RGB picture at 8 bits a plane is 5000 bytes and a row 100, so channel
            // 2, row 3 goes to spoolOffset + 10000 + 300.
            const uint64_t at = layer.spoolOffset + uint64_t(c) * layer.planeBytes() + uint64_t(y) * rowBytes;
            if (!writeAt(s.spool->fd(), planeRow.data(), rowBytes, at))
                return GFL_ERROR_FILE_WRITE;
        }
    }
    // Advanced only after every row is written. A picture that fails midway gets no Layer entry,
    // and the next one overwrites its bytes in the spool.
    s.spoolSize += layer.planeBytes() * uint64_t(n);
    s.layers.push_back(layer);
    return GFL_NO_ERROR;
}

// Writes strictly front to back through Out up to the merged picture, then by absolute offsets.
// All lengths are computed before the data they describe, so each size formula must match the
// writes below it. With `layered` false only the first picture is written, without offsets, so
// that mode expects exactly one.
GFL_ERROR PsdWriter::finish(bool layered)
{
    State &s = *m_state;
    if (s.layers.empty())
        return GFL_ERROR_BAD_PARAMETERS;
    const int bps = s.bytesPerSample;
    int64_t canvasW = 0, canvasH = 0;
    for (Layer &l : s.layers) {
        if (!layered)
            l.x = l.y = 0;
        // The canvas starts at 0,0 and grows right and down: a layer at x = 20 with width 100
        // needs 120 columns. Negative offsets do not move the origin. The sums are 64-bit so that
        // a large offset plus a width cannot overflow.
        canvasW = std::max<int64_t>(canvasW, int64_t(std::max(0, l.x)) + l.width);
        canvasH = std::max<int64_t>(canvasH, int64_t(std::max(0, l.y)) + l.height);
    }
    if (canvasW > 300000 || canvasH > 300000)
        return GFL_ERROR_BAD_PARAMETERS; // beyond what PSB can describe
    const int mergedChannels = s.colourChannels + (s.anyAlpha ? 1 : 0);
    const uint64_t mergedBytes = uint64_t(canvasW) * uint64_t(canvasH) * bps * mergedChannels;
    // The limit of 2000 MiB is 2,097,152,000 bytes, about 50 million below 2^31. That margin
    // leaves room for headers, records and metadata, which the sum does not count.
    const bool psb = canvasW > 30000 || canvasH > 30000 || (s.spoolSize + mergedBytes) > (uint64_t(2000) << 20);

    Out o(s.file->fd());
    o.text("8BPS");
    o.u16(psb ? 2 : 1);
    for (int i = 0; i < 6; ++i)
        o.u8(0);
    o.u16(uint16_t(mergedChannels));
    o.u32(uint32_t(canvasH));
    o.u32(uint32_t(canvasW));
    o.u16(uint16_t(bps * 8));
    o.u16(s.colourChannels == 1 ? 1 : 3); // grey or RGB
    o.u32(0);                             // no colour-mode data

    // Image resources: the metadata blocks.
    uint64_t resLength = 0;
    const GFL_BITMAP_METADATA *m = s.meta;
    // Size of one block as resource() writes it: 5 bytes of data take 12 + 5 + 1 = 18.
    auto resSize = [](uint32_t n) { return uint64_t(12) + n + (n & 1); };
    const std::string xmp = m && m->Xmp && m->XmpLength ? wrappedXmp(m->Xmp, m->XmpLength) : std::string();
    if (m) {
        if (m->Icc && m->IccLength)
            resLength += resSize(m->IccLength);
        if (!xmp.empty())
            resLength += resSize(uint32_t(xmp.size()));
        if (m->Iptc && m->IptcLength)
            resLength += resSize(m->IptcLength);
        if (m->Exif && m->ExifLength)
            resLength += resSize(m->ExifLength);
    }
    o.u32(uint32_t(resLength));
    if (m) {
        if (m->Icc && m->IccLength)
            resource(o, 1039, m->Icc, m->IccLength);
        if (!xmp.empty())
            resource(o, 1060, reinterpret_cast<const uint8_t *>(xmp.data()), uint32_t(xmp.size()));
        if (m->Iptc && m->IptcLength)
            resource(o, 1028, m->Iptc, m->IptcLength);
        if (m->Exif && m->ExifLength)
            resource(o, 1058, m->Exif, m->ExifLength);
    }

    std::vector<uint8_t> copy(1u << 20);
    if (!layered) {
        o.len(0, psb); // no layer and mask section
    } else {
        // Layer records.
        const int lenSize = psb ? 8 : 4;
        // Length byte, at most 255 bytes of name, then zeros up to a multiple of 4. "abc" takes 4
        // bytes, "abcd" takes 8. Used for both sizing and writing so that the two agree.
        auto nameField = [](const std::string &name) {
            std::string n = name.substr(0, 255);
            size_t total = 1 + n.size();
            total = (total + 3) & ~size_t(3);
            return std::make_pair(n, total);
        };
        uint64_t recordsLength = 0, channelsLength = 0;
        for (const Layer &l : s.layers) {
            const auto nf = nameField(l.name);
            // In order: rectangle, channel count, channel entries, blend signature and mode with
            // four single bytes, extra-data length, mask length, blending-range length, name. An
            // RGB layer named "abc" in a PSD takes 16 + 2 + 18 + 12 + 4 + 4 + 4 + 4 = 64 bytes.
            recordsLength += 16 + 2 + uint64_t(l.components) * (2 + lenSize) + 12 + 4 + 4 + 4 + nf.second;
            // Each channel's data is preceded by its own 2-byte compression code, which its length
            // entry includes as well.
            channelsLength += uint64_t(l.components) * (2 + l.planeBytes());
        }
        uint64_t infoLength = 2 + recordsLength + channelsLength;
        const bool pad = infoLength & 1;
        infoLength += pad ? 1 : 0;
        // The outer length covers the inner length field, the padded layer info and the 4-byte
        // global mask length that ends the section.
        o.len(lenSize + infoLength + 4, psb);
        o.len(infoLength, psb);
        const int count = int(s.layers.size());
        // A negative count tells readers that the extra channel of the merged picture is its
        // transparency. It must agree with mergedChannels, which also follows anyAlpha.
        o.u16(uint16_t(s.anyAlpha ? -count : count));
        for (const Layer &l : s.layers) {
            o.u32(uint32_t(l.y));
            o.u32(uint32_t(l.x));
            o.u32(uint32_t(l.y + l.height));
            o.u32(uint32_t(l.x + l.width));
            o.u16(uint16_t(l.components));
            for (int c = 0; c < l.components; ++c) {
                // Alpha is the last channel and gets id -1; colour channels are numbered from 0.
                // The data below follows this same order.
                const bool alpha = (l.components == 4 && c == 3) || (l.components == 2 && c == 1);
                o.u16(uint16_t(alpha ? -1 : c));
                o.len(2 + l.planeBytes(), psb);
            }
            o.text("8BIMnorm");
            o.u8(255); // opacity
            o.u8(0);   // clipping
            o.u8(0);   // flags: visible
            o.u8(0);
            const auto nf = nameField(l.name);
            o.u32(uint32_t(4 + 4 + nf.second));
            o.u32(0); // no layer mask
            o.u32(0); // no blending ranges
            o.u8(uint8_t(nf.first.size()));
            o.bytes(nf.first.data(), nf.first.size());
            for (size_t i = 1 + nf.first.size(); i < nf.second; ++i)
                o.u8(0);
        }
        // Channel data of all layers comes after all records, in the same layer and channel order,
        // copied in pieces of at most 1 MiB so that memory use does not depend on layer size.
        for (const Layer &l : s.layers) {
            for (int c = 0; c < l.components; ++c) {
                o.u16(0); // raw
                uint64_t left = l.planeBytes(), at = l.spoolOffset + uint64_t(c) * l.planeBytes();
                while (left > 0) {
                    const size_t chunk = size_t(std::min<uint64_t>(left, copy.size()));
                    if (!readAt(s.spool->fd(), copy.data(), chunk, at))
                        return GFL_ERROR_FILE_WRITE;
                    o.bytes(copy.data(), chunk);
                    at += chunk;
                    left -= chunk;
                }
            }
        }
        if (pad)
            o.u8(0);
        o.u32(0); // no global layer mask
    }

    // Merged picture: raw planes of the canvas.
    o.u16(0);
    // From here on the file is written by absolute offsets, so the buffered head must be flushed
    // first. This flush also reports any earlier write failure.
    const uint64_t mergedStart = o.position();
    if (!o.flush())
        return GFL_ERROR_FILE_WRITE;
    const int fd = s.file->fd();
    const uint64_t rowBytes = uint64_t(canvasW) * bps;
    const uint64_t planeBytes = rowBytes * uint64_t(canvasH);
    if (!layered) {
        // The single picture is the merged picture, already in plane order.
        const Layer &l = s.layers.front();
        // Offsets were zeroed and the canvas equals this picture, so its spooled planes are
        // already the merged planes and no blending is needed.
        const uint64_t total = uint64_t(l.components) * l.planeBytes();
        for (uint64_t done = 0; done < total;) {
            const size_t chunk = size_t(std::min<uint64_t>(total - done, copy.size()));
            if (!readAt(s.spool->fd(), copy.data(), chunk, l.spoolOffset + done)
                || !writeAt(fd, copy.data(), chunk, mergedStart + done))
                return GFL_ERROR_FILE_WRITE;
            done += chunk;
        }
        return GFL_NO_ERROR;
    }
    const int cc = s.colourChannels;
    std::vector<float> colour(size_t(canvasW) * cc), alpha(static_cast<size_t>(canvasW));
    std::vector<uint8_t> src(rowBytes), out(rowBytes);
    // Reads one spooled sample as 0 .. 1. 16-bit samples are assembled from their two big-endian
    // bytes, so the host's byte order does not matter.
    auto sample = [bps](const uint8_t *p, int64_t x) {
        return bps == 1 ? p[x] / 255.0f : float((p[2 * x] << 8) | p[2 * x + 1]) / 65535.0f;
    };
    std::vector<std::vector<uint8_t>> rows;
    // Composes one canvas row at a time, the first added layer at the bottom. Only the rows of the
    // layer at hand are in memory, whatever the height of the canvas.
    for (int64_t y = 0; y < canvasH; ++y) {
        std::fill(colour.begin(), colour.end(), 0.0f);
        std::fill(alpha.begin(), alpha.end(), 0.0f);
        for (const Layer &l : s.layers) {
            const int64_t ly = y - l.y;
            if (ly < 0 || ly >= l.height)
                continue;
            const uint64_t lrow = uint64_t(l.width) * bps;
            rows.resize(size_t(l.components));
            for (auto &r : rows)
                r.resize(lrow);
            for (int c = 0; c < l.components; ++c)
                if (!readAt(s.spool->fd(), rows[c].data(), lrow,
                            l.spoolOffset + uint64_t(c) * l.planeBytes() + uint64_t(ly) * lrow))
                    return GFL_ERROR_FILE_WRITE;
            const bool hasAlpha = l.components == 2 || l.components == 4;
            for (int64_t lx = 0; lx < l.width; ++lx) {
                const int64_t x = lx + l.x;
                if (x < 0 || x >= canvasW)
                    continue;
                const float a = hasAlpha ? sample(rows[l.components - 1].data(), lx) : 1.0f;
                const float da = alpha[x];
                // Colour is kept unpremultiplied, hence the division by the new alpha, with zero
                // alpha giving black instead of dividing by zero. White at alpha 0.5 over opaque
                // black gives oa = 0.5 + 1 * 0.5 = 1 and colour 0.5.
                const float oa = a + da * (1.0f - a);
                for (int c = 0; c < cc; ++c) {
                    const float sc = sample(rows[c].data(), lx);
                    float &dc = colour[size_t(x) * cc + c];
                    dc = oa > 0.0f ? (sc * a + dc * da * (1.0f - a)) / oa : 0.0f;
                }
                alpha[x] = oa;
            }
        }
        for (int c = 0; c < mergedChannels; ++c) {
            for (int64_t x = 0; x < canvasW; ++x) {
                // The colour channels come first, then the composed alpha when some layer had one.
                const float v = c < cc ? colour[size_t(x) * cc + c] : alpha[x];
                if (bps == 1) {
                    out[x] = uint8_t(std::min(255.0f, std::max(0.0f, v * 255.0f + 0.5f)));
                } else {
                    const uint16_t q = uint16_t(std::min(65535.0f, std::max(0.0f, v * 65535.0f + 0.5f)));
                    out[2 * x] = uint8_t(q >> 8);
                    out[2 * x + 1] = uint8_t(q);
                }
            }
            // Planes are stored whole, one after another, so each row is scattered. On a 4 x 2
            // canvas at 8 bits, channel 1, row 1 lands at mergedStart + 8 + 4.
            if (!writeAt(fd, out.data(), rowBytes, mergedStart + uint64_t(c) * planeBytes + uint64_t(y) * rowBytes))
                return GFL_ERROR_FILE_WRITE;
        }
    }
    return GFL_NO_ERROR;
}

} // namespace ZGFLWrite
