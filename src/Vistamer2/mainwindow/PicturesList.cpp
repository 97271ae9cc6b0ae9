#include "Vistamer2/mainwindow/PicturesList.h"

#include "ZImage/picture/ImageDef.h"
#include "ZTools/SystemReason.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/ZSystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace PicturesList {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("PicturesList", text); }


// The bytes of the list `name`, read from the descriptor it was judged by:
// false with why (the words that follow the list's name) when it is none to
// read or holds more than the bound. `judged` receives what was read.
bool readBounded(const QByteArray &name, QByteArray *bytes, struct stat *judged, QString *why)
{
    // Without waiting: a pipe with no writer would hold open() for ever.
    const ZTools::ClosedDescriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        const int error = errno;
        *why = error == ENOENT ? tr("the pictures list does not exist")
                               : tr("the pictures list cannot be read: %1").arg(ZTools::systemReason(error));
        return false;
    }
    if (::fstat(file.fd, judged) != 0 || !S_ISREG(judged->st_mode)) {
        *why = tr("the pictures list is not a regular file");
        return false;
    }
    const auto tooLarge = [why](int64_t size) {
        *why = tr("the pictures list is not read: it holds %1, more than the %2 a pictures list may hold")
                   .arg(ZSystemInfo::sizeText(ZSystemInfo::ByteCount(size)),
                        ZSystemInfo::sizeText(ZSystemInfo::ByteCount(kMaxBytes)));
        return false;
    };
    if (judged->st_size > kMaxBytes)
        return tooLarge(judged->st_size);
    // One byte more than the bound tells a list that grew beyond it.
    bytes->resize(int(kMaxBytes) + 1);
    int64_t total = 0;
    while (total < bytes->size()) {
        const ssize_t got = ::read(file.fd, bytes->data() + total, size_t(bytes->size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *why = tr("the pictures list cannot be read: %1").arg(ZTools::systemReason(errno));
            return false;
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > kMaxBytes)
        return tooLarge(total);
    bytes->truncate(int(total));
    return true;
}

// The lines of `bytes`, without their line ends ("\n", "\r\n"); a last line
// without one counts too.
QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

enum class Kind { Picture, NotPicture, NotText, Missing };

// What the name `raw` (a line's bytes) stands for, read against `start`;
// `shown` receives the path as the user reads it (stray bytes as "%XX"),
// `path` the one Qt opens.
Kind kindOf(const QByteArray &raw, const QDir &start, QString *path, QString *shown)
{
    const QByteArray full = raw.startsWith('/') ? raw : QFile::encodeName(start.absolutePath()) + '/' + raw;
    const QString text = QFile::decodeName(raw);
    if (raw.contains('\0')) {
        *shown = ZTools::shownName(full).replace(QChar(0), QStringLiteral("%00"));
        return Kind::Missing;
    }
    if (QFile::encodeName(text) != raw) {
        // Qt cannot name it: its bytes alone tell whether it is there.
        *shown = ZTools::shownName(full);
        struct stat st;
        return ::lstat(full.constData(), &st) == 0 ? Kind::NotText : Kind::Missing;
    }
    *path = QDir::cleanPath(start.absoluteFilePath(text));
    *shown = *path;
    const QFileInfo info(*path);
    if (!info.exists() && !info.isSymLink())
        return Kind::Missing;
    if (ImageDef::IsImageFile(*path))
        return Kind::Picture;
    // A picture whose name ends in blanks ("IMG_1.jpg ") keeps them; its
    // kind is that of its name without them.
    const QString bare = info.fileName().trimmed();
    return bare != info.fileName() && info.isFile() && ImageDef::HasPictureSuffix(bare) ? Kind::Picture
                                                                                        : Kind::NotPicture;
}

// Reads one list into `outcome`.
void readOne(const Request &request, const QDir &start, Outcome *outcome)
{
    const QString listPath = QDir::cleanPath(start.absoluteFilePath(request.name));
    const QByteArray listName = QFile::encodeName(listPath);
    QByteArray bytes;
    struct stat judged = {};
    QString why;
    if (!readBounded(listName, &bytes, &judged, &why)) {
        outcome->notOpened << QStringLiteral("%1 (%2)").arg(listPath, why);
        return;
    }
    // Counted before the lines are made: 16 MiB of line ends are millions.
    const int count = bytes.count('\n') + (bytes.isEmpty() || bytes.endsWith('\n') ? 0 : 1);
    if (count > kMaxLines) {
        outcome->notOpened
            << QStringLiteral("%1 (%2)").arg(listPath, tr("the pictures list is not read: it holds more than the %1 "
                                                         "lines a pictures list may hold")
                                                          .arg(kMaxLines));
        return;
    }
    const QList<QByteArray> lines = linesOf(bytes);
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.size() > kMaxLineBytes) {
            outcome->notOpened
                << tr("line %1 of %2 (longer than %3 KiB)").arg(i + 1).arg(listPath).arg(kMaxLineBytes / 1024);
            continue;
        }
        // The name as its bytes are; one that names nothing is read again
        // without the blanks around it, as a hand-made list may hold them.
        if (line.isEmpty())
            continue;
        const QByteArray trimmed = line.trimmed();
        QString path, shown;
        Kind kind = kindOf(line, start, &path, &shown);
        if (kind == Kind::Missing && trimmed != line) {
            if (trimmed.isEmpty())
                continue; // a blank line is no request
            kind = kindOf(trimmed, start, &path, &shown);
        }
        switch (kind) {
        case Kind::Picture:
            outcome->pictures << path;
            break;
        case Kind::NotPicture:
            outcome->notOpened << tr("%1 (not a picture)").arg(shown);
            break;
        case Kind::NotText:
            outcome->notOpened << QStringLiteral("%1 (%2)").arg(shown, ZTools::undecodableNameReason());
            break;
        case Kind::Missing:
            outcome->notOpened << tr("%1 (does not exist)").arg(shown);
            break;
        }
    }
    // Only a list written for this start goes, and only the file that was
    // read: a name that stands for another file now keeps it.
    struct stat now;
    if (request.temporary && judged.st_uid == ::getuid() && ::lstat(listName.constData(), &now) == 0
        && S_ISREG(now.st_mode) && now.st_dev == judged.st_dev && now.st_ino == judged.st_ino)
        ::unlink(listName.constData());
}

} // namespace

