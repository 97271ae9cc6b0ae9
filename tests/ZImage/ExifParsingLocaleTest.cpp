// EXIF parsing into the camera record, from EXIF lists made in the test; the
// suite runs a second time under a German locale (numbers must read the same).
#include "ZImage/picture/ImageDef.h"
#include "ZGFL/ZGFL_Metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// An EXIF text list and raw list owned by the test.
struct Lists
{
    // names, values and entries run in parallel, one item per call of add.
    std::vector<std::string> names, values;
    std::vector<GFL_EXIF_ENTRY> entries;
    std::vector<std::vector<char>> rawData;
    std::vector<GFL_EXIF_ENTRYEX> rawEntries;
    GFL_EXIF_DATA list{};
    GFL_EXIF_DATAEX raw{};

    Lists &add(uint32_t tag, const char *value, uint32_t flag = GFL_EXIF_EXIF_IFD, const char *name = "")
    {
        names.emplace_back(name);
        values.emplace_back(value);
        // The pointers stay null until parse, because a growing vector moves short strings and
        // would leave pointers into them dangling.
        entries.push_back({flag, tag, nullptr, nullptr});
        return *this;
    }
    Lists &addRaw(uint16_t tag, int32_t ifd, const std::string &bytes)
    {
        rawData.emplace_back(bytes.begin(), bytes.end());
        GFL_EXIF_ENTRYEX e{};
        e.Tag = tag;
        e.Ifd = ifd;
        e.Format = 7;
        e.DataLength = int32_t(bytes.size());
        rawEntries.push_back(e);
        return *this;
    }
    // Sets the pointers once all items are in, chains the raw entries in the order they were added
    // and calls ParseExif. The tests use temporaries that end with the statement, so what they
    // check afterwards must not point into these lists.
    void parse(ImageDef &def)
    {
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].Name = names[i].data();
            entries[i].Value = values[i].data();
        }
        list.NumberOfItems = uint32_t(entries.size());
        list.ItemsList = entries.data();
        for (size_t i = 0; i < rawEntries.size(); ++i) {
            // The data end without a terminator, as a hostile file may give them.
            rawEntries[i].Data = rawData[i].data();
            rawEntries[i].Next = i + 1 < rawEntries.size() ? &rawEntries[i + 1] : nullptr;
        }
        // An empty vector may return a pointer that is not null, so the empty list gets its null
        // root explicitly.
        raw.Root = rawEntries.empty() ? nullptr : rawEntries.data();
        ImageDef::ParseExif(&def, &list, &raw);
    }
};

// The local-time seconds of a calendar moment, as mktime gives them.
int64_t localSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // A tm counts years from 1900 and months from 0. tm_isdst stays 0, so a summer date is taken
    // as standard time; the results match the parser's only if it does likewise.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return int64_t(std::mktime(&t));
}

} // namespace

