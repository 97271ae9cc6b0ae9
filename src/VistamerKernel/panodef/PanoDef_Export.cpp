// Exports of a definition to the formats of outside programs: PTGui
// projects, Panorama Tools scripts (Hugin and PTAssembler forms) and
// Papywizard shooting descriptions.
//
// Every file is written whole through a save file: a failed open, write or
// commit leaves the old file as it was and is reported. Picture paths go
// between double quotes without any escape in these formats, so a path
// holding '"', CR or LF (which would end the quote or start a line the
// reader acts on) refuses the export.
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/panodef/PanoDefTextHelpers.h"

#include "VistamerKernel/kernel/KernelModule.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZSave.h"

#include <QDir>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace PanoDefText;

namespace {

constexpr double kRadToDeg = 57.29577951308232;
// Turns half an angle in radians into the whole angle in degrees.
constexpr double kTwoRadToDeg = 114.59155902616465;

// Returns false in each case, so that a caller can report and leave in one statement. A null error
// pointer just drops the message.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// The values of one picture shared by the PTGui and Panorama Tools writers.
struct PictureValues
{
    int width = 0, height = 0;
    double yaw = 0.0, pitch = 0.0, roll = 0.0; // degrees
    int lensCode = 0;
    // Stays at 50 for lens models other than 0 and 1.
    double fov = 50.0; // degrees
    double b = 0.0;
    bool circle = false;
    // Edges of the fisheye circle in pixels, set only when circle is true; they can lie outside
    // the picture.
    double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
};

// Turns a picture and its camera into the numbers the script lines need. The camera may be null:
// the angles and b then stay 0, and f counts as 0.
PictureValues pictureValues(const ImageDef &picture, const Camera *camera)
{
    PictureValues v;
    v.width = picture.width;
    v.height = picture.height;
    const double f = camera ? camera->f : 0.0;
    if (camera) {
        RotationToYawPitchRoll(camera->rotation, v.yaw, v.pitch, v.roll);
        v.yaw *= kRadToDeg;
        v.pitch *= kRadToDeg;
        v.roll *= kRadToDeg;
        v.b = camera->k1;
    }
    const double w = v.width, h = v.height;
    if (picture.lensModel == 0) {
        v.lensCode = 0;
        // Half the width over f is the tangent of half the field of view: 6000 pixels with f =
        // 8333.3 gives atan(0.36), or about 39.6 degrees.
        v.fov = std::atan(w / (2.0 * f)) * kTwoRadToDeg;
    } else if (picture.lensModel == 1) {
        const double r = picture.fisheyeRadius;
        // Lens codes of Panorama Tools: 3 is a full-frame fisheye, whose circle reaches the
        // corners, and 2 a circular one. A 6000 x 4000 picture has a squared diagonal of 52
        // million; a radius of 4000 gives 64 million and code 3, a radius of 2000 gives 16 million
        // and code 2.
        v.lensCode = w * w + h * h <= 4.0 * r * r ? 3 : 2;
        v.fov = f * kTwoRadToDeg;
        v.circle = true;
        const double halfW = double(float(w * 0.5)), halfH = double(float(h * 0.5));
        v.left = halfW + picture.fisheyeCoffX - r;
        v.right = halfW + picture.fisheyeCoffX + r;
        v.top = halfH + picture.fisheyeCoffY - r;
        v.bottom = halfH + picture.fisheyeCoffY + r;
    }
    return v;
}

bool pathIsQuotable(const QString &path)
{
    return !path.contains(QLatin1Char('"')) && !path.contains(QLatin1Char('\r')) && !path.contains(QLatin1Char('\n'));
}

// Refuses the export when a picture path cannot be quoted.
bool checkPaths(const PanoDef &def, QString *error)
{
    for (const QSharedPointer<ImageDef> &picture : def.images) {
        // The writers dereference each picture without a test of their own, so this check has to
        // come before them.
        if (!picture)
            return fail(error, QStringLiteral("A picture of the panorama has no description"));
        // The path is simplified for the message so that a line break in it does not split the
        // text.
        if (!pathIsQuotable(picture->path))
            return fail(error,
                        QStringLiteral("The picture path %1 holds a double quote or a line break and cannot "
                                       "be exported")
                            .arg(picture->path.simplified()));
    }
    return true;
}

// Writes `text` to `path` through a save file in the codec's encoding.
bool writeWhole(const QString &path, const QString &text, QTextCodec *codec, QString *error)
{
    QSaveFile file(path);
    // In text mode Qt turns "\n" into the platform's line ending, so the writers use plain "\n"
    // throughout.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(error, QStringLiteral("Cannot open %1 for writing: %2").arg(path, file.errorString()));
    // Without a codec the text goes out as UTF-8.
    const QByteArray bytes = codec ? codec->fromUnicode(text) : text.toUtf8();
    QString reason;
    if (file.write(bytes) != bytes.size())
        reason = ZSave::writeFailure(file); // not committed: the old file stays
    else if (ZSave::commit(file, &reason))
        return true;
    return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, reason));
}

