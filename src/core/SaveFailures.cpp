#include "core/SaveFailures.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTextCodec>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct State {
    std::function<void(const QString&)> teller;
    bool pending = false; // a failure waits for the teller
    bool told = false;
};

State& state()
{
    static State s;
    return s;
}

// Larger settings files are not ours to read back.
constexpr qint64 kMaxCheckedBytes = 8 * 1024 * 1024;

bool canWrite(const QString& path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

} // namespace

QString SaveFailures::failureText()
{
    return QStringLiteral("设置保存失败");
}

void SaveFailures::report(const QString& file, const QString& why)
{
    qWarning().noquote() << "not saved:" << file << "(" + why + ")";
    State& s = state();
    if (s.told)
        return;
    if (!s.teller) {
        s.pending = true;
        return;
    }
    s.told = true;
    s.pending = false;
    s.teller(failureText());
}

namespace
{

// The second name a settings file is kept under while a save of it is checked.
QByteArray keptName(const QString& file)
{
    const QFileInfo info(file);
    return QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                             QStringLiteral(".keep"));
}

// The bytes of the regular file `path` (not followed when a link), at most kMaxCheckedBytes.
bool readBytes(const QByteArray& path, QByteArray* bytes)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxCheckedBytes;
    bytes->clear();
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes->append(buffer, int(n));
        ok = bytes->size() <= kMaxCheckedBytes;
    }
    ::close(fd);
    return ok;
}

// The keys and values `bytes` hold, read in `format` and `codec`; false when they do not read whole.
// Read from a copy: settings objects of one file share what they hold, unsaved changes included.
bool settingsIn(const QByteArray& bytes, QSettings::Format format, QTextCodec* codec,
                QMap<QString, QString>* out)
{
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    QSettings disk(copy.fileName(), format);
    if (codec)
        disk.setIniCodec(codec);
    if (disk.status() != QSettings::NoError)
        return false;
    for (const QString& key : disk.allKeys())
        out->insert(key, disk.value(key).toString());
    return true;
}

} // namespace

bool SaveFailures::syncChecked(QSettings& settings, const QVariantMap& written, QString* why)
{
    const QString file = settings.fileName();
    if (written.isEmpty()) {
        settings.sync();
        return true;
    }
    if (file.isEmpty()) {
        settings.sync();
        *why = QStringLiteral("no settings file could be used");
        return false;
    }
    const QByteArray path = QFile::encodeName(file);
    const QByteArray kept = keptName(file);
    ::unlink(kept.constData());
    QByteArray before;
    const bool existed = readBytes(path, &before);
    const bool linked = existed && ::link(path.constData(), kept.constData()) == 0;

    settings.sync();

    QByteArray after;
    QMap<QString, QString> now, then;
    bool whole = readBytes(path, &after) && settingsIn(after, settings.format(), settings.iniCodec(), &now);
    for (auto it = written.cbegin(); whole && it != written.cend(); ++it)
        whole = it.value().isValid() ? now.contains(it.key()) && now.value(it.key()) == it.value().toString()
                                     : !now.contains(it.key());
    if (whole && existed && settingsIn(before, settings.format(), settings.iniCodec(), &then))
        for (auto it = then.cbegin(); whole && it != then.cend(); ++it)
            whole =
                now.contains(it.key()) || (written.contains(it.key()) && !written.value(it.key()).isValid());
    if (whole) {
        if (linked)
            ::unlink(kept.constData());
        return true;
    }
    *why = describeWriteFailure(file);
    // Put back as it was, where the save changed it.
    if (linked && after != before) {
        if (::rename(kept.constData(), path.constData()) != 0)
            qWarning().noquote() << "settings file not put back:" << file
                                 << QString::fromLocal8Bit(std::strerror(errno));
    } else if (existed && after != before) {
        QString unused;
        if (!writeWhole(file, before, &unused))
            qWarning().noquote() << "settings file not put back:" << file << unused;
    }
    ::unlink(kept.constData());
    return false;
}

void SaveFailures::recoverInterruptedSave(const QString& file)
{
    const QByteArray kept = keptName(file);
    QByteArray keptBytes;
    if (!readBytes(kept, &keptBytes)) {
        struct stat st;
        if (::lstat(kept.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(kept.constData()); // larger than any file of ours: not one this program kept
        return;
    }
    const QByteArray path = QFile::encodeName(file);
    QByteArray bytes;
    // Keys alone are compared: what they are named does not depend on the text's codec.
    QMap<QString, QString> then, now;
    bool whole =
        readBytes(path, &bytes) && !bytes.isEmpty() && settingsIn(bytes, QSettings::IniFormat, nullptr, &now);
    if (whole && settingsIn(keptBytes, QSettings::IniFormat, nullptr, &then))
        for (auto it = then.cbegin(); whole && it != then.cend(); ++it)
            whole = now.contains(it.key());
    if (whole) {
        ::unlink(kept.constData());
        return;
    }
    if (::rename(kept.constData(), path.constData()) == 0)
        qWarning().noquote() << "settings file" << file << "put back as its last whole save left it";
}

bool SaveFailures::writeWhole(const QString& path, const QByteArray& bytes, QString* why)
{
    // Unbuffered: each write reaches the file at once, and one that fails fails the commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        *why = describeWriteFailure(path);
        file.cancelWriting();
        return false;
    }
    return true;
}

QString SaveFailures::describeWriteFailure(const QString& file)
{
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.isReadOnly())
        return QStringLiteral("the file system of %1 is read-only").arg(folder);
    if (storage.isValid() && storage.bytesAvailable() < 64 * 1024)
        return QStringLiteral("no space left on the device of %1").arg(folder);
    if (!canWrite(folder))
        return QStringLiteral("its folder %1 cannot be written").arg(folder);
    if (info.exists() && !canWrite(file))
        return QStringLiteral("the file cannot be written");
    return QStringLiteral("the file could not be written");
}

void SaveFailures::setTeller(std::function<void(const QString&)> teller)
{
    State& s = state();
    s.teller = std::move(teller);
    if (s.teller && s.pending && !s.told) {
        s.told = true;
        s.pending = false;
        s.teller(failureText());
    }
}

void SaveFailures::resetForTesting()
{
    State& s = state();
    s.pending = false;
    s.told = false;
}
