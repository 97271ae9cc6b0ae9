/*
 * Reads a Panorama Tools script in two passes over one text stream. The first gathers pictures and
 * parameter records up to the first control point line; only then are both counts known, which fix
 * the size of the point table and whether picture numbers shift by one. The second pass files each
 * control point in its table cell, and the filled cells then become match entries. The line
 * parsers share the public result lists and the file name, so Read clears and sets these before
 * parsing.
 */
#include "VistamerKernel/project/PanoToolsReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>

namespace {

// Empty parts are skipped, so each token has at least one character and the parsers may read
// tok[0] unchecked.
QStringList tokensOf(const QString &line)
{
    return line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Text that is no number gives 0, and the decimal sign is a point whatever the locale.
float realOf(const QString &text) { return text.toFloat(); }

// A quoted name starting at token `k` (from character `skip`), joined with
// single spaces up to the token that ends with the closing quote.
QString quotedName(const QStringList &tokens, int &k, int skip)
{
    QString name = tokens[k].mid(skip);
    QString last = tokens[k];
    // Moves the caller's `k` to the name's last token, so that its words are not taken for
    // parameters. The tokens n"my and pic.jpg" with skip 2 give: my pic.jpg.
    while (k + 1 < tokens.size() && !last.endsWith(QLatin1Char('"'))) {
        ++k;
        last = tokens[k];
        name += QLatin1Char(' ') + last;
    }
    name.chop(1);
    return name;
}

} // namespace

PanoToolsReader::PanoToolsReader() : QObject(nullptr) {}

PanoToolsReader::~PanoToolsReader() { Clear(); }

// Resetting `renumbered` matters when a reader is used again: while it is 1, ParseControlPointLine
// lowers picture numbers.
void PanoToolsReader::Clear()
{
    matches.clear();
    m_pointTable.clear();
    m_n = 0;
    images.clear();
    params.clear();
    renumbered = 0;
    fileName.clear();
    m_error.clear();
}

QString PanoToolsReader::ScriptFolder() const { return QFileInfo(fileName).absolutePath() + QLatin1Char('/'); }

// A relative name is taken from the script's folder, not the working directory, so `fileName` must
// be set before a line is parsed.
QString PanoToolsReader::Resolve(const QString &name) const
{
    const QString full = QDir::isAbsolutePath(name) ? name : ScriptFolder() + name;
    return QDir::cleanPath(QFileInfo(full).absoluteFilePath());
}

bool PanoToolsReader::Read(const QString &path)
{
    Clear();
    QFile file(path);
    // A file that does not open leaves lastError() empty, as Clear has just emptied it.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    fileName = path;
    QTextStream in(&file);
    in.setCodec("System");
    in.setAutoDetectUnicode(true);
    QString line;
    bool control = false;
    while (!in.atEnd()) {
        line = in.readLine();
        if (line.startsWith(QLatin1String("i ")))
            ParseImageLine(line);
        else if (line.startsWith(QLatin1String("#-imgfile ")))
            ParseImgFileLine(line);
        else if (line.startsWith(QLatin1String("o ")))
            ParseOptimizedImageLine(line);
        else if (line.startsWith(QLatin1String("c "))) {
            // The line stays in `line` and is parsed once the point table exists. Picture and
            // parameter lines after this one are not read.
            control = true;
            break;
        }
    }
    if (images.isEmpty()) {
        file.close();
        m_error = tr("The format of this file is not supported.");
        return false;
    }
    // With two pictures and three records, the first record belongs to no picture and is dropped,
    // and control points count pictures from 1. References were already resolved to values while
    // parsing, so the removal does not disturb them.
    if (params.size() != images.size()) {
        renumbered = 1;
        if (!params.isEmpty())
            params.removeFirst();
    }
    // Must come before any control point is parsed: ParseControlPointLine checks picture numbers
    // against `m_n` and writes into the table.
    m_n = images.size();
    m_pointTable.assign(size_t(m_n) * size_t(m_n), {});
    // The first pass has already taken this line from the stream. If it ended without a control
    // point line, the parser turns the leftover line away by its first token.
    if (control || !line.isEmpty())
        ParseControlPointLine(line);
    while (!in.atEnd()) {
        line = in.readLine();
        if (line.startsWith(QLatin1String("c ")))
            ParseControlPointLine(line);
    }
    // Only pairs of pictures the script has: more parameter records than
    // pictures must not reach past the point table.
    const int g = std::min<int>(params.size(), m_n);
    for (int r = 0; r < g; ++r) {
        for (int c = 0; c < g; ++c) {
            const std::vector<PanoToolsPoint> &cell = m_pointTable[size_t(r) * size_t(m_n) + size_t(c)];
            if (cell.empty())
                continue;
            // Pairs are ordered: points from 0 to 1 and points from 1 to 0 give two separate
            // entries.
            LegacyMatchEntry link(int(cell.size()));
            link.Image1 = r;
            link.Image2 = c;
            link.InitialNbPoints = -1;
            link.RMS = -1.0;
            // Each point fills one column, with y in row 0 and x in row 1.
            for (size_t k = 0; k < cell.size(); ++k) {
                *link.points.points1.At(0, int(k)) = cell[k].y;
                *link.points.points1.At(1, int(k)) = cell[k].x;
                *link.points.points2.At(0, int(k)) = cell[k].Y;
                *link.points.points2.At(1, int(k)) = cell[k].X;
            }
            matches.push_back(std::move(link));
        }
    }
    return true;
}

void PanoToolsReader::ParseParams(const QStringList &tokens, bool imageLine)
{
    PanoToolsParams p;
    PanoToolsImage pending;
    int sizeTokens = 0;
    // The crop stands under S in an image line and under C in an optimised one.
    const QChar cropLetter = imageLine ? QLatin1Char('S') : QLatin1Char('C');
    for (int k = 1; k < tokens.size(); ++k) {
        const QString &tok = tokens[k];
        const QChar letter = tok[0];
        const QString rest = tok.mid(1);
        float PanoToolsParams::*field = nullptr;
        switch (letter.toLatin1()) {
        case 'y': field = &PanoToolsParams::yaw; break;
        case 'p': field = &PanoToolsParams::pitch; break;
        case 'r': field = &PanoToolsParams::roll; break;
        case 'a': field = &PanoToolsParams::a; break;
        case 'b': field = &PanoToolsParams::b; break;
        case 'c': field = &PanoToolsParams::c; break;
        case 'd': field = &PanoToolsParams::d; break;
        case 'e': field = &PanoToolsParams::e; break;
        case 'g': field = &PanoToolsParams::g; break;
        case 't': field = &PanoToolsParams::t; break;
        case 'v': field = &PanoToolsParams::v; break;
        default: break;
        }
        const bool reference = rest.startsWith(QLatin1Char('='));
        // A reference to a record the script has not given reads as 0.
        const int index = reference ? rest.mid(1).toInt() : -1;
        // Only records already appended can be referred to: "v=0" in the third record copies v of
        // the first. The pointer stays valid because `params` grows only after the loop.
        const PanoToolsParams *source = reference && index >= 0 && index < params.size() ? &params[index] : nullptr;
        if (field) {
            p.*field = !reference ? realOf(rest) : source ? source->*field : 0.0f;
        } else if (letter == QLatin1Char('f')) {
            p.lensType = reference ? (source ? source->lensType : 0) : rest.toInt();
        } else if (letter == cropLetter) {
            const QStringList parts = rest.split(QLatin1Char(','));
            if (parts.size() >= 4) {
                const int left = parts[0].toInt(), right = parts[1].toInt();
                const int top = parts[2].toInt(), bottom = parts[3].toInt();
                // "S100,900,50,650" gives radius min(800, 600) / 2 = 300 and centre (500, 350).
                // The radius is halved as an integer, while the centre keeps a half pixel.
                p.cropRadius = static_cast<float>(std::min(right - left, bottom - top) / 2);
                p.cropCenterX = (static_cast<float>(left) + static_cast<float>(right)) / 2.0f;
                p.cropCenterY = (static_cast<float>(top) + static_cast<float>(bottom)) / 2.0f;
            }
        } else if (imageLine && letter == QLatin1Char('w')) {
            pending.width = rest.toInt();
            ++sizeTokens;
        } else if (imageLine && letter == QLatin1Char('h')) {
            pending.height = rest.toInt();
            ++sizeTokens;
        } else if (imageLine && letter == QLatin1Char('n')) {
            const QString name = quotedName(tokens, k, 2);
            // An image line adds a picture only when its width and height came before the name;
            // its parameter record is appended either way.
            if (sizeTokens == 2) {
                pending.path = Resolve(name);
                images.append(pending);
                sizeTokens = 0;
            }
        }
    }
    params.append(p);
}

void PanoToolsReader::ParseImageLine(const QString &line)
{
    const QStringList tokens = tokensOf(line);
    if (!tokens.isEmpty() && tokens[0] == QLatin1String("i"))
        ParseParams(tokens, true);
}

void PanoToolsReader::ParseOptimizedImageLine(const QString &line)
{
    const QStringList tokens = tokensOf(line);
    if (!tokens.isEmpty() && tokens[0] == QLatin1String("o"))
        ParseParams(tokens, false);
}

// Adds a picture but no parameter record; those come from the other line kinds. A line without a
// quoted name still adds one, so later pictures keep their numbers.
void PanoToolsReader::ParseImgFileLine(const QString &line)
{
    QStringList tokens = tokensOf(line);
    if (tokens.isEmpty() || tokens[0] != QLatin1String("#-imgfile"))
        return;
    PanoToolsImage image;
    image.width = tokens.size() > 1 ? tokens[1].toInt() : -1;
    image.height = tokens.size() > 2 ? tokens[2].toInt() : -1;
    QString name;
    int k = 3;
    if (tokens.size() > 3 && tokens[3].startsWith(QLatin1Char('"')))
        name = quotedName(tokens, k, 1);
    image.path = Resolve(name);
    images.append(image);
}

void PanoToolsReader::ParseControlPointLine(const QString &line)
{
    const QStringList tokens = tokensOf(line);
    if (tokens.isEmpty() || tokens[0] != QLatin1String("c"))
        return;
    PanoToolsPoint pt;
    for (int k = 1; k < tokens.size(); ++k) {
        const QString &tok = tokens[k];
        const QString rest = tok.mid(1);
        switch (tok[0].toLatin1()) {
        case 'n': pt.firstImage = rest.toInt(); break;
        case 'N': pt.secondImage = rest.toInt(); break;
        case 'x': pt.x = realOf(rest); break;
        case 'y': pt.y = realOf(rest); break;
        case 'X': pt.X = realOf(rest); break;
        case 'Y': pt.Y = realOf(rest); break;
        default: break;
        }
    }
    // With shifted numbering "n1 N2" becomes pair (0, 1), and a 0 becomes -1, which the check
    // below drops.
    if (renumbered == 1) {
        --pt.firstImage;
        --pt.secondImage;
    }
    // Points within one picture, or naming a picture the script lacks, are dropped.
    if (pt.firstImage == pt.secondImage || pt.firstImage < 0 || pt.secondImage < 0 || pt.firstImage >= m_n
        || pt.secondImage >= m_n)
        return;
    // With three pictures, pair (0, 1) lands in cell 0 * 3 + 1 = 1; points of one pair keep the
    // script's order.
    m_pointTable[size_t(pt.firstImage) * size_t(m_n) + size_t(pt.secondImage)].push_back(pt);
}