// A text stream over a string whose numbers read as the export formats
// want them: C locale, doubles as printf's "%g".
struct Text
{
    // Declared before the stream, which keeps a pointer to it and must be built after it and
    // destroyed before it.
    QString buffer;
    QTextStream out{&buffer, QIODevice::WriteOnly};
    Text()
    {
        out.setLocale(QLocale::c());
        out.setRealNumberNotation(QTextStream::SmartNotation);
        out.setRealNumberPrecision(6);
    }
    QString take()
    {
        // Whatever the stream still buffers has to reach the string before it is returned.
        out.flush();
        return buffer;
    }
};

// "#-vfov" and the panorama line of both Panorama Tools writers.
struct PanoramaAngles
{
    bool valid = false;
    double hfov = 0.0, vfov = 0.0;
};

// Without an angular extent valid stays false, and the writers put the full 360 and 180 degrees
// instead.
PanoramaAngles panoramaAngles(const PanoDef &def)
{
    PanoramaAngles a;
    const AngularCrop c = angularCrop(def);
    if (!c.valid)
        return a;
    a.valid = true;
    a.hfov = (c.thetaMax - c.thetaMin) * kRadToDeg;
    // The vertical field is symmetric about the horizon, so the limit farther from it counts
    // twice: -0.5 and 0.3 rad give 1 rad, or 57.3 degrees.
    const float largest = std::max(std::fabs(float(c.phiMin)), std::fabs(float(c.phiMax)));
    a.vfov = double(2.0f * largest) * kRadToDeg;
    return a;
}

void panoramaLine(QTextStream &out, const PanoramaAngles &a)
{
    if (a.valid)
        out << "p w2000 h1000 f2 v" << a.hfov << " u20 n\"PSD_mask\"\n";
    else
        out << "p w2000 h1000 f2 v360 u20 n\"PSD_mask\"\n";
}

// One "c" line and its comment per point of every linked pair (a < b),
// pictures numbered from `firstNumber`.
void controlPoints(QTextStream &out, const PanoDef &def, int firstNumber)
{
    const int n = def.images.size();
    // Runs on over all pairs, so each comment number is unique in the file.
    int k = 0;
    char line[256];
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            if (def.nbPoints.Value(a, b) == 0)
                continue;
            const CMatch2D record = def.matches.Value(a, b);
            // Points are matched column by column; a surplus on one side has no partner and is
            // left out.
            const int count = std::min(record.points1.Cols(), record.points2.Cols());
            for (int j = 0; j < count; ++j) {
                // Row 1 holds x and row 0 holds y, hence the swapped order. Coordinates are
                // rounded to whole pixels.
                std::snprintf(line, sizeof line, "c n%d N%d x%.0f y%.0f X%.0f Y%.0f t0", a + firstNumber,
                              b + firstNumber, record.points1.Get(1, j), record.points1.Get(0, j),
                              record.points2.Get(1, j), record.points2.Get(0, j));
                out << line << '\n' << "# Control Point No " << k++ << ":-1\n";
            }
        }
    }
}