QString listKey() { return QStringLiteral("PicturesList"); }
QString temporaryListKey() { return QStringLiteral("TemporaryPicturesList"); }
bool isListKey(const QString &key) { return key == listKey() || key == temporaryListKey(); }

Outcome read(const QList<Request> &lists, const QString &startFolder)
{
    Outcome outcome;
    const QDir start(startFolder);
    for (const Request &request : lists)
        readOne(request, start, &outcome);
    return outcome;
}

void readApart(QObject *context, const QList<Request> &lists, const QString &startFolder,
               std::function<void(const Outcome &)> done)
{
    // Shared by the reading thread and the context's; the outcome is read
    // there only once `ended` says it is complete.
    struct Reading
    {
        QList<Request> lists;
        QString startFolder;
        Outcome outcome;
        std::atomic<bool> ended{false};
    };
    const auto reading = std::make_shared<Reading>();
    reading->lists = lists;
    reading->startFolder = startFolder;
    auto *look = new QTimer(context);
    QObject::connect(look, &QTimer::timeout, context, [look, reading, done = std::move(done)] {
        if (!reading->ended.load(std::memory_order_acquire))
            return;
        look->stop();
        look->deleteLater();
        done(reading->outcome);
    });
    look->start(10);
    std::thread([reading] {
        reading->outcome = read(reading->lists, reading->startFolder);
        reading->ended.store(true, std::memory_order_release);
    }).detach();
}

} // namespace PicturesList
