#include "core/SettingsStandIn.h"

#include "core/DataCenter.h"
#include "core/PrivateFiles.h"
#include "core/SaveFailures.h"
#include "core/SettingsBound.h"
#include "core/SettingsFile.h"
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
#include <QTextCodec>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString kFolderKey = QStringLiteral("stand-in/folder");
const QString kBaseKey = QStringLiteral("stand-in/base");
// Base records that are not digests; being shorter than 64 characters, neither is ever taken for a
// copy's name by base or dropBases.
const QString kNoConfig = QStringLiteral("none");
const QString kUnread = QStringLiteral("unread");

// 64 lowercase hexadecimal digits; m_name takes the first 32, basePath the first 16.
QString digestOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The folder as a stand-in records it: its path as text, or, when its bytes are no UTF-8 (a name
// made on a system of another encoding), "bytes:" and the bytes percent-encoded, so that two
// folders whose names decode to the same text are never taken for one.
QString folderRecord(const QByteArray& bytes)
{
    // invalidChars counts the bytes that do not decode as UTF-8. For example, the bytes
    // "/srv/\xe9t\xe9" give "bytes:/srv/%E9t%E9", because "/" is excluded from the encoding. A
    // path that does not start with "/" also takes the bytes form.
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && bytes.startsWith('/'))
        return text;
    return QStringLiteral("bytes:") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

} // namespace

SettingsStandIn::SettingsStandIn(const QString& configFile)
    : SettingsStandIn(QFile::encodeName(QFileInfo(configFile).absolutePath()))
{
}

SettingsStandIn::SettingsStandIn(const QByteArray& folder)
{
    // Its canonical path, as bytes: no text stands between the folder and its stand-in.
    QByteArray canonical;
    // realpath resolves links and ".."; when it fails, for example on a folder that does not
    // exist, the cleaned path is used as given, with its links unresolved.
    if (char* real = ::realpath(folder.constData(), nullptr)) {
        canonical = QByteArray(real);
        ::free(real);
    } else {
        canonical = QFile::encodeName(QDir::cleanPath(QFile::decodeName(folder)));
    }
    m_folder = folderRecord(canonical);
    // The file is "<dataFolder>/<32 hex digits>.ini", so one folder's bytes always give the same
    // name.
    m_name = digestOf(canonical).left(32);
    m_path = dataFolder() + QLatin1Char('/') + m_name + QStringLiteral(".ini");
}

QString SettingsStandIn::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/solvek/settings");
}

QString SettingsStandIn::lockFile()
{
    // The lock sits in the settings folder's parent, so it exists before makeDir creates the
    // settings folder.
    return QFileInfo(dataFolder()).path() + QStringLiteral("/.settings.lock");
}

SettingsStandIn::Config SettingsStandIn::readConfig(const QString& file, const QString& unlessRecord)
{
    Config config;
    if (file.isEmpty())
        return config;
    bool missing = false;
    QString why;
    // On a read failure, the state is Missing only when the file is absent; otherwise it keeps
    // Config's default.
    if (!SaveFailures::readFileBytes(file, &config.bytes, &missing)) {
        if (missing)
            config.state = Config::State::Missing;
        return config;
    }
    // As the stand-in took it: its keys are those of the copy, and not needed.
    if (!unlessRecord.isEmpty() && digestOf(config.bytes) == unlessRecord) {
        config.state = Config::State::Read;
        config.keysRead = false;
        return config;
    }
    // Bytes that read but do not parse as INI within the bound leave the state unset, so recordOf
    // gives "unread".
    if (SaveFailures::readSettingsFile(file, QSettings::IniFormat, "utf-8", SettingsBound::kMaxBytes,
                                       &config.keys, &why))
        config.state = Config::State::Read;
    return config;
}

SettingsStandIn::Found SettingsStandIn::read(Keys* keys, QString* base, QString* why) const
{
    // Cleared first, so a caller never sees values from an earlier call whatever is returned.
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
    // A matching file name alone is not enough: the path the file records must equal this folder's
    // record exactly.
    if (folder != m_folder) {
        *why = folder.isEmpty() ? QStringLiteral("it records no working folder")
                                : QStringLiteral("it stands in for %1").arg(folder);
        return Found::NotOurs;
    }
    *base = all.value(kBaseKey);
    // Only settings reach the caller; the record keys are returned through base or not at all.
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
    // For example, a record starting "0123456789abcdef" gives
    // "<dataFolder>/<m_name>.0123456789abcdef.base". base checks the whole digest when it reads
    // the copy.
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
    // An existing copy with the same bytes is kept as is, and no write is made.
    if (SaveFailures::readFileBytes(path, &there) && there == config.bytes)
        return true;
    // Creates the settings folder under its parent before writing the copy through a file of the
    // program's own name.
    return PrivateFiles::makeDir(QFileInfo(dataFolder()).path(), QFileInfo(dataFolder()).fileName(), why) &&
           SettingsFile::writeBytes(path, config.bytes, why);
}

