#include "core/SaveFailures.h"

#include "core/SettingsBound.h"
#include "core/SettingsFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStorageInfo>
#include <QStringList>
#include <QTextCodec>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct State {
    std::function<void(const QString&, bool)> teller;
    int shownMs = 0;
    QStringList waiting;    // texts for the host, in order
    QSet<QString> failures; // those of them that say a failure
    QString onScreen;       // the text told last, on screen until shownUntil
    QElapsedTimer clock;
    qint64 shownUntil = 0; // on `clock`
    bool timerSet = false;
    std::function<void(const char*)> stepHook;
};

State& state()
{
    static State s;
    if (!s.clock.isValid())
        s.clock.start();
    return s;
}

bool canWrite(const QString& path)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) == 0;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Tells the next waiting text once the one on screen has had its time.
void tellNext()
{
    State& s = state();
    if (!s.teller || s.waiting.isEmpty() || s.timerSet)
        return;
    const qint64 left = s.shownUntil - s.clock.elapsed();
    if (left > 0) {
        if (QCoreApplication::instance()) {
            s.timerSet = true;
            QTimer::singleShot(int(left), QCoreApplication::instance(), [] {
                state().timerSet = false;
                tellNext();
            });
        }
        return;
    }
    s.onScreen = s.waiting.takeFirst();
    s.shownUntil = s.clock.elapsed() + s.shownMs;
    s.teller(s.onScreen, s.failures.contains(s.onScreen));
    tellNext();
}

void say(const QString& text, bool failure)
{
    State& s = state();
    if (failure)
        s.failures.insert(text);
    // The same text waiting, or on screen now, is not said twice: the host reads it there.
    if (s.waiting.contains(text) || (s.onScreen == text && s.clock.elapsed() < s.shownUntil))
        return;
    s.waiting << text;
    tellNext();
}

// Larger settings files are no file of ours to read back.
constexpr qint64 kMaxCheckedBytes = SettingsBound::kMaxBytes;

// Qt's settings object saves under a lock file of its own (<file>.lock, its process's id written
// into it as it is made; <file>.lock.rmlock while it removes one a process ended without). One a
// kill left empty tells no process, and Qt waits for it to age (30 s) before it saves, on the
// window's thread. The callers hold the save lock of the file's folder, so no copy of the program
// is inside a save of the file: an empty one is a leftover.
void removeEmptyLocks(const QString& file)
{
    for (const char* suffix : {".lock", ".lock.rmlock"}) {
        const QByteArray lock = QFile::encodeName(file + QLatin1String(suffix));
        struct stat st;
        if (::lstat(lock.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
            st.st_uid == ::geteuid() && ::unlink(lock.constData()) == 0)
            qInfo().noquote() << "removed" << QFile::decodeName(lock)
                              << "left empty by a save the program ended in";
    }
}

// The second name a settings file is kept under while a save of it is checked.
QByteArray keptName(const QString& file)
{
    const QFileInfo info(file);
    return QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                             QStringLiteral(".keep"));
}

// Hides a settings object's own update requests: it would save from the event loop, unchecked.
class HoldUpdates : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::UpdateRequest; }
};

} // namespace

QString SaveFailures::failureText(What what)
{
    switch (what) {
    case What::DocumentList:
        return QStringLiteral("文档列表保存失败");
    case What::RememberedLogin:
        return QStringLiteral("记住密码保存失败");
    case What::Settings:
        break;
    }
    return QStringLiteral("设置保存失败");
}

void SaveFailures::report(const QString& file, const QString& why, What what)
{
    qWarning().noquote() << "not saved:" << file << "(" + why + ")";
    say(failureText(what), true);
}

void SaveFailures::report(const QString& file, const QString& why, What what, What also)
{
    report(file, why, what);
    say(failureText(also), true);
}

void SaveFailures::tell(const QString& text)
{
    say(text, false);
}

