#include "core/SettingsStandIn.h"

#include "core/DataCenter.h"
#include "core/PrivateFiles.h"
#include "core/SaveFailures.h"
#include "core/SettingsBound.h"
#include "core/UserFolderLock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString kFolderKey = QStringLiteral("stand-in/folder");
const QString kBaseKey = QStringLiteral("stand-in/base");
const QString kNoConfig = QStringLiteral("none");
const QString kUnread = QStringLiteral("unread");

QString digestOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// This run's start, in seconds of the clock files are stamped with: what a save of this run makes
// is never older.
qint64 runStarted()
{
    static const qint64 started = [] {
        QFile stat(QStringLiteral("/proc/self/stat"));
        QFile boot(QStringLiteral("/proc/stat"));
        if (!stat.open(QIODevice::ReadOnly) || !boot.open(QIODevice::ReadOnly))
            return qint64(0);
        // Field 22, counted after the command's closing parenthesis (the command may hold spaces).
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const qint64 ticks = fields.size() > 19 ? fields.at(19).toLongLong() : -1;
        qint64 bootTime = -1;
        for (const QByteArray& row : boot.readAll().split('\n'))
            if (row.startsWith("btime "))
                bootTime = row.mid(6).trimmed().toLongLong();
        if (ticks < 0 || bootTime <= 0)
            return qint64(0);
        return bootTime + ticks / ::sysconf(_SC_CLK_TCK);
    }();
    return started;
}

void removeLeft(const QString& folder, const QRegularExpression& pattern)
{
    if (!QFileInfo(folder).isDir())
        return;
    // Another copy saving there holds the lock (or is stopped in its save): its files are left.
    const FolderLock lock(folder);
    if (!lock.held())
        return;
    const qint64 started = runStarted();
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!pattern.match(name).hasMatch())
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_mtim.tv_sec >= started)
            continue;
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            qInfo().noquote() << "removed" << path << "left by a save the program ended in";
    }
}

} // namespace

void removeLeftSettingsSaves(const QString& file)
{
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    removeLeft(info.absolutePath(),
               QRegularExpression(
                   QStringLiteral("^%1\\.[A-Za-z]{6}$").arg(QRegularExpression::escape(info.fileName()))));
}

SettingsStandIn::SettingsStandIn(const QString& configFile)
{
    const QString absolute = QFileInfo(configFile).absolutePath();
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    m_folder = canonical.isEmpty() ? QDir::cleanPath(absolute) : canonical;
    m_name = digestOf(QFile::encodeName(m_folder)).left(32);
    m_path = dataFolder() + QLatin1Char('/') + m_name + QStringLiteral(".ini");
}

QString SettingsStandIn::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/solvek/settings");
}

SettingsStandIn::Config SettingsStandIn::readConfig(const QString& file)
{
    Config config;
    if (file.isEmpty())
        return config;
    bool missing = false;
    QString why;
    if (SaveFailures::readFileBytes(file, &config.bytes, &missing) &&
        SaveFailures::readSettingsFile(file, QSettings::IniFormat, "utf-8", SettingsBound::kMaxBytes,
                                       &config.keys, &why))
        config.state = Config::State::Read;
    else if (missing)
        config.state = Config::State::Missing;
    return config;
}

SettingsStandIn::Found SettingsStandIn::read(Keys* keys, QString* base, QString* why) const
{
    keys->clear();
    base->clear();
    struct stat st;
    if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return Found::None;
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return Found::NotOurs;
    }
    if (PrivateFiles::sharedFolder(dataFolder(), why) || !PrivateFiles::usableFile(m_path, why))
        return Found::NotOurs;
    if (st.st_size == 0)
        return Found::None;
    Keys all;
    if (!SaveFailures::readSettingsFile(m_path, QSettings::IniFormat, "utf-8", SettingsBound::kMaxBytes, &all,
                                        why))
        return Found::NotOurs;
    const QString folder = all.value(kFolderKey);
    if (folder != m_folder) {
        *why = folder.isEmpty() ? QStringLiteral("it records no working folder")
                                : QStringLiteral("it stands in for %1").arg(folder);
        return Found::NotOurs;
    }
    *base = all.value(kBaseKey);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (!isRecordKey(it.key()))
            keys->insert(it.key(), it.value());
    return Found::Ours;
}

