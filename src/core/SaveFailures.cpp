#include "core/SaveFailures.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTextCodec>

#include <fcntl.h>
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

bool SaveFailures::reachedDisk(const QSettings& settings, const QVariantMap& written, QString* why)
{
    const QString file = settings.fileName();
    if (written.isEmpty())
        return true;
    if (file.isEmpty()) {
        *why = QStringLiteral("no settings file could be used");
        return false;
    }
    if (settings.status() == QSettings::NoError)
        return true;
    // The status may be that of an earlier save: what the file holds decides. Read from a copy of
    // its bytes: settings objects of one file share what they hold, unsaved changes included.
    QFile saved(file);
    QTemporaryFile copy;
    if (!saved.open(QIODevice::ReadOnly) || saved.size() > kMaxCheckedBytes || !copy.open() ||
        copy.write(saved.readAll()) != saved.size() || !copy.flush()) {
        *why = describeWriteFailure(file);
        return false;
    }
    QSettings disk(copy.fileName(), settings.format());
    if (settings.iniCodec())
        disk.setIniCodec(settings.iniCodec());
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const QVariant stored = disk.value(it.key());
        if (it.value().isValid() ? stored.toString() != it.value().toString() : stored.isValid()) {
            *why = describeWriteFailure(file);
            return false;
        }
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