bool SaveFailures::readSettingsFile(const QString& path, int format, const char* codec, qint64 maxBytes,
                                    QMap<QString, QString>* out, QString* why, bool missingIsEmpty,
                                    const QVariantMap* valuesOf)
{
    out->clear();
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && missingIsEmpty)
            return true;
        *why = QStringLiteral("it cannot be read back: %1").arg(errorText(error));
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes;
    if (!ok) {
        *why = QStringLiteral("it reads back as no settings file of ours");
    } else {
        // Read through the descriptor's own name: where the file lies, never a copy, and never the
        // view a settings object of the file's name shares with every other (unsaved changes
        // included). A name of its own each time, so that no cached view of an earlier check
        // stands in for this one.
        static std::atomic<int> turn{0};
        const int named = ::fcntl(fd, F_DUPFD_CLOEXEC, 512 + (turn++ % 256));
        const int use = named >= 0 ? named : fd;
        QSettings disk(QStringLiteral("/proc/self/fd/%1").arg(use), QSettings::Format(format));
        if (codec)
            disk.setIniCodec(codec);
        ok = disk.status() == QSettings::NoError;
        if (ok) {
            for (const QString& key : disk.allKeys())
                out->insert(key,
                            !valuesOf || valuesOf->contains(key) ? disk.value(key).toString() : QString());
        } else {
            *why = QStringLiteral("it does not read back whole");
        }
        if (named >= 0)
            ::close(named);
    }
    ::close(fd);
    return ok;
}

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
    bool removes = false;
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        removes = removes || !it.value().isValid();
    // A save that removes keys keeps no second name, and one left by an earlier save goes first:
    // what it removes must not come back from it.
    ::unlink(kept.constData());
    struct stat before {
    };
    const bool existed = ::lstat(path.constData(), &before) == 0 && S_ISREG(before.st_mode);
    QByteArray beforeBytes;
    const bool inMemory = removes && existed && readFileBytes(file, &beforeBytes);
    const bool linked = !removes && existed && ::link(path.constData(), kept.constData()) == 0;
    step("kept");

    removeEmptyLocks(file);
    settings.sync();
    step("synced");

    // What the file must hold: what the settings object holds now (its changes merged over what
    // the file held), each key written with its value, each key removed gone.
    const QString codec = settings.iniCodec() ? QString::fromLatin1(settings.iniCodec()->name()) : QString();
    QMap<QString, QString> now;
    QString readWhy;
    // Every key, the values of those written (reading each value of a large file would double
    // the save's cost).
    bool whole =
        readSettingsFile(file, settings.format(), codec.isEmpty() ? nullptr : codec.toLatin1().constData(),
                         kMaxCheckedBytes, &now, &readWhy, true, &written);
    QString lost; // the first key that does not read back as it must
    const QStringList held = settings.allKeys();
    for (auto it = held.cbegin(); whole && lost.isEmpty() && it != held.cend(); ++it)
        if (!now.contains(*it))
            lost = *it;
    for (auto it = written.cbegin(); whole && lost.isEmpty() && it != written.cend(); ++it)
        if (it.value().isValid() ? !now.contains(it.key()) || now.value(it.key()) != it.value().toString()
                                 : now.contains(it.key()))
            lost = it.key();
    whole = whole && lost.isEmpty();
    step("checked");
    if (whole) {
        if (linked)
            ::unlink(kept.constData());
        return true;
    }
    *why = readWhy.isEmpty() ? describeWriteFailure(file) : readWhy;
    if (!lost.isEmpty() && readWhy.isEmpty())
        *why += QStringLiteral("; key %1 does not read back as saved").arg(lost);
    // Put back as it was, where the save replaced it.
    struct stat after {
    };
    const bool replaced = ::lstat(path.constData(), &after) != 0 || after.st_ino != before.st_ino ||
                          after.st_dev != before.st_dev;
    if (linked && replaced) {
        if (::rename(kept.constData(), path.constData()) != 0)
            qWarning().noquote() << "settings file not put back:" << file << errorText(errno);
    } else if (inMemory && replaced) {
        // Only where keys it did not remove are lost: never back into what the host removed when
        // nothing else is missing.
        bool othersLost = false;
        for (const QString& key : held)
            othersLost = othersLost || !now.contains(key);
        QString unused;
        if (othersLost && !writeWhole(file, beforeBytes, &unused))
            qWarning().noquote() << "settings file not put back:" << file << unused;
    }
    ::unlink(kept.constData());
    return false;
}