bool SettingsStandIn::isRecordKey(const QString& key)
{
    return key.startsWith(QLatin1String("stand-in/"));
}

QVariantMap SettingsStandIn::record(const QString& base) const
{
    return {{kFolderKey, m_folder}, {kBaseKey, base}};
}

QString SettingsStandIn::basePath(const QString& record) const
{
    return dataFolder() + QLatin1Char('/') + m_name + QLatin1Char('.') + record.left(16) +
           QStringLiteral(".base");
}

QString SettingsStandIn::recordOf(const Config& config)
{
    if (config.state != Config::State::Read)
        return config.state == Config::State::Missing ? kNoConfig : kUnread;
    return digestOf(config.bytes);
}

bool SettingsStandIn::keepBase(const Config& config, QString* base, QString* why) const
{
    *base = recordOf(config);
    if (config.state != Config::State::Read)
        return true;
    const QString path = basePath(*base);
    QByteArray there;
    if (SaveFailures::readFileBytes(path, &there) && there == config.bytes)
        return true;
    return PrivateFiles::makeDir(QFileInfo(dataFolder()).path(), QFileInfo(dataFolder()).fileName(), why) &&
           PrivateFiles::makeFile(path, why) && SaveFailures::writeWhole(path, config.bytes, why);
}

std::optional<SettingsStandIn::Keys> SettingsStandIn::base(const QString& record) const
{
    if (record == kNoConfig)
        return Keys();
    if (record.size() != 64)
        return std::nullopt;
    const QString path = basePath(record);
    QByteArray bytes;
    Keys keys;
    QString why;
    // The copy must be the one recorded: one cut short or changed tells nothing.
    if (!SaveFailures::readFileBytes(path, &bytes) || digestOf(bytes) != record ||
        !SaveFailures::readSettingsFile(path, QSettings::IniFormat, "utf-8", SettingsBound::kMaxBytes, &keys,
                                        &why))
        return std::nullopt;
    return keys;
}

void SettingsStandIn::dropBases(const QString& keep) const
{
    const QString kept = keep.size() == 64 ? QFileInfo(basePath(keep)).fileName() : QString();
    const QRegularExpression copies(QStringLiteral("^%1\\.[0-9a-f]{16}\\.base$").arg(m_name));
    for (const QString& name : QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name != kept && copies.match(name).hasMatch())
            QFile::remove(dataFolder() + QLatin1Char('/') + name);
}

bool SettingsStandIn::retire(QString* why) const
{
    const QByteArray path = QFile::encodeName(m_path);
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        // Emptied, it holds nothing a later start would take.
        const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    dropBases();
    return true;
}

void SettingsStandIn::removeLeftSaves() const
{
    removeLeft(
        dataFolder(),
        QRegularExpression(QStringLiteral("^%1\\.(ini|[0-9a-f]{16}\\.base)\\.[A-Za-z]{6}$").arg(m_name)));
}

bool SettingsStandIn::takeEarlierStandIn(bool configTakesNoSaves, const Writer& record) const
{
    const QString earlier = QFileInfo(dataFolder()).path() + QStringLiteral("/config.ini");
    if (!QFileInfo::exists(earlier))
        return false;
    Keys keys;
    QString why;
    const bool readable = PrivateFiles::usableFile(earlier, &why) &&
                          SaveFailures::readSettingsFile(earlier, QSettings::IniFormat, "utf-8",
                                                         SettingsBound::kMaxBytes, &keys, &why);
    const QString recorded = keys.value(kFolderKey);
    const bool ours = recorded == m_folder || (recorded.isEmpty() && configTakesNoSaves);
    if (readable && ours && !QFileInfo::exists(m_path)) {
        // Another copy taking it at the same moment: the one that renames it first has it.
        const FolderLock lock(QFileInfo(earlier).path());
        if (!lock.busy() && QFileInfo::exists(earlier) &&
            PrivateFiles::makeDir(QFileInfo(dataFolder()).path(), QFileInfo(dataFolder()).fileName(), &why) &&
            (!recorded.isEmpty() || record(earlier, this->record(QStringLiteral("unread")), &why)) &&
            ::renameat2(AT_FDCWD, QFile::encodeName(earlier).constData(), AT_FDCWD,
                        QFile::encodeName(m_path).constData(), RENAME_NOREPLACE) == 0) {
            qWarning().noquote() << "settings file" << earlier << "of an earlier version taken as" << m_path
                                 << "for" << m_folder;
            return true;
        }
        if (why.isEmpty())
            why = lock.busy() ? QStringLiteral("another copy of the program is saving there")
                              : QString::fromLocal8Bit(std::strerror(errno));
    }
    static bool said = false;
    if (!said) {
        said = true;
        if (readable && !ours)
            why = recorded.isEmpty() ? QStringLiteral("this folder's config.ini takes the saves")
                                     : QStringLiteral("it stands in for ") + recorded;
        qWarning().noquote() << "settings file" << earlier << "of an earlier version not taken here (" + why + ");"
                             << "left as it is";
    }
    return false;
}