void trailer(QTextStream &out) { out << "\n#-cpinactive\n#-imginactive\n#-previewinactive\n#-morphcp\n#-nooptcp\n\n"; }

// Lists the parameters an optimiser may change: the shared field of view and b first, then those
// of pictures from to to. For 2 to 3 the line reads "v v b v2 b2 y2 r2 p2 v3 b3 y3 r3 p3". An
// empty range leaves just "v v b".
void optimiserLine(QTextStream &out, int from, int to)
{
    out << "v v b";
    for (int k = from; k <= to; ++k)
        out << " v" << k << " b" << k << " y" << k << " r" << k << " p" << k;
    out << '\n';
}

// The camera list may be shorter than the picture list; pictureValues copes with the null.
const Camera *cameraOf(const PanoDef &def, int i) { return i < def.cameras.size() ? &def.cameras[i] : nullptr; }

} // namespace

// Builds the whole project in memory before the file is touched. The dummy image takes number 0 in
// this format, so the real pictures count from 1, in the control points as well as in the
// optimiser line.
bool PanoDef::ExportPtGuiProject(const QString &path, QString *error) const
{
    if (!checkPaths(*this, error))
        return false;
    const int n = images.size();
    const PanoramaAngles angles = panoramaAngles(*this);
    Text t;
    QTextStream &out = t.out;
    out << "# ptGui project file\n\n";
    out << "#-fileversion 9\n#-jpegquality 90\n#-previewwidth 250\n#-previewheight 38\n";
    if (angles.valid)
        out << "#-vfov " << angles.vfov << '\n';
    else
        out << "#-vfov 180\n";
    out << "#-fixaspect 1\n#-outputfile \n#-ccdcrop 1\n#-hasbeenoptimized 1\n#-morphmode 2\n";
    // One flag per picture, all 0.
    out << "#-imgrotate" << QString(n, QLatin1Char('0')) << '\n';
    out << "# Panorama settings:\n";
    panoramaLine(out, angles);
    out << "m g1 i0 f0\n\n# input images:\n";

    for (int i = 0; i < n; ++i) {
        const PictureValues v = pictureValues(*images[i], cameraOf(*this, i));
        QString crop;
        // The crop takes whole pixels, cut towards zero: -12.7 becomes -12.
        if (v.circle)
            crop =
                QStringLiteral(" C%1,%2,%3,%4").arg(int(v.left)).arg(int(v.right)).arg(int(v.top)).arg(int(v.bottom));
        // The dummy line carries the first picture's field of view, b, lens code and crop as the
        // project's global values, so it has to come before the first real picture.
        if (i == 0) {
            out << "#-dummyimage\n"
                << "# The following line contains a 'dummy image' containing some global parameters for the project\n"
                << "o w1 h1 y0 r0 p0 v" << v.fov << " a0 b" << v.b << " c0 f" << v.lensCode << " d0 e0 g0 t0" << crop
                << '\n';
        }
        out << "#-imgfile " << v.width << ' ' << v.height << " \"" << QDir::cleanPath(images[i]->path) << "\"\n";
        out << "o f" << v.lensCode << " y" << v.yaw << " r" << v.roll << " p" << v.pitch;
        // "v=0" means "same as image 0", the dummy. The first picture links all its lens values to
        // it; the others write their own field of view and b and link only d, e, g and t.
        if (i == 0)
            out << " v=0 a=0 b=0 c=0 d=0 e=0 g=0 t=0";
        else
            out << " v" << v.fov << " a0 b" << v.b << " c0 d=0 e=0 g=0 t=0";
        out << crop << '\n';
    }

    out << "\n# Control points:\n";
    controlPoints(out, *this, 1);
    trailer(out);
    out << "# optimizer:\n";
    // Starts at 2, so the first picture stays fixed as the reference for the orientations.
    optimiserLine(out, 2, n);
    return writeWhole(path, t.take(), QTextCodec::codecForLocale(), error);
}