void SaveFailures::recoverInterruptedSave(const QString& file)
{
    if (file.isEmpty())
        return;
    const QByteArray kept = keptName(file);
    struct stat st;
    if (::lstat(kept.constData(), &st) != 0)
        return;
    QMap<QString, QString> then, now;
    QString why;
    if (!S_ISREG(st.st_mode) || !readSettingsFile(QFile::decodeName(kept), QSettings::IniFormat, nullptr,
                                                  kMaxCheckedBytes, &then, &why)) {
        if (S_ISREG(st.st_mode))
            ::unlink(kept.constData()); // larger than any file of ours: not one this program kept
        return;
    }
    // Keys alone are compared: what they are named does not depend on the text's codec.
    bool whole = st.st_size > 0 &&
                 readSettingsFile(file, QSettings::IniFormat, nullptr, kMaxCheckedBytes, &now, &why) &&
                 QFileInfo(file).size() > 0;
    for (auto it = then.cbegin(); whole && it != then.cend(); ++it)
        whole = now.contains(it.key());
    if (whole || then.isEmpty()) {
        ::unlink(kept.constData());
        return;
    }
    if (::rename(kept.constData(), QFile::encodeName(file).constData()) == 0)
        qWarning().noquote() << "settings file" << file << "put back as its last whole save left it";
}

void SaveFailures::putBackCutShortSave(const QString& file)
{
    if (file.isEmpty())
        return;
    const QByteArray kept = keptName(file);
    const QString keptFile = QFile::decodeName(kept);
    struct stat st;
    if (::lstat(kept.constData(), &st) != 0)
        return;
    QMap<QString, QString> then, now;
    QByteArray keptBytes;
    QString why;
    const bool settings = S_ISREG(st.st_mode) && readFileBytes(keptFile, &keptBytes) &&
                          readSettingsFile(keptFile, QSettings::IniFormat, nullptr, kMaxCheckedBytes, &then,
                                           &why) &&
                          !then.isEmpty();

    // How `file` shows a save cut short; empty where it does not. A file the host cannot read, a
    // link, or one larger than ours is no sign of one: the start deals with it as with any.
    QString cut;
    const QByteArray path = QFile::encodeName(file);
    struct stat at;
    if (::lstat(path.constData(), &at) != 0) {
        if (errno == ENOENT)
            cut = QStringLiteral("is gone");
    } else if (S_ISREG(at.st_mode) && at.st_size == 0) {
        cut = QStringLiteral("is empty");
    } else if (S_ISREG(at.st_mode)) {
        // Every line the program's saves write ends in a line end. A last line without one that
        // lost keys is a save's file cut short; a hand edit that removed keys keeps its line ends.
        QByteArray bytes;
        if (readFileBytes(file, &bytes) && !bytes.isEmpty() && !bytes.endsWith('\n')) {
            // Keys alone are compared: what they are named does not depend on the text's codec.
            bool lacks = !readSettingsFile(file, QSettings::IniFormat, nullptr, kMaxCheckedBytes, &now, &why);
            for (auto it = then.cbegin(); !lacks && it != then.cend(); ++it)
                lacks = !now.contains(it.key());
            if (lacks)
                cut = QStringLiteral("ends in a line cut short");
        }
    }
    if (cut.isEmpty() || !settings) {
        qInfo().noquote() << keptFile << "left as found:"
                          << (settings ? QStringLiteral("%1 is whole, nothing is put back from it").arg(file)
                                       : QStringLiteral("it does not read as a settings file"));
        return;
    }
    QString writeWhy;
    if (SettingsFile::writeBytes(file, keptBytes, &writeWhy))
        qWarning().noquote() << "settings file" << file << cut + ": put back from" << keptFile
                             << "(copied; it stays)";
    else
        qWarning().noquote() << "settings file" << file << cut + "; not put back from" << keptFile
                             << "(" + writeWhy + ")";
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

bool SaveFailures::readFileBytes(const QString& path, QByteArray* bytes, bool* missing)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (missing)
        *missing = fd < 0 && errno == ENOENT;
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

QVariant SaveFailures::storedValue(const QVariant& value)
{
    const QString text = value.type() == QVariant::String ? value.toString() : QString();
    const bool astral = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
    return astral ? QVariant(text.toUtf8()) : value;
}

void SaveFailures::holdAutomaticSaves(QSettings& settings)
{
    settings.installEventFilter(new HoldUpdates(&settings));
}

void SaveFailures::setTeller(std::function<void(const QString&, bool)> teller, int shownMs)
{
    State& s = state();
    s.teller = std::move(teller);
    s.shownMs = shownMs;
    tellNext();
}

void SaveFailures::resetForTesting()
{
    State& s = state();
    s.waiting.clear();
    s.onScreen.clear();
    s.shownUntil = 0;
}

void SaveFailures::setStepHookForTesting(std::function<void(const char*)> hook)
{
    state().stepHook = std::move(hook);
}

void SaveFailures::step(const char* name)
{
    if (state().stepHook)
        state().stepHook(name);
}
