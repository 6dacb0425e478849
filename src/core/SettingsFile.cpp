#include "core/SettingsFile.h"

#include "core/SaveFailures.h"
#include "core/SettingsBound.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString errorText(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A name beside `file` that only a save of this program gives, new each time.
QString ownNameFor(const QString& file)
{
    const QFileInfo info(file);
    const QString random =
        QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() +
           QLatin1String(SettingsFile::kInfix) + random;
}

// Makes `path` anew, the user's alone, never through a link; -1 when it cannot be.
int createOwn(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
}

// Gives the file of the program's own name (`fd`, made 0600) the owner, group and mode of the file
// it replaces (`old`), as an editor's save would: the host's 0644 or 0640 config.ini stays so. The
// owner is kept where the process may set it (root); a group it may not give is not given, and
// then no group bit is kept either (the bits were the old group's, not this one's).
void keepModeOf(int fd, const struct stat& old)
{
    mode_t mode = old.st_mode & 07777;
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
            (now.st_gid == old.st_gid || ::fchown(fd, uid_t(-1), old.st_gid) != 0))
            mode &= ~mode_t(S_ISGID | 070);
        if (::fstat(fd, &now) == 0 && now.st_uid != old.st_uid)
            mode &= ~mode_t(S_ISUID); // another owner's set-user-id bit is never given to ours
    }
    if ((now.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

qint64 millisecondsOf(const struct timespec& t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Stamps `path` at least a millisecond after `old` (the version it replaces): a settings object
// that read the old one compares the size and the millisecond, and would not read a new one of
// the same size stamped in the same millisecond.
void stampAfter(const QByteArray& path, const struct stat& old)
{
    struct stat now;
    if (::stat(path.constData(), &now) != 0 || millisecondsOf(now.st_mtim) > millisecondsOf(old.st_mtim))
        return;
    const qint64 ms = millisecondsOf(old.st_mtim) + 1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
}

// Renames the file of the program's own name over `file`, or removes it; true when renamed.
bool putInPlace(const QByteArray& own, const QByteArray& path, const struct stat* old)
{
    if (old)
        stampAfter(own, *old);
    if (::rename(own.constData(), path.constData()) == 0)
        return true;
    ::unlink(own.constData());
    return false;
}

} // namespace

bool SettingsFile::save(const QString& file, const QVariantMap& writes, QString* why)
{
    if (writes.isEmpty())
        return true;
    const QByteArray path = QFile::encodeName(file);
    struct stat old {
    };
    const bool existed = ::lstat(path.constData(), &old) == 0;
    if (!existed && errno != ENOENT) {
        *why = QStringLiteral("it cannot be looked at: %1").arg(errorText());
        return false;
    }
    bool adds = false;
    for (auto it = writes.cbegin(); it != writes.cend(); ++it)
        adds = adds || it.value().isValid();
    if (!existed && !adds)
        return true; // what it must not hold, it does not
    QByteArray bytes;
    if (existed && (!S_ISREG(old.st_mode) || !SaveFailures::readFileBytes(file, &bytes))) {
        *why = QStringLiteral("it reads as no settings file of ours");
        return false;
    }
    // A file that refuses writing is not replaced (as Qt's settings class would not).
    if (existed && ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0) {
        *why = SaveFailures::describeWriteFailure(file);
        return false;
    }
    const QString own = ownNameFor(file);
    const QByteArray ownPath = QFile::encodeName(own);
    const int fd = createOwn(own);
    if (fd < 0) {
        *why = SaveFailures::describeWriteFailure(file);
        return false;
    }
    bool whole = writeAll(fd, bytes);
    whole = ::close(fd) == 0 && whole;
    SaveFailures::step("copied");

    QString readWhy;
    QString lost; // the first key that does not read back as it must
    if (whole) {
        QSettings settings(own, QSettings::IniFormat);
        settings.setIniCodec("utf-8");
        for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
            if (it.value().isValid())
                settings.setValue(it.key(), SaveFailures::storedValue(it.value()));
            else
                settings.remove(it.key());
        }
        settings.sync();
        whole = settings.status() == QSettings::NoError;
        // Qt's settings class wrote a file anew in its place (the mode kept, not the owner).
        if (whole && existed) {
            const int written = ::open(ownPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            whole = written >= 0;
            if (whole) {
                keepModeOf(written, old);
                ::close(written);
            }
        }
        SaveFailures::step("written");
        // What it must hold: every key the settings object holds (the file's with the changes made
        // over them), each key written with its value, each key removed gone. The values of the
        // keys written alone are read back (reading every value of a large file would double the
        // save's cost).
        QMap<QString, QString> now;
        whole =
            whole && SaveFailures::readSettingsFile(own, QSettings::IniFormat, "utf-8",
                                                    SettingsBound::kMaxBytes, &now, &readWhy, false, &writes);
        const QStringList held = whole ? settings.allKeys() : QStringList();
        for (auto it = held.cbegin(); whole && lost.isEmpty() && it != held.cend(); ++it)
            if (!now.contains(*it))
                lost = *it;
        for (auto it = writes.cbegin(); whole && lost.isEmpty() && it != writes.cend(); ++it) {
            const QVariant stored = SaveFailures::storedValue(it.value());
            if (it.value().isValid() ? !now.contains(it.key()) || now.value(it.key()) != stored.toString()
                                     : now.contains(it.key()))
                lost = it.key();
        }
        whole = whole && lost.isEmpty();
    }
    SaveFailures::step("checked");
    if (whole && putInPlace(ownPath, path, existed ? &old : nullptr)) {
        SaveFailures::step("renamed");
        return true;
    }
    const int error = errno;
    ::unlink(ownPath.constData());
    if (!readWhy.isEmpty())
        *why = readWhy;
    else if (whole)
        *why = QStringLiteral("it could not be replaced: %1").arg(errorText(error));
    else
        *why = SaveFailures::describeWriteFailure(file);
    if (!lost.isEmpty())
        *why += QStringLiteral("; key %1 does not read back as saved").arg(lost);
    return false;
}

bool SettingsFile::writeBytes(const QString& path, const QByteArray& bytes, QString* why)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat old {
    };
    const bool existed = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    const QString own = ownNameFor(path);
    const QByteArray ownPath = QFile::encodeName(own);
    const int fd = createOwn(own);
    if (fd < 0) {
        *why = SaveFailures::describeWriteFailure(path);
        return false;
    }
    if (existed)
        keepModeOf(fd, old);
    bool whole = writeAll(fd, bytes) && ::fsync(fd) == 0;
    whole = ::close(fd) == 0 && whole;
    QByteArray back;
    whole = whole && SaveFailures::readFileBytes(own, &back) && back == bytes;
    if (whole && putInPlace(ownPath, target, existed ? &old : nullptr))
        return true;
    ::unlink(ownPath.constData());
    *why = SaveFailures::describeWriteFailure(path);
    return false;
}

bool SettingsFile::isOwnName(const QString& name, const QString& of)
{
    // Ours, and what Qt's settings class made of it while it wrote it: its lock file (and that
    // lock's removal), and its save file beside it.
    static const QString tail = QStringLiteral("[0-9a-f]{16}(\\.lock|\\.lock\\.rmlock|\\.[A-Za-z0-9]{6})?$");
    const QRegularExpression own(QStringLiteral("^\\.") + QRegularExpression::escape(of) +
                                 QRegularExpression::escape(QLatin1String(kInfix)) + tail);
    return own.match(name).hasMatch();
}

void SettingsFile::removeLeftovers(const QString& file)
{
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isOwnName(name, info.fileName()))
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlink(path.constData()) == 0)
            qInfo().noquote() << "removed" << QFile::decodeName(path)
                              << "left by a save the program ended in";
    }
}
