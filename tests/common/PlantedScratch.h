#pragma once
// What another user plants in a scratch base folder to have the program write
// over the user's files: folders under the names the program's scratch
// sub-folders will take, each open to everyone and holding links "0" to "9"
// to files of the user's. The folders and links are another user's (65534)
// when the tests run as root; otherwise they are the user's own, which the
// program must not take either (an entry that exists is never its folder).
// Afterwards the user's files are compared byte for byte and every planted
// folder must hold its ten links as planted.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace VoxTest {

class PlantedScratch
{
public:
    static constexpr int Links = 10;
    static constexpr uid_t Other = 65534;

    // The user's files, made in `victims` (a folder of the test's).
    explicit PlantedScratch(const QString &victims)
    {
        for (int k = 0; k < Links; ++k) {
            const QString path = victims + QStringLiteral("/photo%1.jpg").arg(k);
            const QByteArray bytes = "the user's own picture number " + QByteArray::number(k);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
                ADD_FAILURE() << "cannot write " << path.toStdString();
                continue;
            }
            m_victims << path;
            m_bytes << bytes;
        }
    }

    static bool asOtherUser() { return ::geteuid() == 0; }

    // The next `count` process numbers the system will hand out, in order
    // (wrapping as it does, past its largest to the first above 300).
    static QList<qint64> nextProcessNumbers(int count)
    {
        const auto readNumber = [](const char *file, qint64 fallback) {
            QFile f(QString::fromLatin1(file));
            bool ok = false;
            const qint64 v = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong(&ok) : 0;
            return ok ? v : fallback;
        };
        const qint64 max = readNumber("/proc/sys/kernel/pid_max", 32768);
        qint64 pid = readNumber("/proc/sys/kernel/ns_last_pid", 300);
        QList<qint64> out;
        for (int i = 0; i < count; ++i) {
            pid = pid + 1 >= max ? 301 : pid + 1;
            out << pid;
        }
        return out;
    }

    // Plants one folder under each name in `base`; false (reported) when a
    // step fails.
    bool plant(const QString &base, const QStringList &names)
    {
        for (const QString &name : names) {
            const QString folder = base + QLatin1Char('/') + name;
            const QByteArray f = QFile::encodeName(folder);
            if (::mkdir(f.constData(), 0777) != 0 || ::chmod(f.constData(), 0777) != 0) {
                ADD_FAILURE() << "cannot plant " << folder.toStdString();
                return false;
            }
            for (int k = 0; k < m_victims.size(); ++k) {
                const QByteArray link = QFile::encodeName(folder + QStringLiteral("/%1").arg(k));
                if (::symlink(QFile::encodeName(m_victims[k]).constData(), link.constData()) != 0
                    || (asOtherUser() && ::lchown(link.constData(), Other, Other) != 0)) {
                    ADD_FAILURE() << "cannot plant a link in " << folder.toStdString();
                    return false;
                }
            }
            if (asOtherUser() && ::chown(f.constData(), Other, Other) != 0) {
                ADD_FAILURE() << "cannot give " << folder.toStdString() << " to another user";
                return false;
            }
            m_planted << folder;
        }
        return true;
    }

    // The user's files that no longer hold their own bytes.
    QStringList changed() const
    {
        QStringList out;
        for (int k = 0; k < m_victims.size(); ++k) {
            QFile f(m_victims[k]);
            struct stat st;
            if (::lstat(QFile::encodeName(m_victims[k]).constData(), &st) != 0 || !S_ISREG(st.st_mode)
                || !f.open(QIODevice::ReadOnly) || f.readAll() != m_bytes[k])
                out << m_victims[k];
        }
        return out;
    }

    // The planted folders that no longer hold exactly their ten links, as
    // planted, or are no longer there.
    QStringList disturbed() const
    {
        QStringList out;
        for (const QString &folder : m_planted) {
            const QDir dir(folder);
            const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot,
                                                      QDir::Name);
            bool intact = dir.exists() && entries.size() == m_victims.size();
            for (int k = 0; intact && k < m_victims.size(); ++k)
                intact = QFileInfo(dir.filePath(QString::number(k))).symLinkTarget() == m_victims[k];
            if (!intact)
                out << folder;
        }
        return out;
    }

    const QStringList &planted() const { return m_planted; }

private:
    QStringList m_victims;
    QList<QByteArray> m_bytes;
    QStringList m_planted;
};

} // namespace VoxTest