std::optional<SettingsStandIn::Keys> SettingsStandIn::base(const QString& record, QString* why) const
{
    const auto unknown = [why](const QString& reason) {
        // why may be null; the reason is then dropped.
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (record == kNoConfig)
        return Keys();
    if (record == kUnread)
        return unknown(QStringLiteral("config.ini could not be read when the stand-in took it"));
    // Anything other than the two words and a full 64-digit digest is no record of a copy.
    if (record.size() != 64)
        return unknown(QStringLiteral("the stand-in records no copy of it"));
    const QString path = basePath(record);
    QByteArray bytes;
    bool missing = false;
    Keys keys;
    QString readWhy;
    if (!SaveFailures::readFileBytes(path, &bytes, &missing))
        return unknown(missing ? QStringLiteral("its copy %1 is missing").arg(path)
                               : QStringLiteral("its copy %1 cannot be read").arg(path));
    // The copy must be the one recorded: one cut short or changed tells nothing.
    if (digestOf(bytes) != record ||
        !SaveFailures::readSettingsFile(path, QSettings::IniFormat, "utf-8", SettingsBound::kMaxBytes, &keys,
                                        &readWhy))
        return unknown(QStringLiteral("its copy %1 is damaged").arg(path));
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
    // An unlink that fails for a reason other than absence falls back to truncating the file. why
    // is then set even when true is returned.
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
    // What the saves of the stand-in and of its copies of config.ini leave: SettingsFile's names
    // for them, and those alone.
    const QRegularExpression ours(
        QStringLiteral("^\\.(%1\\.(ini|[0-9a-f]{16}\\.base))%2")
            .arg(m_name, QRegularExpression::escape(QLatin1String(SettingsFile::kInfix))));
    // A set, so that each file's leftovers are swept once however many of them are found.
    QSet<QString> files;
    for (const QString& name : QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = ours.match(name);
        if (match.hasMatch() && SettingsFile::isOwnName(name, match.captured(1)))
            files.insert(match.captured(1));
    }
    for (const QString& file : qAsConst(files))
        SettingsFile::removeLeftovers(dataFolder() + QLatin1Char('/') + file);
}

bool SettingsStandIn::takeUnrecorded(const Writer& record) const
{
    struct stat st;
    // An empty file is no file to take.
    if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0 || st.st_size == 0)
        return false;
    Keys keys;
    QString why;
    // Only a private, readable file that holds settings and has no folder record is taken.
    if (PrivateFiles::sharedFolder(dataFolder(), &why) || !PrivateFiles::usableFile(m_path, &why) ||
        !SaveFailures::readSettingsFile(m_path, QSettings::IniFormat, "utf-8", SettingsBound::kMaxBytes,
                                        &keys, &why) ||
        keys.contains(kFolderKey) || keys.isEmpty())
        return false;
    // Its name is this folder's digest: no other folder's copy makes it.
    if (!record(m_path, this->record(kUnread), &why)) {
        qWarning().noquote() << "settings file" << m_path
                             << "records no working folder and cannot be taken:" << why;
        return false;
    }
    qWarning().noquote()
        << "settings file" << m_path
        << "recorded no working folder (an earlier version saved into it after it was carried"
           " back): taken as"
        << m_folder << "'s, its values over config.ini's";
    return true;
}

bool SettingsStandIn::takeEarlierStandIn(bool configTakesNoSaves, const Writer& record) const
{
    // A config.ini in the settings folder's parent, taken only when it records this folder, or
    // records none while config.ini takes no saves.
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
        // Leftovers are removed only while the lock is held. A busy lock means another process is
        // saving there, and nothing is moved.
        if (lock.held())
            SettingsFile::removeLeftovers(earlier);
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
    // A function-wide static: the warning is given once per process, whichever folder asks.
    static bool said = false;
    if (!said) {
        said = true;
        if (readable && !ours)
            why = recorded.isEmpty() ? QStringLiteral("this folder's config.ini takes the saves")
                                     : QStringLiteral("it stands in for ") + recorded;
        qWarning().noquote() << "settings file" << earlier
                             << "of an earlier version not taken here (" + why + ");"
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
    // Only canonical non-negative numbers count: "3" is a list index, while "03", "+3" and "-1"
    // are not.
    return ok && index >= 0 && rest == QString::number(index);
}

QStringList listOf(const SettingsStandIn::Keys& keys, const QString& uid)
{
    return CDataCenter::readDocInfo(keys, uid).keys;
}

} // namespace

SettingsStandIn::Keys SettingsStandIn::merge(const Keys& standIn, const std::optional<Keys>& config,
                                             const std::optional<Keys>& base, QStringList* setAside)
{
    if (!config)
        return standIn;
    // The groups that hold a document list.
    QSet<QString> lists;
    // A group holds a list when any of the three maps has a top-level "<group>/count". For a null
    // base, the iterator is set to standIn.cend() and the loop never runs.
    for (const Keys* keys : {&standIn, &*config, base ? &*base : nullptr})
        for (auto it = keys ? keys->cbegin() : standIn.cend(); keys && it != keys->cend(); ++it)
            if (it.key().endsWith(QLatin1String("/count")) && it.key().count(QLatin1Char('/')) == 1)
                lists.insert(it.key().section(QLatin1Char('/'), 0, 0));
    const auto inList = [&lists](const QString& key) {
        const int slash = key.indexOf(QLatin1Char('/'));
        // Exactly one slash, a list group, and "count" or an index: "docs/0" is a list key,
        // "docs/title" and "docs/a/0" are not.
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
        if (!base && setAside && !edited && config->contains(key) && config->value(key) != standIn.value(key))
            *setAside << QStringLiteral("%1 (config.ini \"%2\", kept \"%3\")")
                             .arg(key, config->value(key), standIn.value(key));
    }
    for (const QString& uid : qAsConst(lists)) {
        const QStringList ours = listOf(standIn, uid);
        const QStringList theirs = listOf(*config, uid);
        QStringList list;
        // Example: then [a,b], ours [a,b,c], theirs [b,d]. a was removed in config and is dropped,
        // b and c stay, d is new and is added, giving [b,c,d].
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
        // Renumbered from 0. The old index keys were left out above, so no stale index survives
        // past the new count.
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