// Writes the script in two forms that differ in the version lines and the slashes of the paths.
// There is no dummy image here: pictures count from 0 and each line spells out its lens values
// instead of linking them.
bool PanoDef::ExportPanoToolsScript(const QString &path, bool hugin, QString *error) const
{
    if (!checkPaths(*this, error))
        return false;
    const int n = images.size();
    Text t;
    QTextStream &out = t.out;
    out << "# Script file for Panorama Tools stitcher\n# Created by Vistamer Tarn\n";
    if (!hugin)
        out << "# ProjectFileVersion 3.0.2\n# ProjectStatusCode: 200\n";
    out << "\n#-jpegquality 90\n#-previewwidth 250\n#-previewheight 38\n#-ReferenceImage 0\n";
    out << "# Panorama settings:\n";
    panoramaLine(out, panoramaAngles(*this));
    out << "# Stitcher mode settings: (modify as needed)\nm i1 g1\n\n# Source Image File Data:\n";

    for (int i = 0; i < n; ++i) {
        const PictureValues v = pictureValues(*images[i], cameraOf(*this, i));
        // The form for PTAssembler takes backslashes, so C:/a/b.jpg is written as C:\a\b.jpg.
        const QString picturePath = hugin ? QDir::cleanPath(images[i]->path)
                                          : QString(images[i]->path).replace(QLatin1Char('/'), QLatin1Char('\\'));
        out << "#-imgfile " << v.width << ' ' << v.height << " \"" << picturePath << "\"\n";
        out << "o f" << v.lensCode << " y" << v.yaw << " r" << v.roll << " p" << v.pitch << " v" << v.fov << " a0 b"
            << v.b << " c0 d0 e0 g0 t0";
        // Unlike the PTGui crop, the edges keep their fractions here.
        if (v.circle)
            out << " S" << v.left << ',' << v.right << ',' << v.top << ',' << v.bottom;
        out << '\n';
    }

    out << "\n# Control Point Information:\n# (Do not re-order these)\n";
    controlPoints(out, *this, 0);
    trailer(out);
    out << "# Optimizer Settings Information:\n";
    // Picture 0 is left out as the fixed reference, and the last one is n - 1 because of the count
    // from 0.
    optimiserLine(out, 1, n - 1);
    return writeWhole(path, t.take(), QTextCodec::codecForLocale(), error);
}

bool PanoDef::ExportPanoTools(const QString &path, QString *error) const
{
    return ExportPanoToolsScript(path, true, error);
}

// The endings are compared with case, so ".PTO" ends up as a PTGui project like any other ending.
bool PanoDef::ExportPanoToolsByEnding(const QString &path, QString *error) const
{
    if (path.endsWith(QLatin1String(".ptp")))
        return ExportPanoToolsScript(path, false, error);
    if (path.endsWith(QLatin1String(".pto")))
        return ExportPanoTools(path, error);
    return ExportPtGuiProject(path, error);
}

namespace {

// XML text of the application name (the only free text of the file).
QString escaped(const QString &text) { return text.toHtmlEscaped(); }

} // namespace