TEST(ExifParsingLocaleTest, ParseExifRational)
{
    // Numbers follow the C locale: "2,8" stops at 2 even where a comma is the decimal sign. A zero
    // denominator and text without a number give 0.
    const struct
    {
        const char *text;
        float value;
    } cases[] = {{"1/250", 0.004f},      {"0/0", 0.0f},    {"2.8", 2.8f}, {"2,8", 2.0f}, {"1", 1.0f},
                 {"-2/3", -2.0f / 3.0f}, {"0.5/2", 0.25f}, {"", 0.0f},    {"abc", 0.0f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(ParseExifRational(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(ExifParsingLocaleTest, FocalLengthsAndSensorScale)
{
    {
        ImageDef def;
        Lists().add(37386, "24 mm").add(41989, "36 mm").parse(def);
        EXPECT_TRUE(def.hasExif);
        EXPECT_DOUBLE_EQ(def.exif.focal35mm, 36.0);
        // Both focal lengths are given, so the scale is their quotient, 36 / 24.
        EXPECT_DOUBLE_EQ(def.exif.sensorScale, 1.5);
    }
    {
        ImageDef def;
        Lists().add(271, "Nobody Makes This", GFL_EXIF_MAIN_IFD).add(37386, "24 mm").parse(def);
        EXPECT_FALSE(def.hasExif);
        // Nothing tells the sensor size, so the real focal length is taken over with scale 1 and
        // hasExif stays false.
        EXPECT_DOUBLE_EQ(def.exif.focal35mm, 24.0);
        EXPECT_DOUBLE_EQ(def.exif.sensorScale, 1.0);
    }
    {
        ImageDef def;
        Lists().add(271, "Nobody", GFL_EXIF_MAIN_IFD).parse(def);
        EXPECT_FALSE(def.hasExif);
        // 50 is the fallback when there is no focal length at all.
        EXPECT_DOUBLE_EQ(def.exif.focal35mm, 50.0);
        EXPECT_DOUBLE_EQ(def.exif.sensorScale, 1.0);
    }
    {
        // 35 mm focal without a real focal length: scale 1.0, no division by zero.
        ImageDef def;
        Lists().add(41989, "28 mm").parse(def);
        EXPECT_TRUE(def.hasExif);
        EXPECT_DOUBLE_EQ(def.exif.focal35mm, 28.0);
        EXPECT_DOUBLE_EQ(def.exif.sensorScale, 1.0);
    }
    {
        // From the focal plane: 4000 x 3000 px at 5000 px/cm is 8 x 6 mm.
        ImageDef def;
        Lists()
            .add(271, "Nobody", GFL_EXIF_MAIN_IFD)
            .add(272, "Unknown 1", GFL_EXIF_MAIN_IFD)
            .add(37386, "10 mm")
            .add(40962, "4000")
            .add(40963, "3000")
            .add(41486, "5000")
            .add(41487, "5000")
            .add(41488, "cm")
            .parse(def);
        EXPECT_TRUE(def.hasExif);
        // The sensor has a diagonal of 10 mm and a 36 x 24 mm frame one of 43.2666 mm, hence the
        // scale 4.32666 and a focal length of 10 * 4.32666.
        EXPECT_NEAR(def.exif.sensorScale, 4.32666, 1e-5);
        EXPECT_NEAR(def.exif.focal35mm, 43.2666, 1e-4);
        EXPECT_EQ(def.exif.exifWidth, 4000);
        EXPECT_EQ(def.exif.exifHeight, 3000);
    }
    {
        // From the camera table: the D7000 has a 1.525 crop factor.
        ImageDef def;
        Lists()
            .add(271, "NIKON CORPORATION", GFL_EXIF_MAIN_IFD)
            .add(272, "NIKON D7000", GFL_EXIF_MAIN_IFD)
            .add(37386, "18 mm")
            .parse(def);
        EXPECT_TRUE(def.hasExif);
        EXPECT_NEAR(def.exif.sensorScale, 1.525, 1e-6);
        EXPECT_NEAR(def.exif.focal35mm, 18 * 1.525, 1e-5);
    }
}

TEST(ExifParsingLocaleTest, ExposureOrientationDateAndText)
{
    ImageDef def;
    Lists()
        .add(271, "Maker X", GFL_EXIF_MAIN_IFD)
        .add(274, "Right-top (6)", GFL_EXIF_MAIN_IFD)
        .add(33434, "1/100")
        .add(33437, "8")
        .add(34855, "400")
        .add(37380, "-2/3")
        .add(36867, "2015:06:30 14:05:00")
        .add(41488, "Inch")
        .parse(def);
    EXPECT_EQ(def.exif.maker, QStringLiteral("Maker X"));
    EXPECT_EQ(def.exif.orientation, 6);
    // The value is parsed as a float and then widened; the double 0.01 would differ by more than
    // EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(def.exif.speed, double(0.01f));
    EXPECT_DOUBLE_EQ(def.exif.aperture, 8.0);
    // Natural logarithm of the squared aperture over the time, 8 * 8 / 0.01 = 6400; the ISO value
    // has no part in it.
    EXPECT_NEAR(def.exif.exposureValue, std::log(6400.0), 1e-5);
    EXPECT_EQ(def.exif.iso, 400);
    EXPECT_FLOAT_EQ(def.exif.exposureBias, -2.0f / 3.0f);
    EXPECT_EQ(def.exif.dateTime, localSeconds(2015, 6, 30, 14, 5, 0));
    // The orientation is parsed but does not appear in the text, and the resolution unit is
    // written without quotes.
    EXPECT_EQ(def.exifText,
              QStringLiteral("Maker: \"Maker X\";Exposure time: \"1/100\";F Number: \"8\";ISO: \"400\";"
                             "Exposure bias value: \"-2/3\";Date Time: \"2015:06:30 14:05:00\";"
                             "Focal plan res. unit inch;"));

    ImageDef bad;
    Lists().add(36867, "not a date").add(274, "Normal").parse(bad);
    EXPECT_EQ(bad.exif.dateTime, 0);
    EXPECT_EQ(bad.exif.orientation, 0);
}

// Date fields outside the calendar are no date (0), never a normalised one;
// extreme values must not overflow the calendar record.
TEST(ExifParsingLocaleTest, DateFieldsOutsideTheCalendarAreNoDate)
{
    // The extreme numbers matter because -2147483648 minus 1900 for the year, or minus 1 for the
    // month, overflows an int; the fields have to be checked before they go into a tm.
    const char *const noDate[] = {"-2147483648:01:01 00:00:00",
                                  "2015:-2147483648:01",
                                  "2147483647:12:31",
                                  "2015:06:2147483647 00:00:00",
                                  "2015:06:30 -2147483648:00:00",
                                  "0000:00:00 00:00:00",
                                  "2015:13:01",
                                  "2015:00:10",
                                  "2015:06:00",
                                  "2015:06:30 25:00:00",
                                  "2015:06:30 12:60:00",
                                  "2015:06:30 12:00:61"};
    for (const char *text : noDate) {
        ImageDef def;
        Lists().add(36867, text).parse(def);
        EXPECT_EQ(def.exif.dateTime, 0) << text;
    }
    // The limits themselves are dates.
    ImageDef def;
    Lists().add(36867, "2015:12:31 23:59:60").parse(def);
    // Second 60 is allowed as a leap second. mktime carries it over, so the result is the start of
    // 1 January 2016.
    EXPECT_EQ(def.exif.dateTime, localSeconds(2015, 12, 31, 23, 59, 60));
}

TEST(ExifParsingLocaleTest, ShutterSpeedStandsInForExposureTime)
{
    ImageDef def;
    Lists().add(37377, "1/250").add(33437, "4").parse(def);
    // There is no entry 33434 here, so 37377 supplies the speed, with 1/250 taken as the time
    // itself.
    EXPECT_DOUBLE_EQ(def.exif.speed, double(0.004f));
}

TEST(ExifParsingLocaleTest, GpsValues)
{
    ImageDef def;
    // -9999 stands for a position that has not been read.
    EXPECT_DOUBLE_EQ(def.exif.gpsLatitude, -9999.0);
    EXPECT_EQ(def.exif.gpsLatitudeRef, QStringLiteral("North"));
    Lists()
        .add(1, "South", GFL_EXIF_GPS_IFD)
        .add(2, "48\xC2\xB0 51' 24.5\"", GFL_EXIF_GPS_IFD)
        .add(4, "2\xC2\xB0 17' 40/2\"", GFL_EXIF_GPS_IFD)
        .add(6, "35 m", GFL_EXIF_GPS_IFD)
        .add(16, "T", GFL_EXIF_GPS_IFD)
        .add(17, "36669/4096", GFL_EXIF_GPS_IFD)
        .parse(def);
    EXPECT_EQ(def.exif.gpsLatitudeRef, QStringLiteral("South"));
    // This is 48 + 51 / 60 + 24.5 / 3600. The South reference is kept apart and does not make the
    // number negative.
    EXPECT_NEAR(def.exif.gpsLatitude, 48.8568056, 1e-7);
    // The seconds may be a fraction, so 40/2 counts as 20.
    EXPECT_NEAR(def.exif.gpsLongitude, 2.0 + 17.0 / 60 + 20.0 / 3600, 1e-9);
    EXPECT_DOUBLE_EQ(def.exif.gpsAltitude, 0.0);
    EXPECT_EQ(def.exif.gpsImgDirectionRef, QStringLiteral("T"));
    EXPECT_NEAR(def.exif.gpsImgDirection, 36669.0 / 4096, 1e-12);

    const struct
    {
        const char *text;
        double value;
    } directions[] = {{"123.5", 123.5}, {"12,5", -9999.0}, {"90", 90.0}, {"north", -9999.0}, {"7/0", -9999.0}};
    // Stricter than ParseExifRational: "12,5" does not become 12 and "7/0" does not become 0, both
    // stay unset. The latitude lacks its seconds and is dropped as a whole instead of being read
    // as 48.85.
    for (const auto &d : directions) {
        ImageDef one;
        Lists().add(17, d.text, GFL_EXIF_GPS_IFD).add(2, "48\xC2\xB0 51'", GFL_EXIF_GPS_IFD).parse(one);
        EXPECT_DOUBLE_EQ(one.exif.gpsImgDirection, d.value) << d.text;
        EXPECT_DOUBLE_EQ(one.exif.gpsLatitude, -9999.0);
    }
}

TEST(ExifParsingLocaleTest, MakerNoteAndUserComment)
{
    ImageDef def;
    std::string block(100, '\0'); // shorter than the 128 bytes the data would need
    // Byte 0 gives the kind, the low four bits of byte 6 the variant (0x5A gives 0x0A), and the 32
    // data bytes start at byte 96.
    block[0] = 9;
    block[6] = char(0x5A);
    block[96] = 1;
    block[99] = 4;
    // The comment text needs its length of 29, as a plain literal would end at the first zero
    // byte. Eight header bytes stand before FOV; the second record below does without them.
    Lists()
        .add(305, "Firmware 1.0", GFL_EXIF_MAIN_IFD)
        .add(0, "  18 55 140 3.5 5.6 ", GFL_EXIF_MAKERNOTE_IFD, "LensID")
        .add(1, "12.5 -3", GFL_EXIF_MAKERNOTE_IFD, "ZenithEs")
        .addRaw(37510, GFL_EXIF_EXIF_IFD, std::string("ASCII\0\0\0FOV: 120.5 x 90 ~ 180", 29))
        .addRaw(0xFFFF, GFL_EXIF_MAKERNOTE_IFD, block)
        .parse(def);
    EXPECT_EQ(def.exif.lensId, QStringLiteral("18 55 140 3.5 5.6"));
    EXPECT_DOUBLE_EQ(def.exif.zenithFirst, 12.5);
    EXPECT_DOUBLE_EQ(def.exif.zenithSecond, -3.0);
    EXPECT_DOUBLE_EQ(def.exif.userFov1, 120.5);
    EXPECT_DOUBLE_EQ(def.exif.userFov2, 90.0);
    EXPECT_DOUBLE_EQ(def.exif.userFov3, 180.0);
    EXPECT_EQ(def.exif.makerBlockKind, 9);
    EXPECT_EQ(def.exif.makerBlockVariant, 0x0A);
    EXPECT_EQ(def.exif.makerBlockData[0], 1);
    EXPECT_EQ(def.exif.makerBlockData[3], 4);
    // The block ends after byte 99, so the data from index 4 on are zero and not read past the
    // end.
    EXPECT_EQ(def.exif.makerBlockData[4], 0);
    EXPECT_EQ(def.exif.makerBlockData[31], 0);
    EXPECT_EQ(def.exif.software, QStringLiteral("Firmware 1.0"));

    ImageDef other;
    Lists()
        .add(305, "Firmware 1.0", GFL_EXIF_MAIN_IFD)
        .addRaw(37510, GFL_EXIF_EXIF_IFD, "FOV: 120.5 x 90 x 180") // unterminated, no header
        .parse(other);
    EXPECT_DOUBLE_EQ(other.exif.userFov1, 120.5);
    EXPECT_DOUBLE_EQ(other.exif.userFov2, 90.0);
    // The third angle is read after a "~"; after a second "x" it stays 0.
    EXPECT_DOUBLE_EQ(other.exif.userFov3, 0.0);
    EXPECT_TRUE(other.exif.software.isEmpty()); // no maker block
}

TEST(ExifParsingLocaleTest, InterfaceHidesCameraDataWithoutExif)
{
    ImageDef def;
    def.exif.focal35mm = 24.0;
    def.exif.dateTime = 1000;
    def.exif.exposureValue = 3.0;
    def.lensModel = 1;
    def.hasExif = false;
    ZIImageDef *i = &def;
    // The camera getters give 0 while hasExif is false, although the fields are filled;
    // GetLensModel does not depend on the flag. Setting the flag below is enough to bring the
    // stored values back.
    EXPECT_EQ(i->GetFocal35mm(), 0.0f);
    EXPECT_EQ(i->GetDateTime(), 0);
    EXPECT_EQ(i->GetExposureValue(), 0.0f);
    EXPECT_EQ(i->GetLensModel(), 1);
    def.hasExif = true;
    EXPECT_EQ(i->GetFocal35mm(), 24.0f);
    EXPECT_EQ(i->GetDateTime(), 1000);
    // qobject_cast finds an interface only if the class declares it to Qt's meta-object system, so
    // this fails if that declaration is lost.
    EXPECT_EQ(qobject_cast<ZIImageDef *>(static_cast<QObject *>(&def)), i);
}