namespace
{

bool listKey(const QString& rest)
{
    if (rest == QLatin1String("count"))
        return true;
    bool ok = false;
    const int index = rest.toInt(&ok);
    return ok && index >= 0 && rest == QString::number(index);
}

QStringList listOf(const SettingsStandIn::Keys& keys, const QString& uid)
{
    return CDataCenter::readDocInfo(keys, uid).keys;
}

} // namespace

SettingsStandIn::Keys SettingsStandIn::merge(const Keys& standIn, const std::optional<Keys>& config,
                                             const std::optional<Keys>& base)
{
    if (!config)
        return standIn;
    // The groups that hold a document list.
    QSet<QString> lists;
    for (const Keys* keys : {&standIn, &*config, base ? &*base : nullptr})
        for (auto it = keys ? keys->cbegin() : standIn.cend(); keys && it != keys->cend(); ++it)
            if (it.key().endsWith(QLatin1String("/count")) && it.key().count(QLatin1Char('/')) == 1)
                lists.insert(it.key().section(QLatin1Char('/'), 0, 0));
    const auto inList = [&lists](const QString& key) {
        const int slash = key.indexOf(QLatin1Char('/'));
        return slash > 0 && key.indexOf(QLatin1Char('/'), slash + 1) < 0 && lists.contains(key.left(slash)) &&
               listKey(key.mid(slash + 1));
    };
    Keys out;
    QSet<QString> all;
    for (const Keys* keys : {&standIn, &*config})
        for (auto it = keys->cbegin(); it != keys->cend(); ++it)
            all.insert(it.key());
    if (base)
        for (auto it = base->cbegin(); it != base->cend(); ++it)
            all.insert(it.key());
    for (const QString& key : qAsConst(all)) {
        if (inList(key) || isRecordKey(key))
            continue;
        // Changed in config.ini since the stand-in took it (its value, or there or not): config.ini's.
        const bool edited =
            base ? config->contains(key) != base->contains(key) || config->value(key) != base->value(key)
                 : !standIn.contains(key);
        const Keys& from = edited ? *config : standIn;
        if (from.contains(key))
            out.insert(key, from.value(key));
    }
    for (const QString& uid : qAsConst(lists)) {
        const QStringList ours = listOf(standIn, uid);
        const QStringList theirs = listOf(*config, uid);
        QStringList list;
        if (base) {
            const QStringList then = listOf(*base, uid);
            if (theirs == then) {
                list = ours;
            } else {
                for (const QString& key : ours)
                    if (!then.contains(key) || theirs.contains(key))
                        list << key;
                for (const QString& key : theirs)
                    if (!then.contains(key) && !ours.contains(key))
                        list << key;
            }
        } else {
            list = ours;
            for (const QString& key : theirs)
                if (!key.isEmpty() && !list.contains(key))
                    list << key;
        }
        if (list.isEmpty() && !standIn.contains(uid + QStringLiteral("/count")) &&
            !config->contains(uid + QStringLiteral("/count")))
            continue;
        for (int i = 0; i < list.size(); ++i)
            out.insert(uid + QLatin1Char('/') + QString::number(i), list.at(i));
        out.insert(uid + QStringLiteral("/count"), QString::number(list.size()));
    }
    return out;
}

QVariantMap SettingsStandIn::changes(const Keys& from, const Keys& to)
{
    QVariantMap changed;
    for (auto it = to.cbegin(); it != to.cend(); ++it)
        if (!from.contains(it.key()) || from.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    for (auto it = from.cbegin(); it != from.cend(); ++it)
        if (!to.contains(it.key()) && !isRecordKey(it.key()))
            changed.insert(it.key(), QVariant());
    return changed;
}
