/*
 * Guards the way in for files from outside, working on what the file system and the bytes say.
 * isRegularFile and isSpecialFile ask about a path, while openRegularFile opens first and then
 * judges the descriptor it got. Both xmlDepthWithin forms run one token loop over the XML. For
 * names that Qt cannot express, undecodableEntries reads the folder through the C library and
 * shownName turns the raw bytes into printable text, with utf8Sequence deciding which bytes are
 * valid. No state is kept between calls.
 */
#include "ZTools/ZInputFile.h"

#include "ZTools/GuardedFolders.h"
#include "ZTools/SystemReason.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZTools {

bool isRegularFile(const QString &path)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    return !name.isEmpty() && ::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A missing path or a dangling link fails stat and gives false here as in isRegularFile, so false
// from both does not prove a folder.
bool isSpecialFile(const QString &path)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    return !name.isEmpty() && ::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

QString notRegularFileMessage(const QString &path)
{
    return QCoreApplication::translate("ZInputFile", "The file %1 is not a regular file and is not opened.").arg(path);
}

bool openRegularFile(QFile &file, QString *why)
{
    const QString path = file.fileName();
    const QByteArray name = QFile::encodeName(path);
    // Without blocking: a pipe with no writer would hold open() for ever.
    // Below the guarded folders, the entry the trust rule judged.
    const int fd = name.isEmpty() ? -1 : openGuarded(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        // ENXIO: a judged entry that is no regular file, never opened.
        if (why)
            *why = errno == ENXIO ? notRegularFileMessage(path)
                                  : QCoreApplication::translate("ZInputFile", "The file %1 cannot be opened: %2.")
                                        .arg(path, ZTools::systemReason(errno));
        return false;
    }
    struct stat st;
    // Asks the descriptor, not the path: the path could name another file by now, but fd stays the
    // one that was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (why)
            *why = notRegularFileMessage(path);
        return false;
    }
    // O_NONBLOCK was wanted for the open alone; the descriptor goes to QFile without it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From a successful open on, the QFile owns fd and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why)
            *why = QCoreApplication::translate("ZInputFile", "The file %1 cannot be opened: %2.")
                       .arg(path, file.errorString());
        return false;
    }
    return true;
}

namespace {

// Keeps only a counter, so deep nesting costs no stack here. With maxDepth 2, "<a><b/><b/></a>"
// passes, since each end tag takes its level back, while "<a><b><c/>" stops at c with depth 3. A
// syntax error makes atEnd() true, which ends the loop with true.
bool depthWithin(QXmlStreamReader &reader, int maxDepth, QString *why)
{
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > maxDepth) {
                if (why)
                    *why = QCoreApplication::translate("ZInputFile",
                                                       "The XML nests elements deeper than %1 levels (line %2).")
                               .arg(maxDepth)
                               .arg(reader.lineNumber());
                return false;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return true;
}

} // namespace

bool xmlDepthWithin(QIODevice &device, int maxDepth, QString *why)
{
    // The reader takes data ahead of the token it reports, so the position is put back after a
    // refusal too. The inner block ends the reader before the device is moved.
    const qint64 start = device.pos();
    bool within = true;
    {
        QXmlStreamReader reader(&device);
        within = depthWithin(reader, maxDepth, why);
    }
    device.seek(start);
    return within;
}

bool xmlDepthWithin(const QByteArray &xml, int maxDepth, QString *why)
{
    QXmlStreamReader reader(xml);
    return depthWithin(reader, maxDepth, why);
}

namespace {

// Length of the valid UTF-8 sequence at `p` (at most `n` bytes), 0 when none.
int utf8Sequence(const unsigned char *p, int n)
{
    const unsigned char c = p[0];
    int len;
    unsigned min;
    if (c < 0x80)
        return 1;
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // above 0xF4 the value would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads p[1] to p[len - 1].
    if (n < len)
        return 0;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
    // gives 0x2, then 0x82, then 0x20AC.
    unsigned v = c & (0x3F >> (len - 1));
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[k] & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past Unicode's end and
    // encoded surrogates (ED A0 80 gives 0xD800).
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString shownName(const QByteArray &name)
{
    QByteArray shown;
    const auto *p = reinterpret_cast<const unsigned char *>(name.constData());
    const int n = name.size();
    for (int i = 0; i < n;) {
        const int len = utf8Sequence(p + i, n - i);
        // Steps over one byte only, so valid text right after a broken sequence survives: the
        // bytes 61 E2 82 62 become "a%E2%82b". A real "%" in a name stays as it is, so the result
        // is for display and cannot be turned back into bytes.
        if (len == 0) {
            shown += '%';
            shown += QByteArray::number(p[i], 16).rightJustified(2, '0').toUpper();
            ++i;
        } else {
            shown.append(name.constData() + i, len);
            i += len;
        }
    }
    return QString::fromUtf8(shown);
}

QList<QByteArray> undecodableEntries(const QString &folder, bool regularOnly)
{
    QList<QByteArray> names;
    const QByteArray where = QFile::encodeName(folder);
    // A folder that cannot be opened gives the same empty list as one without such names.
    DIR *dir = ::opendir(where.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A name Qt can give back byte for byte is one it lists.
        if (QFile::encodeName(QFile::decodeName(name)) == name)
            continue;
        if (regularOnly) {
            struct stat st;
            // Joined as bytes, because a QString path could not reach this entry.
            const QByteArray full = where + '/' + name;
            if (::stat(full.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        names << name;
    }
    ::closedir(dir);
    return names;
}

QStringList undecodableNames(const QString &folder, bool regularOnly)
{
    QStringList names;
    for (const QByteArray &name : undecodableEntries(folder, regularOnly))
        names << shownName(name);
    // Sorted by the shown text, as readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

QString undecodableNameReason()
{
    return QCoreApplication::translate("ZTools", "its name is not valid UTF-8 text; rename the file to open it");
}

QString xmlUnstorableCharacter(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        bool storable = c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
        if (c == 0xFFFE || c == 0xFFFF)
            storable = false;
        if (QChar::isHighSurrogate(c)) {
            // A proper pair is one character beyond U+FFFF; its second half is skipped, or the
            // next round would report it as a lone surrogate. A high surrogate at the end of the
            // text has no partner and is reported itself, such as "U+D83D".
            storable = i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            if (storable)
                ++i;
        } else if (QChar::isLowSurrogate(c)) {
            storable = false;
        }
        if (!storable)
            return QStringLiteral("U+") + QString::number(c, 16).rightJustified(4, QLatin1Char('0')).toUpper();
    }
    return QString();
}

} // namespace ZTools