// Describes the shooting as one camera and lens plus a position per picture. The first camera and
// first picture speak for the whole set, so mixed lenses are not told apart. Without cameras the
// sensor and focal length are written as 1 and the lens type stays empty.
bool PanoDef::ExportPapywizard(const QString &path, QString *error) const
{
    double sensor = 1.0, focal = 1.0;
    QString lens;
    int bracketCount = 1;
    if (!cameras.isEmpty()) {
        const Camera &c0 = cameras.first();
        const ImageDef *p0 = images.isEmpty() ? nullptr : images.first().data();
        // The focal length is divided by this factor below, so a missing or non-positive one
        // becomes 1.
        sensor = p0 && p0->exif.sensorScale > 0.0 ? p0->exif.sensorScale : 1.0;
        // Reverses the step in InitCameraFromImage that gave f. A standard f of 8333.3 at 166.67
        // pixels per millimetre is 50 mm again, and a fisheye with radius 2000 and f = 3 gives 24
        // / 3 = 8 mm.
        double focal35 = 1.0;
        if (c0.lens == LensModel_standard)
            focal35 = c0.f / c0.focal35Scale;
        else if (c0.lens == LensModel_fisheye)
            focal35 = 2.0 * c0.fisheye_radius / c0.focal35Scale / c0.f;
        // From the 35 mm equivalent to the real focal length: 50 mm with a sensor factor of 1.5 is
        // written as 33.3333.
        focal = focal35 / sensor;
        // A camera that was never given its pixels per millimetre has no
        // focal length to tell: written as the unknown lens's 1, never "inf".
        if (!std::isfinite(focal))
            focal = 1.0;
        lens = c0.lens == LensModel_fisheye ? QStringLiteral("fisheye") : QStringLiteral("standard");
        // Without stacks the shots are single pictures.
        bracketCount = stacks.isEmpty() ? 1 : stacks.first().size();
    }

    Text t;
    QTextStream &out = t.out;
    const QString app = escaped(kernelApplicationName);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out << "<papywizard version=\"a\">\n";
    out << "\t<header>\n\t\t<general>\n\t\t\t<title>\n";
    out << "\t\t\t\tPapywizard file exported from " << app << '\n';
    out << "\t\t\t</title>\n\t\t\t<comment>\n";
    out << "\t\t\t\tGenerated by " << app << '\n';
    out << "\t\t\t</comment>\n\t\t</general>\n\t\t<shooting>\n\t\t</shooting>\n\t\t<camera>\n";
    out << "\t\t\t<sensor coef=\"" << sensor << "\"/>\n";
    out << "\t\t\t<bracketing intent=\"exposure\" nbPicts=\"" << bracketCount << "\"/>\n";
    out << "\t\t</camera>\n\t\t<lens type=\"" << lens << "\">\n\t\t\t<focal>\n\t\t\t\t" << focal
        << "\n\t\t\t</focal>\n\t\t</lens>\n\t</header>\n\t<shoot>\n";
    // Both numbers count from 1: the bracket is the place within the stack, the id the picture's
    // index. A stack of 3, 4 and 5 gives ids 4, 5 and 6 with brackets 1, 2 and 3.
    for (const QVector<int> &stack : stacks) {
        for (int place = 0; place < stack.size(); ++place) {
            const int d = stack[place];
            double yaw = 0.0, pitch = 0.0, roll = 0.0;
            // An index without a camera is still written, with all angles 0, so the places in the
            // stack keep their numbers.
            if (d >= 0 && d < cameras.size())
                RotationToYawPitchRoll(cameras[d].rotation, yaw, pitch, roll);
            out << "\t\t<pict bracket=\"" << place + 1 << "\" id=\"" << d + 1 << "\">\n";
            out << "\t\t\t<position yaw=\"" << yaw / M_PI * 180.0 << "\" pitch=\"" << pitch / M_PI * 180.0
                << "\" roll=\"" << roll / M_PI * 180.0 << "\"/>\n";
            out << "\t\t</pict>\n";
        }
    }
    out << "\t</shoot>\n</papywizard>\n";
    // The XML header declares UTF-8, so the encoding is fixed here and does not follow the locale
    // as in the script formats.
    return writeWhole(path, t.take(), QTextCodec::codecForName("UTF-8"), error);
}
