// Metadata reading over Exiv2 (see ZGFL_Metadata.h for the formats).
#include "ZGFL_Metadata.h"
#include "ZGFL_MetadataExiv.h"
#include "ZGFL.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

// The limit for a single EXIF value, not for the whole block: larger values are skipped and the
// rest of the list is still built.
constexpr long kMaxExifBytes = 64L * 1024 * 1024;
// A picture with more IPTC items than this gets no IPTC block at all, rather than a shortened one.
constexpr size_t kMaxIptcItems = 1000000;
constexpr size_t kMaxBlockBytes = 0x7FFFFFFF;

// Every block comes from the library's memory functions, so that blocks pass
// between this layer, the writers and the program either way.
void *blockAlloc(size_t size) { return gflMemoryAlloc(size); }

// The division catches a product that would wrap round to a small size and yield a block too short
// for `count` items; a count of 0 is tested first to avoid dividing by zero.
void *zeroAlloc(size_t count, size_t size)
{
    if (count != 0 && size > SIZE_MAX / count)
        return nullptr;
    void *p = gflMemoryAlloc(count * size);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}

void blockFree(void *p) { gflMemoryFree(p); }

// A zero-filled list block with room for `count` zero-filled items, both from
// the library's memory functions; null (nothing left allocated) on failure.
template <class Data, class Entry> Data *listBlock(size_t count)
{
    // NumberOfItems starts at 0 through the zero fill. The callers raise it as items are
    // completed, so the block can be freed at each stage.
    auto *data = static_cast<Data *>(zeroAlloc(1, sizeof(Data)));
    if (!data)
        return nullptr;
    data->ItemsList = static_cast<Entry *>(zeroAlloc(count, sizeof(Entry)));
    if (!data->ItemsList) {
        blockFree(data);
        return nullptr;
    }
    return data;
}

// Copies by length and adds the end mark itself; returns null when memory runs out, which the list
// builders test for each text.
char *dupString(const std::string &s)
{
    char *p = static_cast<char *>(blockAlloc(s.size() + 1));
    if (p) {
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = 0;
    }
    return p;
}

// Shortest decimal text of a double in the C locale, at most `digits` significant.
std::string numberText(double v, int digits = 10)
{
    // Infinity and not-a-number have no useful text in these lists and become "0".
    if (!std::isfinite(v))
        return "0";
    char buf[64];
    // Formats as printf's %g would in the C locale, without trailing zeros: 2.8 stays "2.8", and
    // 12000 with 4 digits turns into "1.2e+04". With the precisions used here (at most 10) the
    // text is far shorter than the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    std::string s(buf, r.ptr);
    // to_chars general keeps the shortest form already; drop a lone "-0".
    if (s == "-0")
        s = "0";
    return s;
}

