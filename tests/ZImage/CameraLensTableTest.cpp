// The camera and lens tables: line parsing, lookups on a table written by the
// test, the shipped tables, and concurrent loading.
#include "ZImage/picture/CameraProperties.h"
#include "ZImage/picture/LensIDProperties.h"
#include "common/WatchedPipe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>
#include <vector>

namespace {

// Writes the bytes exactly as given, since the file is opened without text translation, so a test
// decides itself whether a line ends in \r\n or \n. The file is flushed and closed when f goes out
// of scope, before the caller gets the path. The path is good only as long as dir lives.
QString writeTable(const QTemporaryDir &dir, const char *name, const QByteArray &text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

} // namespace

TEST(CameraLensTableLocaleTest, CameraLines)
{
    CameraProperties::CameraProperty row;
    // The text from # on is dropped before the number is read, so "1.622   # 400D" gives 1.622.
    ASSERT_TRUE(CameraProperties::ParseLine(QStringLiteral("Canon;Digital Rebel XTi;1.622   # 400D"), row));
    EXPECT_EQ(row.brand, QStringLiteral("Canon"));
    EXPECT_EQ(row.model, QStringLiteral("Digital Rebel XTi"));
    EXPECT_FLOAT_EQ(row.sensorScale, 1.622f);
    // The same row is filled again, so a successful parse has to overwrite the scale left by the
    // line before. Spaces and the line end around the number are ignored.
    ASSERT_TRUE(CameraProperties::ParseLine(QStringLiteral("Nikon;D80; 1.525 \r\n"), row));
    EXPECT_FLOAT_EQ(row.sensorScale, 1.525f);
    // A line needs exactly three fields and a number with a decimal point: 6,899 is refused rather
    // than read as 6. In the last case the comment swallows the number and leaves the third field
    // empty.
    for (const char *bad : {"Canon;A40", "Canon;A40;six", "Canon;A40;6,899", "Canon;A40;6.899;x", "",
                            "# only a comment", "Canon;A40;#6.899"})
        EXPECT_FALSE(CameraProperties::ParseLine(QString::fromLatin1(bad), row)) << bad;
    // A fresh row has the neutral scale 1, unlike the -1 that a lookup gives when no row matches.
    EXPECT_EQ(CameraProperties::CameraProperty().sensorScale, 1.0f);
}

TEST(CameraLensTableLocaleTest, LensLines)
{
    LensIDProperties::LensIDProperty row;
    // The type is the number cut towards zero, so 1.9 gives 1 and -2.7 gives -2, not -3. Unlike a
    // camera's scale, a type that is no number, or is empty, does not refuse the line but counts
    // as 0.
    const struct
    {
        const char *line;
        int type;
    } good[] = {{"10 22 235;Canon;Canon EF-S 10-22mm f/3.5-4.5 USM", 0},
                {"4.5 4.5 254 2.8 2.8;Nikon;Sigma 4.5mm;1 ", 1},
                {"a;b;c;1.9", 1},
                {"a;b;c;-2.7", -2},
                {"a;b;c;tilt", 0},
                {"a;b;c;", 0}};
    for (const auto &g : good) {
        ASSERT_TRUE(LensIDProperties::ParseLine(QString::fromLatin1(g.line), row)) << g.line;
        EXPECT_EQ(row.lensType, g.type) << g.line;
    }
    // The row still holds the last good line, "a;b;c;".
    EXPECT_EQ(row.lensId, QStringLiteral("a"));
    for (const char *bad : {"a;b", "a;b;c;d;e", "   "})
        EXPECT_FALSE(LensIDProperties::ParseLine(QString::fromLatin1(bad), row)) << bad;
}

TEST(CameraLensTableLocaleTest, CameraLookupsFirstMatchWins)
{
    QTemporaryDir dir;
    CameraProperties table;
    table.Load(writeTable(dir, "cameras.txt",
                          "# test table\r\n"
                          "Canon;A400;8.176\r\n"
                          "Canon;A40;6.899\n"
                          "Nikon;D800E;1.000\n"
                          "Nikon;D80;1.525\n"
                          "broken line\n"
                          "\n"
                          ";Anything;9.5\n"));
    // Eight lines go in; the comment, the broken line and the blank one are dropped without
    // stopping the load.
    ASSERT_EQ(table.Rows().size(), 5);
    // A row matches when its model occurs in the camera's model. "A400" does not occur in "Canon
    // PowerShot A40", so the search passes the first row and stops at the second.
    EXPECT_FLOAT_EQ(table.GetSensorScale(QStringLiteral("Canon"), QStringLiteral("Canon PowerShot A40")), 6.899f);
    // Both A400 and A40 occur in this model, and the earlier row wins. With the rows swapped the
    // answer would be 6.899, so longer names must stand before the shorter ones they contain.
    EXPECT_FLOAT_EQ(table.GetSensorScale(QStringLiteral("Canon"), QStringLiteral("Canon PowerShot A400")), 8.176f);
    EXPECT_FLOAT_EQ(table.GetSensorScale(QStringLiteral("NIKON CORPORATION"), QStringLiteral("NIKON D800E")), 1.0f);
    // Brand and model are compared without regard to case.
    EXPECT_FLOAT_EQ(table.GetSensorScale(QStringLiteral("nikon"), QStringLiteral("d80")), 1.525f);
    // The row with an empty brand matches every maker.
    EXPECT_FLOAT_EQ(table.GetSensorScale(QStringLiteral("Olympus"), QStringLiteral("Anything 2")), 9.5f);
    EXPECT_FLOAT_EQ(table.GetSensorScale(QStringLiteral("Olympus"), QStringLiteral("E-M5")), -1.0f);
    // Loaded once: a second load of another file changes nothing.
    table.Load(writeTable(dir, "other.txt", "X;Y;2.0\n"));
    EXPECT_EQ(table.Rows().size(), 5);
}

TEST(CameraLensTableLocaleTest, MissingTableStaysEmpty)
{
    CameraProperties cameras;
    cameras.Load(QStringLiteral("/nonexistent/cameras.txt"));
    EXPECT_TRUE(cameras.Rows().isEmpty());
    LensIDProperties lenses;
    EXPECT_TRUE(lenses.Find(QStringLiteral("Nikon"), QString()).isEmpty()); // before any load
    lenses.Load(QStringLiteral("/nonexistent/lensid.txt"));
    // No table, no match and an ambiguous match all give -1, so a caller cannot tell them apart by
    // the type.
    EXPECT_EQ(lenses.GetLensType(QStringLiteral("Nikon"), QStringLiteral("1")), -1);
    EXPECT_TRUE(lenses.GetLensNames(QStringLiteral("Nikon"), QStringLiteral("1")).isEmpty());
}

TEST(CameraLensTableLocaleTest, LensLookups)
{
    QTemporaryDir dir;
    LensIDProperties table;
    table.Load(writeTable(dir, "lensid.txt",
                          "4.5 4.5 254 2.8 2.8;Nikon;Sigma 4.5mm f/2.8 EX DC CIRCULAR FISHEYE HSM;1\n"
                          "10 22 235;Canon;Canon EF-S 10-22mm f/3.5-4.5 USM;0\n"
                          "18 55 140 3.5 5.6;Nikon;AF-S DX 18-55mm;0\n"
                          "18 55 148 3.5 5.6;Nikon;AF-S DX 18-55mm II;0\n"));
    // The brand is matched as for cameras: the row's "Nikon" is found in the longer maker name.
    EXPECT_EQ(table.GetLensType(QStringLiteral("NIKON CORPORATION"), QStringLiteral("4.5 4.5 254 2.8 2.8")), 1);
    EXPECT_EQ(table.GetLensType(QStringLiteral("Canon"), QStringLiteral("10 22 235")), 0);
    // The key exists, but only under Nikon; the brand has to match as well.
    EXPECT_EQ(table.GetLensType(QStringLiteral("Canon"), QStringLiteral("4.5 4.5 254 2.8 2.8")), -1);
    // A text inside two keys of one brand is ambiguous.
    EXPECT_EQ(table.GetLensType(QStringLiteral("Nikon"), QStringLiteral("18 55")), -1);
    // Where the type lookup gives up on two matches, this one returns both names, in table order.
    EXPECT_EQ(table.GetLensNames(QStringLiteral("Nikon"), QStringLiteral("18 55")),
              QStringList({QStringLiteral("AF-S DX 18-55mm"), QStringLiteral("AF-S DX 18-55mm II")}));
    // An empty text is inside every key, so it matches all three Nikon rows and is ambiguous.
    EXPECT_EQ(table.GetLensType(QStringLiteral("Nikon"), QString()), -1);
    EXPECT_EQ(table.GetLensType(QStringLiteral("Canon"), QString()), 0); // one Canon row
}

TEST(CameraLensTableLocaleTest, ShippedTables)
{
    CameraProperties &cameras = CameraProperties::instance();
    EXPECT_NEAR(cameras.GetSensorScale(QStringLiteral("NIKON CORPORATION"), QStringLiteral("NIKON D7000")), 1.525,
                1e-6);
    // The first match wins in the shipped table too: a D80 row placed ahead of the D800 one would
    // answer here.
    EXPECT_NEAR(cameras.GetSensorScale(QStringLiteral("NIKON CORPORATION"), QStringLiteral("NIKON D800")), 1.003, 1e-6);
    EXPECT_NEAR(cameras.GetSensorScale(QStringLiteral("Canon"), QStringLiteral("Canon EOS 30D")), 1.600, 1e-6);
    // A lower bound lets the table grow, yet catches a load that stops early.
    EXPECT_GT(cameras.Rows().size(), 2500);
    // Models as the cameras write them in EXIF, without the marketing names.
    EXPECT_NEAR(cameras.GetSensorScale(QStringLiteral("Panasonic"), QStringLiteral("DMC-FZ200")), 5.619, 1e-6);
    EXPECT_NEAR(cameras.GetSensorScale(QStringLiteral("SONY"), QStringLiteral("DSC-RX100")), 2.727, 1e-6);
    EXPECT_NEAR(cameras.GetSensorScale(QStringLiteral("SONY"), QStringLiteral("DSLR-A700")), 1.532, 1e-6);
    // A float near 4.868 can differ from the decimal by about 2.4e-7, so the tolerance of 1e-6 is
    // needed where exact equality would fail.
    EXPECT_NEAR(cameras.GetSensorScale(QStringLiteral("CASIO COMPUTER CO.,LTD."), QStringLiteral("EX-Z750")), 4.868,
                1e-6);
    LensIDProperties &lenses = LensIDProperties::instance();
    lenses.Load();
    EXPECT_EQ(lenses.GetLensType(QStringLiteral("NIKON CORPORATION"), QStringLiteral("4.5 4.5 254 2.8 2.8")), 1);
    EXPECT_EQ(lenses.GetLensType(QStringLiteral("Canon"), QStringLiteral("10 22 235")), 0);
    EXPECT_GT(lenses.Rows().size(), 500);
}

TEST(CameraLensTableLocaleTest, ConcurrentLoadReadsEachRowOnce)
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "Maker;Model " + QByteArray::number(i) + ";1.5\n";
    QTemporaryDir dir;
    const QString path = writeTable(dir, "many.txt", text);
    CameraProperties table;
    std::vector<std::thread> threads;
    // All eight threads load one table from the same path. If each added its rows, the count would
    // reach 16000 instead of 2000.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] { table.Load(path); });
    for (auto &t : threads)
        t.join();
    // Rows are counted only after the joins, when no thread can still be adding to them.
    EXPECT_EQ(table.Rows().size(), 2000);
}

