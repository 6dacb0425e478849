#pragma once
// A small file system of the test's own (tmpfs) mounted on a folder, to be filled up or made
// read-only while the program saves there; unmounted when it goes. Mounting needs root: without
// it, mounted() is false and the test skips.
//
//   SmallDisk disk(folder);
//   if (!disk.mounted()) QSKIP(...);
//   QVERIFY(disk.fill());            // no byte left
//   QVERIFY(disk.setReadOnly(true)); // every write refused, root's too

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <sys/mount.h>
#include <unistd.h>

class SmallDisk
{
public:
    explicit SmallDisk(const QString& folder, int kilobytes = 512)
        : m_folder(QFile::encodeName(folder)),
          m_options("size=" + QByteArray::number(kilobytes) + "k,mode=0700")
    {
        QDir().mkpath(folder);
        m_mounted = ::geteuid() == 0 &&
                    ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, m_options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }

    bool setReadOnly(bool readOnly)
    {
        return m_mounted && ::mount(nullptr, m_folder.constData(), nullptr,
                                    MS_REMOUNT | (readOnly ? MS_RDONLY : 0), m_options.constData()) == 0;
    }

    // Writes a filler file until the file system has no room left; true when it is full. Then
    // gives `leave` bytes back (a disk nearly full: room for a small file, not for a save beside it).
    bool fill(int leave = 0)
    {
        QFile filler(QFile::decodeName(m_folder) + QStringLiteral("/.filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // What tmpfs keeps for its own entries: one more small file must not fit either.
        QFile probe(QFile::decodeName(m_folder) + QStringLiteral("/.probe"));
        const bool full =
            !probe.open(QIODevice::WriteOnly) || probe.write(block) != block.size() || !probe.flush();
        probe.close();
        probe.remove();
        return full && (leave == 0 || filler.resize(filler.size() - leave));
    }
    // Frees what fill took.
    bool free() { return QFile::remove(QFile::decodeName(m_folder) + QStringLiteral("/.filler")); }

private:
    QByteArray m_folder;
    QByteArray m_options;
    bool m_mounted = false;
};