// Removes trailing padding, then cuts at the first NUL left inside: "Canon" followed by two NULs
// gives "Canon", and "A", NUL, "B" gives "A".
std::string trimText(std::string s)
{
    while (!s.empty()
           && (s.back() == '\0' || s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.pop_back();
    size_t nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return s;
}

// Doubles hold both the unsigned and the signed 32-bit range exactly. A zero denominator gives 0
// instead of infinity, so callers that must tell the two apart look at `den` themselves.
struct Ratio
{
    double num = 0, den = 0;
    double value() const { return den != 0 ? num / den : 0.0; }
};

// Element `i` of a value as a fraction. An index past the end gives 0/0, whose value is 0, so
// dmsText can ask for three elements without checking.
Ratio ratioAt(const Exiv2::Exifdatum &d, long i)
{
    Ratio r;
    if (i >= d.count())
        return r;
    const Exiv2::Rational q = d.toRational(i);
    if (d.typeId() == Exiv2::unsignedRational) {
        // Exiv2 returns signed pairs even for unsigned values. Without the casts a numerator of
        // 4294967295 would come out as -1.
        r.num = static_cast<uint32_t>(q.first);
        r.den = static_cast<uint32_t>(q.second);
    } else if (d.typeId() == Exiv2::signedRational) {
        r.num = q.first;
        r.den = q.second;
    } else {
        r.num = d.toFloat(i);
        r.den = 1;
    }
    return r;
}

bool isRationalType(Exiv2::TypeId t) { return t == Exiv2::unsignedRational || t == Exiv2::signedRational; }

bool isIntegerType(Exiv2::TypeId t)
{
    return t == Exiv2::unsignedByte || t == Exiv2::unsignedShort || t == Exiv2::unsignedLong || t == Exiv2::signedByte
        || t == Exiv2::signedShort || t == Exiv2::signedLong || t == Exiv2::tiffIfd;
}

// Exposure time in seconds as "1/250", "2" or "0.3".
std::string exposureText(double seconds)
{
    // Written as a negated comparison so that not-a-number is caught along with zero and negative
    // times.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return "0";
    if (seconds < 1.0) {
        const double inv = 1.0 / seconds;
        const double r = std::round(inv);
        // A fraction is used when the inverse is within 0.1% of a whole number or the time is
        // below a quarter second: 0.004 gives "1/250", 0.5 gives "1/2" and 0.0167 gives "1/60".
        // For 0.3 the inverse is 3.33, so it stays "0.3".
        if (std::fabs(inv - r) < 1e-3 * inv || seconds < 0.25)
            return "1/" + numberText(r, 10);
    }
    return numberText(seconds, 4);
}

// The first word tells where the first stored row lies in the upright picture, the second where
// the first column lies; 6 is the usual portrait shot that needs a quarter turn.
const char *orientationWord(long n)
{
    switch (n) {
    case 1: return "Top-left";
    case 2: return "Top-right";
    case 3: return "Bottom-right";
    case 4: return "Bottom-left";
    case 5: return "Left-top";
    case 6: return "Right-top";
    case 7: return "Right-bottom";
    case 8: return "Left-bottom";
    default: return "Unknown";
    }
}

// 48° 51' 24.5" from three rationals (degrees, minutes, seconds).
std::string dmsText(const Exiv2::Exifdatum &d)
{
    const double deg = ratioAt(d, 0).value();
    const double min = ratioAt(d, 1).value();
    const double sec = ratioAt(d, 2).value();
    double D = deg, M = min, S = sec;
    // Whole degrees and minutes pass through as stored. Otherwise the parts are summed and split
    // again: 48.5, 0, 0 becomes 48, 30, 0.
    if (deg != std::floor(deg) || min != std::floor(min)) {
        // Fractional degrees or minutes: fold everything into whole degrees,
        // whole minutes and decimal seconds so the text keeps one form.
        const double total = std::fabs(deg) + min / 60.0 + sec / 3600.0;
        D = std::floor(total);
        const double minutes = (total - D) * 60.0;
        M = std::floor(minutes);
        S = std::round((minutes - M) * 60.0 * 1e6) / 1e6; // drop binary noise
        // The rounding above can lift the seconds to exactly 60. The carry goes on to minutes and
        // then degrees, so 12 degrees 29 minutes 59.9999999 seconds shows as 30' 0" and not as 29'
        // 60".
        if (S >= 60.0) {
            S -= 60.0;
            M += 1.0;
        }
        if (M >= 60.0) {
            M -= 60.0;
            D += 1.0;
        }
    }
    // The sign is dropped because the direction has a tag of its own, the N, S, E or W letter. The
    // two escaped bytes are the degree sign in UTF-8.
    return numberText(std::fabs(D), 10) + "\xC2\xB0 " + numberText(M, 10) + "' " + numberText(S, 10) + "\"";
}

// The value's bytes as stored. Exiv2's own toString() goes through a string
// stream, whose locale handling serialises threads; the lists avoid it.
std::string rawBytes(const Exiv2::Exifdatum &d)
{
    // The byte order passed to copy makes no difference for the texts and single bytes this is
    // used on.
    const long size = d.size();
    if (size <= 0)
        return std::string();
    std::string s(static_cast<size_t>(size), '\0');
    d.copy(reinterpret_cast<Exiv2::byte *>(&s[0]), Exiv2::littleEndian);
    return s;
}

// Generic value text: numbers joined by blanks, rationals as decimals.
std::string genericText(const Exiv2::Exifdatum &d)
{
    // The order of tests matters: text first, then numbers, then Exiv2's comment type, and what is
    // left is printed byte by byte. More than 64 elements are only counted, as in "(200 values)",
    // to keep the list readable.
    const Exiv2::TypeId t = d.typeId();
    if (t == Exiv2::asciiString)
        return trimText(rawBytes(d));
    const long n = d.count();
    if (isRationalType(t) || isIntegerType(t) || t == Exiv2::tiffFloat || t == Exiv2::tiffDouble) {
        if (n > 64)
            return "(" + std::to_string(n) + " values)";
        std::string s;
        for (long i = 0; i < n; ++i) {
            if (i)
                s += ' ';
            if (isRationalType(t))
                s += numberText(ratioAt(d, i).value());
            else if (isIntegerType(t))
                s += std::to_string(d.toLong(i));
            else
                s += numberText(d.toFloat(i));
        }
        return s;
    }
    if (t == Exiv2::comment)
        return trimText(d.toString());
    if (n > 64)
        return "(" + std::to_string(n) + " bytes)";
    // Bytes of undefined type as decimal numbers, as Exiv2 prints them.
    const std::string bytes = rawBytes(d);
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

// GPS tags have their own small numbers that mean something else in the other directories, so they
// are handled first and never reach the second switch. A known tag with an unexpected type or
// count falls back to genericText instead of failing.
std::string valueText(const Exiv2::Exifdatum &d, uint32_t flag)
{
    const uint16_t tag = d.tag();
    if (flag == GFL_EXIF_GPS_IFD) {
        switch (tag) {
        case 1:
        case 3: {
            const std::string v = trimText(rawBytes(d));
            if (v == "N")
                return "North";
            if (v == "S")
                return "South";
            if (v == "E")
                return "East";
            if (v == "W")
                return "West";
            return v;
        }
        // Latitude and longitude of the camera (2, 4) and of the destination (20, 22) share the
        // three-rational form; fewer than three values go to genericText.
        case 2:
        case 4:
        case 20:
        case 22:
            if (isRationalType(d.typeId()) && d.count() >= 3)
                return dmsText(d);
            break;
        // Image direction and destination bearing are plain angles, shown as one decimal number.
        case 17:
        case 24:
            if (isRationalType(d.typeId()) && d.count() >= 1)
                return numberText(ratioAt(d, 0).value());
            break;
        default: break;
        }
        return genericText(d);
    }
    switch (tag) {
    case 0x0112: // Orientation
        if (d.count() >= 1 && isIntegerType(d.typeId())) {
            const long n = d.toLong(0);
            return std::string(orientationWord(n)) + " (" + std::to_string(n) + ")";
        }
        break;
    case 0x829a: // ExposureTime
        if (d.count() >= 1)
            return exposureText(ratioAt(d, 0).value());
        break;
    case 0x9201: // ShutterSpeedValue, APEX: seconds = 2^-Tv
        if (d.count() >= 1) {
            const Ratio r = ratioAt(d, 0);
            // Tested apart from the value, since a zero denominator reads as 0 and 2^0 would pass
            // for a real exposure of one second.
            if (r.den == 0)
                return "0";
            const double tv = r.value();
            if (tv < -30 || tv > 30)
                return "0";
            // A stored value of 8 gives 2^-8 = 0.00390625 seconds and so "1/256". The bounds of 30
            // either way shut out damaged values.
            return exposureText(std::pow(2.0, -tv));
        }
        break;
    case 0x829d: // FNumber
    case 0x9202: // ApertureValue
        if (d.count() >= 1)
            return numberText(ratioAt(d, 0).value(), 6);
        break;
    case 0x920a: // FocalLength
        if (d.count() >= 1)
            return numberText(ratioAt(d, 0).value(), 6) + " mm";
        break;
    case 0xa405: // FocalLengthIn35mmFilm
        if (d.count() >= 1)
            return std::to_string(d.toLong(0)) + " mm";
        break;
    case 0xa210: // FocalPlaneResolutionUnit
        if (d.count() >= 1) {
            switch (d.toLong(0)) {
            case 2: return "Inch";
            case 3: return "cm";
            case 4: return "mm";
            case 5: return "um";
            default: return "None";
            }
        }
        break;
    case 0x9286: { // UserComment: drop the 8-byte character-code header
        if (d.typeId() == Exiv2::undefined || d.typeId() == Exiv2::comment) {
            std::vector<Exiv2::byte> buf(static_cast<size_t>(d.size()));
            if (!buf.empty())
                d.copy(buf.data(), Exiv2::littleEndian);
            std::string s(buf.begin(), buf.end());
            // A value shorter than the header is kept whole rather than dropped.
            if (s.size() >= 8)
                s = s.substr(8);
            return trimText(s);
        }
        break;
    }
    default: break;
    }
    return genericText(d);
}

// Directory code of an Exiv2 group; 0 for groups the lists leave out.
uint32_t groupFlag(const std::string &group)
{
    if (group == "Image")
        return GFL_EXIF_MAIN_IFD;
    if (group == "Photo")
        return GFL_EXIF_EXIF_IFD;
    if (group == "Iop")
        return GFL_EXIF_INTEROP_IFD;
    if (group == "Thumbnail")
        return GFL_EXIF_IFD_THUMBNAIL;
    if (group == "GPSInfo")
        return GFL_EXIF_GPS_IFD;
    // Tested after the standard groups. The groups of all camera makers share one code, so the
    // callers can leave them out with one comparison.
    if (Exiv2::ExifTags::isMakerGroup(group))
        return GFL_EXIF_MAKERNOTE_IFD;
    return 0;
}

// Offsets of the sub-directories: facts of the file's layout, not of the picture.
bool isDirectoryPointer(uint16_t tag) { return tag == 0x8769 || tag == 0x8825 || tag == 0xa005; }

// A null result covers both a tag the picture lacks and a key name Exiv2 does not know, for which
// ExifKey throws. The pointer leads into `exif` and lives no longer than that entry.
const Exiv2::Exifdatum *findKey(const Exiv2::ExifData &exif, const char *key)
{
    try {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it != exif.end())
            return &*it;
    } catch (const Exiv2::AnyError &) {
    }
    return nullptr;
}

// Rounding hides the noise of the power-of-two encoding: 2.8284 becomes "2.8".
std::string lensNumber(double v)
{
    // Lens keys use one decimal at most: 4.5, 18, 3.5.
    return numberText(std::round(v * 10.0) / 10.0, 6);
}

} // namespace

namespace ZGFLExiv {

// Builds a text key for the lens from maker-note tags, trying Nikon first and Canon second. The
// result is empty when neither gives all the numbers needed, and textList then adds no LensID
// entry.
std::string lensIdText(const Exiv2::ExifData &exif)
{
    // Nikon: "minF maxF id minA maxA".
    const Exiv2::Exifdatum *id = nullptr;
    // The lens-data groups are tried from the highest number down, and the first that holds an ID
    // is used.
    for (const char *k : {"Exif.NikonLd4.LensIDNumber", "Exif.NikonLd3.LensIDNumber", "Exif.NikonLd2.LensIDNumber",
                          "Exif.NikonLd1.LensIDNumber"}) {
        if ((id = findKey(exif, k)))
            break;
    }
    if (id && id->count() >= 1) {
        const Exiv2::Exifdatum *lens = findKey(exif, "Exif.Nikon3.Lens");
        double f[4] = {0, 0, 0, 0};
        bool have = false;
        // Preferred because it gives the real figures: four rationals for shortest and longest
        // focal length and the widest aperture at each. An ID of 127 with 18, 70, 3.5 and 4.5
        // becomes "18 70 127 3.5 4.5".
        if (lens && lens->count() >= 4 && isRationalType(lens->typeId())) {
            for (int i = 0; i < 4; ++i)
                f[i] = ratioAt(*lens, i).value();
            have = true;
        } else {
            // Encoded lens-data bytes: focal 5·2^(b/24) mm, aperture 2^(b/24).
            const std::string grp = id->groupName();
            // The other fields are read from the same group that gave the ID, so that numbers of
            // two groups are not mixed.
            const std::string base = "Exif." + grp + ".";
            const char *names[4] = {"MinFocalLength", "MaxFocalLength", "MaxApertureAtMinFocal",
                                    "MaxApertureAtMaxFocal"};
            have = true;
            for (int i = 0; i < 4; ++i) {
                const Exiv2::Exifdatum *b = findKey(exif, (base + names[i]).c_str());
                if (!b || b->count() < 1) {
                    // One missing field discards the whole Nikon key, since a zero in its place
                    // would name a different lens.
                    have = false;
                    break;
                }
                const double raw = static_cast<double>(b->toLong(0));
                // A byte of 24 stands for 5 x 2 = 10 mm as a focal length, or for f/2 as an
                // aperture.
                f[i] = i < 2 ? 5.0 * std::pow(2.0, raw / 24.0) : std::pow(2.0, raw / 24.0);
            }
        }
        if (have)
            return lensNumber(f[0]) + " " + lensNumber(f[1]) + " " + std::to_string(id->toLong(0)) + " "
                + lensNumber(f[2]) + " " + lensNumber(f[3]);
    }
    // Canon: "minF maxF lensType" from the camera settings.
    const Exiv2::Exifdatum *type = findKey(exif, "Exif.CanonCs.LensType");
    const Exiv2::Exifdatum *lens = findKey(exif, "Exif.CanonCs.Lens");
    if (type && lens && type->count() >= 1 && lens->count() >= 2) {
        // The third number is the count of units per millimetre; missing, zero or negative, it
        // counts as 1 so the divisions below stay valid.
        double units = lens->count() >= 3 ? static_cast<double>(lens->toLong(2)) : 1.0;
        if (units <= 0)
            units = 1.0;
        // Canon stores the longest focal length first, but the key starts with the shortest: 700,
        // 240 and 10 units give "24 70" before the lens type.
        const double maxF = lens->toLong(0) / units;
        const double minF = lens->toLong(1) / units;
        return lensNumber(minF) + " " + lensNumber(maxF) + " " + std::to_string(type->toLong(0));
    }
    return std::string();
}

// Exiv2's XMP toolkit must be initialised once before threads share it. call_once also makes a
// second thread wait until the first has finished, so every path into Exiv2 here calls this first.
void initExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// One opened picture per thread: the reader asks for several blocks of the
// same file in a row, and each would otherwise parse the file again.
struct CachedImage
{
    std::string path;
    int64_t size = -1;
    int64_t mtimeNs = 0;
    Exiv2::Image *image = nullptr;
    // The cache owns its picture; the last one opened by a thread is freed when that thread ends.
    ~CachedImage() { delete image; }
};

// The picture belongs to this thread's cache. The pointer is valid only until the next openImage
// on the same thread that meets another or a changed file, and the caller must neither delete it
// nor pass it to another thread.
Exiv2::Image *openImage(const char *path)
{
    if (!path || !*path)
        return nullptr;
    initExiv2();
    struct stat st;
    // Only regular files go on: opening a pipe, for example, could block the reading thread.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    thread_local CachedImage cache;
    // Path, size and modification time must all match, so a file rewritten in between is parsed
    // afresh; nanoseconds catch two writes within one second.
    if (cache.image && cache.path == path && cache.size == st.st_size && cache.mtimeNs == mtimeNs)
        return cache.image;
    // The old picture goes before the new one is read. If the read fails the cache is simply
    // empty, and failures are not remembered: the next call tries again.
    delete cache.image;
    cache.image = nullptr;
    cache.path.clear();
    try {
        // A plain file reader, never the URL-aware opener: a path is a path.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path));
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(io);
        if (!img.get())
            return nullptr;
        img->readMetadata();
        // The cache takes over only once the metadata has been read; if readMetadata throws, `img`
        // still owns the picture and frees it.
        cache.image = img.release();
        cache.path = path;
        cache.size = st.st_size;
        cache.mtimeNs = mtimeNs;
        return cache.image;
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return nullptr;
}

// The cast is needed because Exiv2 offers this accessor only on a non-const image; the list is
// built from a const reference and changes nothing.
GFL_EXIF_DATA *textList(const Exiv2::Image &image) { return textList(const_cast<Exiv2::Image &>(image).exifData()); }

// Collects the texts in a vector first and copies them into a library block afterwards, so an
// Exiv2 exception cannot leak a half-built block. Entries gathered before an exception are still
// returned.
GFL_EXIF_DATA *textList(const Exiv2::ExifData &exif)
{
    if (exif.empty())
        return nullptr;
    struct Item
    {
        uint32_t flag, tag;
        std::string name, value;
    };
    std::vector<Item> items;
    try {
        for (const Exiv2::Exifdatum &d : exif) {
            const uint32_t flag = groupFlag(d.groupName());
            // Thumbnail and maker-note tags stay out of the text list; the
            // maker note contributes the LensID entry below.
            if (flag == 0 || flag == GFL_EXIF_IFD_THUMBNAIL || flag == GFL_EXIF_MAKERNOTE_IFD
                || isDirectoryPointer(d.tag()))
                continue;
            if (d.size() > kMaxExifBytes)
                continue;
            items.push_back({flag, d.tag(), d.tagName(), valueText(d, flag)});
        }
        const std::string lens = lensIdText(exif);
        if (!lens.empty())
            items.push_back({GFL_EXIF_MAKERNOTE_IFD, 0, "LensID", lens});
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    if (items.empty())
        return nullptr;
    auto *data = listBlock<GFL_EXIF_DATA, GFL_EXIF_ENTRY>(items.size());
    if (!data)
        return nullptr;
    for (const Item &it : items) {
        // Writes to the first unused slot. As the count rises only after both texts are copied, an
        // item that ran out of memory is overwritten by the next one and leaves no gap.
        GFL_EXIF_ENTRY &e = data->ItemsList[data->NumberOfItems];
        e.Flag = it.flag;
        e.Tag = it.tag;
        e.Name = dupString(it.name);
        e.Value = dupString(it.value);
        if (!e.Name || !e.Value) {
            blockFree(e.Name);
            blockFree(e.Value);
            e.Name = e.Value = nullptr;
            continue;
        }
        ++data->NumberOfItems;
    }
    return data;
}

// Appends one raw entry with a copy of `bytes`; false when memory runs out.
static bool appendRaw(GFL_EXIF_ENTRYEX **&tail, uint16_t tag, uint16_t format, int32_t ifd, int32_t count,
                      const void *bytes, size_t length)
{
    // `tail` holds the address of the link to fill next, so appending needs no walk and keeps the
    // order. The entry is linked last: a failure frees it and leaves the list as it was.
    auto *e = static_cast<GFL_EXIF_ENTRYEX *>(zeroAlloc(1, sizeof(GFL_EXIF_ENTRYEX)));
    if (!e)
        return false;
    e->Tag = tag;
    e->Format = format;
    e->Ifd = ifd;
    e->NumberOfComponents = count;
    if (length > 0) {
        e->Data = static_cast<char *>(blockAlloc(length));
        if (!e->Data) {
            blockFree(e);
            return false;
        }
        std::memcpy(e->Data, bytes, length);
        e->DataLength = static_cast<int32_t>(length);
        // Values of up to 4 bytes are also kept inline, as TIFF does, in the byte order they have
        // in `bytes`; a shorter value leaves the remaining bytes zero.
        if (length <= 4)
            std::memcpy(&e->Value, bytes, length);
    }
    *tail = e;
    tail = &e->Next;
    return true;
}

GFL_EXIF_DATAEX *rawList(const Exiv2::Image &image)
{
    Exiv2::Image &img = const_cast<Exiv2::Image &>(image);
    return rawList(img.exifData(), img.byteOrder());
}

// The binary counterpart of textList: values stay in the file's byte order, and UseMsbf tells
// readers which one. Thumbnail tags are included here, maker notes are not.
GFL_EXIF_DATAEX *rawList(const Exiv2::ExifData &exif, Exiv2::ByteOrder byteOrder)
{
    if (exif.empty())
        return nullptr;
    auto *data = static_cast<GFL_EXIF_DATAEX *>(zeroAlloc(1, sizeof(GFL_EXIF_DATAEX)));
    if (!data)
        return nullptr;
    // An order that is not big-endian, an unset one included, is treated as little-endian, so the
    // flag and the copied bytes always agree.
    const Exiv2::ByteOrder order = byteOrder == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
    data->UseMsbf = order == Exiv2::bigEndian ? 1 : 0;
    GFL_EXIF_ENTRYEX **tail = &data->Root;
    std::vector<Exiv2::byte> buf;
    try {
        for (const Exiv2::Exifdatum &d : exif) {
            const uint32_t flag = groupFlag(d.groupName());
            if (flag == 0 || flag == GFL_EXIF_MAKERNOTE_IFD)
                continue;
            const uint16_t tag = d.tag();
            // Directory pointers are rebuilt by whoever writes the block.
            if (isDirectoryPointer(tag))
                continue;
            int type = static_cast<int>(d.typeId());
            // The directory-offset type is stored as an ordinary 32-bit unsigned number, which has
            // the same size; what then lies outside TIFF's types 1 to 12 is one of Exiv2's own and
            // is skipped.
            if (type == Exiv2::tiffIfd)
                type = Exiv2::unsignedLong;
            if (type < 1 || type > 12)
                continue;
            const long size = d.size();
            if (size < 0 || size > kMaxExifBytes)
                continue;
            buf.resize(static_cast<size_t>(size));
            if (size > 0)
                d.copy(buf.data(), order);
            // Running out of memory ends the loop, but the entries already linked are still
            // returned.
            if (!appendRaw(tail, tag, static_cast<uint16_t>(type), static_cast<int32_t>(flag),
                           static_cast<int32_t>(d.count()), buf.data(), buf.size()))
                break;
        }
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    // With no entry kept the caller gets null, just as for a picture without EXIF data.
    if (!data->Root) {
        blockFree(data);
        return nullptr;
    }
    return data;
}

GFL_IPTC_DATA *iptcBlock(const Exiv2::Image &image) { return iptcBlock(const_cast<Exiv2::Image &>(image).iptcData()); }

GFL_IPTC_DATA *iptcBlock(const Exiv2::IptcData &iptc)
{
    if (iptc.empty() || static_cast<size_t>(iptc.size()) > kMaxIptcItems)
        return nullptr;
    auto *data = listBlock<GFL_IPTC_DATA, GFL_IPTC_ENTRY>(size_t(iptc.size()));
    if (!data)
        return nullptr;
    try {
        for (const Exiv2::Iptcdatum &d : iptc) {
            GFL_IPTC_ENTRY &e = data->ItemsList[data->NumberOfItems];
            // Record and dataset number packed into one value: record 2, dataset 25 (a keyword)
            // gives 2 x 256 + 25 = 537. Repeated datasets each get an entry of their own with the
            // same Id.
            e.Id = static_cast<uint32_t>(d.record()) * 256u + d.tag();
            e.Name = dupString(d.tagName());
            e.Value = dupString(d.toString());
            if (!e.Name || !e.Value) {
                blockFree(e.Name);
                blockFree(e.Value);
                e.Name = e.Value = nullptr;
                continue;
            }
            ++data->NumberOfItems;
        }
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return data;
}

// Shared by the XMP and ICC blocks, which both have Data and Length. The bytes are copied, so the
// block outlives the Exiv2 image it came from. Empty input gives null and not an empty block.
template <class Block> static Block *byteBlock(const void *bytes, size_t length)
{
    if (length == 0 || length > kMaxBlockBytes)
        return nullptr;
    auto *b = static_cast<Block *>(zeroAlloc(1, sizeof(Block)));
    if (!b)
        return nullptr;
    b->Data = static_cast<unsigned char *>(blockAlloc(length));
    if (!b->Data) {
        blockFree(b);
        return nullptr;
    }
    std::memcpy(b->Data, bytes, length);
    b->Length = static_cast<uint32_t>(length);
    return b;
}

GFL_XMP_DATA *xmpBlockOf(const void *bytes, size_t length) { return byteBlock<GFL_XMP_DATA>(bytes, length); }

GFL_ICC_DATA *iccBlockOf(const void *bytes, size_t length) { return byteBlock<GFL_ICC_DATA>(bytes, length); }

GFL_XMP_DATA *xmpBlock(const Exiv2::Image &image)
{
    Exiv2::Image &img = const_cast<Exiv2::Image &>(image);
    std::string packet = img.xmpPacket();
    // The packet as found in the file is preferred. Only when there is none, but properties were
    // parsed, is one written from them; a failure there ends as an empty packet and so as null.
    if (packet.empty() && !img.xmpData().empty()) {
        try {
            Exiv2::XmpParser::encode(packet, img.xmpData(), Exiv2::XmpParser::useCompactFormat);
        } catch (const Exiv2::AnyError &) {
            packet.clear();
        }
    }
    return byteBlock<GFL_XMP_DATA>(packet.data(), packet.size());
}

GFL_ICC_DATA *iccBlock(const Exiv2::Image &image)
{
    Exiv2::Image &img = const_cast<Exiv2::Image &>(image);
    if (!img.iccProfileDefined())
        return nullptr;
    const Exiv2::DataBuf *buf = img.iccProfile();
    if (!buf || buf->size_ <= 0)
        return nullptr;
    return byteBlock<GFL_ICC_DATA>(buf->pData_, static_cast<size_t>(buf->size_));
}

// Looks at the same two sources as xmpBlock, so the answer fits what a load would draw on.
bool hasXmp(const Exiv2::Image &image)
{
    Exiv2::Image &img = const_cast<Exiv2::Image &>(image);
    return !img.xmpPacket().empty() || !img.xmpData().empty();
}

} // namespace ZGFLExiv

using namespace ZGFLExiv;

// Parses the file through openImage, so a load of the same unchanged file next on this thread
// reuses the parsed picture. A file that cannot be read counts as having no EXIF data.
int gflHasEXIFUTF8(const char *path)
{
    Exiv2::Image *img = openImage(path);
    return img && !img->exifData().empty() ? 1 : 0;
}

int gflHasIPTCUTF8(const char *path)
{
    Exiv2::Image *img = openImage(path);
    return img && !img->iptcData().empty() ? 1 : 0;
}

int gflHasXMPUTF8(const char *path)
{
    Exiv2::Image *img = openImage(path);
    return img && hasXmp(*img) ? 1 : 0;
}

int gflHasICCProfileUTF8(const char *path)
{
    Exiv2::Image *img = openImage(path);
    return img && img->iccProfileDefined() ? 1 : 0;
}

// The result is a copy in library memory, owned by the caller and released with gflFreeEXIF. Null
// stands both for an unreadable file and for one without entries. The second parameter is ignored.
GFL_EXIF_DATA *gflLoadEXIFUTF8(const char *path, int)
{
    Exiv2::Image *img = openImage(path);
    return img ? textList(*img) : nullptr;
}

GFL_EXIF_DATAEX *gflLoadEXIF2UTF8(const char *path, int)
{
    Exiv2::Image *img = openImage(path);
    return img ? rawList(*img) : nullptr;
}

GFL_IPTC_DATA *gflLoadIPTCUTF8(const char *path)
{
    Exiv2::Image *img = openImage(path);
    return img ? iptcBlock(*img) : nullptr;
}

GFL_XMP_DATA *gflLoadXMPUTF8(const char *path)
{
    Exiv2::Image *img = openImage(path);
    return img ? xmpBlock(*img) : nullptr;
}

GFL_ICC_DATA *gflLoadICCProfileUTF8(const char *path)
{
    Exiv2::Image *img = openImage(path);
    return img ? iccBlock(*img) : nullptr;
}

// EXIF text lists and IPTC blocks: an item array of (name, value) texts.
template <class List> static void freeItemList(List *data)
{
    if (!data)
        return;
    // Only counted items are freed; a slot whose copy failed was reset to null by the builder and
    // is not counted.
    for (uint32_t i = 0; i < data->NumberOfItems; ++i) {
        blockFree(data->ItemsList[i].Name);
        blockFree(data->ItemsList[i].Value);
    }
    blockFree(data->ItemsList);
    blockFree(data);
}

void gflFreeEXIF(GFL_EXIF_DATA *data) { freeItemList(data); }

void gflFreeEXIF2(GFL_EXIF_DATAEX *data)
{
    if (!data)
        return;
    GFL_EXIF_ENTRYEX *e = data->Root;
    while (e) {
        // The link is read before its entry is freed, since it lies inside that entry.
        GFL_EXIF_ENTRYEX *next = e->Next;
        blockFree(e->Data);
        blockFree(e);
        e = next;
    }
    blockFree(data);
}

void gflFreeIPTC(GFL_IPTC_DATA *data) { freeItemList(data); }

// XMP and ICC: one byte block.
template <class Block> static void freeByteBlock(Block *data)
{
    if (!data)
        return;
    blockFree(data->Data);
    blockFree(data);
}

void gflFreeXMP(GFL_XMP_DATA *data) { freeByteBlock(data); }

void gflFreeICCProfile(GFL_ICC_DATA *data) { freeByteBlock(data); }

// Returns the first match. The directory is part of the search because the main image and the
// thumbnail use the same tag numbers. The entry stays part of the list and must not be freed
// alone.
const GFL_EXIF_ENTRYEX *gflFindEXIF2Entry(const GFL_EXIF_DATAEX *data, int32_t ifd, uint16_t tag)
{
    if (!data)
        return nullptr;
    for (const GFL_EXIF_ENTRYEX *e = data->Root; e; e = e->Next)
        if (e->Ifd == ifd && e->Tag == tag)
            return e;
    return nullptr;
}

// Replaces the first entry with this directory and tag, or adds one at the end of the list. When
// memory runs out the list stays as it was, and the caller is not told.
void gflBitmapSetEXIFValueRational2(GFL_EXIF_DATAEX *data, int32_t ifd, uint16_t tag, uint32_t num, uint32_t den)
{
    if (!data)
        return;
    unsigned char bytes[8];
    const uint32_t v[2] = {num, den};
    for (int k = 0; k < 2; ++k)
        for (int b = 0; b < 4; ++b)
            bytes[k * 4 + b] = data->UseMsbf ? static_cast<unsigned char>(v[k] >> (24 - 8 * b))
                                             : static_cast<unsigned char>(v[k] >> (8 * b));
    GFL_EXIF_ENTRYEX **tail = &data->Root;
    for (GFL_EXIF_ENTRYEX *e = data->Root; e; e = e->Next) {
        if (e->Ifd == ifd && e->Tag == tag) {
            // The new bytes are allocated before the old ones are freed, so a failure leaves the
            // entry complete.
            char *copy = static_cast<char *>(blockAlloc(8));
            if (!copy)
                return;
            std::memcpy(copy, bytes, 8);
            blockFree(e->Data);
            e->Data = copy;
            e->DataLength = 8;
            e->Format = 5; // RATIONAL
            e->NumberOfComponents = 1;
            // Eight bytes do not fit the inline value, which is cleared so that no remainder of a
            // shorter old value stays; appendRaw leaves it at zero in the same case.
            e->Value = 0;
            return;
        }
        // When the loop ends without a match, `tail` is the link of the last entry, or Root for an
        // empty list, which is where appendRaw puts the new one.
        tail = &e->Next;
    }
    appendRaw(tail, tag, 5, ifd, 1, bytes, 8);
}