// A table that is a named pipe would hold the table's lock in open() for ever,
// and every later picture read with it: it is never opened, it is said once,
// and the table stays empty for every thread that loads it.
TEST(CameraLensTableLocaleTest, APipeForATableIsNotOpenedAndHoldsNoLock)
{
    QTemporaryDir dir;
    // Collects across both passes; the counts stay apart because the expected message contains the
    // path.
    VoxTest::LoggedMessages logged;
    for (const char *name : {"cameras.txt", "lensid.txt"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        VoxTest::WatchedPipe pipe(path);
        ASSERT_TRUE(pipe.made);
        // New tables for each pipe, because a table that has loaded once ignores later loads.
        CameraProperties cameras;
        LensIDProperties lenses;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                cameras.Load(path);
                lenses.Load(path);
            });
        for (auto &t : threads)
            t.join();
        EXPECT_TRUE(cameras.Rows().isEmpty());
        EXPECT_TRUE(lenses.Rows().isEmpty());
        EXPECT_FALSE(pipe.opened());
        // Four threads load two tables each, eight attempts on one path, and still a single
        // message: it is said once for the path, not once for each table.
        EXPECT_EQ(logged.countHolding(QStringLiteral("The file %1 is not a regular file and is not opened.").arg(path)),
                  1);
    }
}
