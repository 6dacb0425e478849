// CDataCenter: which file the settings are read from and saved to, and the saves themselves (see
// the class's header).
#include "core/DataCenter.h"

#include "core/PrivateFiles.h"
#include "core/SaveFailures.h"
#include "core/SettingsBound.h"
#include "core/SettingsFile.h"
#include "core/SettingsStandIn.h"
#include "core/UserFolderLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{

const QString kGroup = QStringLiteral("setting/");
// Retries of a save another copy holds up: soon, then, once the host was told, now and then.
constexpr int kRetryMs = 50;
constexpr int kRetryLaterMs = 500;
// At the quit, the windows gone, a save another copy holds up is waited for this long.
constexpr int kQuitWaitMs = 1000;

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A path as the host reads it: the home folder as "~".
QString shownPath(const QString& path)
{
    const QString home = QDir::homePath();
    return path.startsWith(home + QLatin1Char('/')) ? QLatin1Char('~') + path.mid(home.size()) : path;
}

// What stands at `path` (followed when a link): device, inode, size, modification time and the
// time of its last change of any kind (which no one can set back), or empty.
QByteArray fileStamp(const QString& path, struct stat* out = nullptr)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    if (out)
        *out = st;
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':' +
           QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
}

// Names the settings file in the log when its file system keeps it readable by others.
void sayIfReadable(const QString& file)
{
    const QString note = PrivateFiles::stillReadableOnce(file);
    if (!note.isEmpty())
        qWarning().noquote() << "settings file not private:" << note;
}

bool canAccess(const QString& path, int mode)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

// Whether a save can replace `file`: the settings class writes a new file beside it (and a lock
// file) and renames it over the old one, so its folder must take new files too.
bool writable(const QString& file, QString* why)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!canAccess(folder, W_OK | X_OK)) {
        *why = QStringLiteral("%1 cannot be written in: %2")
                   .arg(folder, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (QFileInfo::exists(file) && !canAccess(file, R_OK | W_OK)) {
        *why = QStringLiteral("%1 cannot be written: %2").arg(file, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

// A settings file past the settings bound is no file of ours: reading it would hold the start for
// a minute and take gigabytes. It is renamed aside, never deleted; true when nothing of that size
// is left at `file`.
bool setAsideIfHuge(const QString& file, QString* why)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() <= SettingsBound::kMaxBytes)
        return true;
    const QByteArray from = QFile::encodeName(file);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString aside = file + QStringLiteral(".too-large-") + stamp +
                              (attempt ? QStringLiteral("-%1").arg(attempt) : QString());
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(aside).constData(),
                        RENAME_NOREPLACE) == 0) {
            qWarning().noquote() << "settings file" << file << "of" << info.size()
                                 << "bytes is too large to be one of ours: not read, kept as" << aside;
            SaveFailures::tell(QStringLiteral("设置文件过大未读取，已另存为%1").arg(shownPath(aside)));
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *why = QStringLiteral("%1 is too large to read (%2 bytes) and cannot be set aside: %3")
               .arg(file)
               .arg(info.size())
               .arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
}

QMap<QString, QVariant> variants(const SettingsStandIn::Keys& keys)
{
    QMap<QString, QVariant> out;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// The keys and values a settings object holds, as text.
SettingsStandIn::Keys keysOf(const QSettings& settings)
{
    SettingsStandIn::Keys keys;
    for (const QString& key : settings.allKeys())
        if (!SettingsStandIn::isRecordKey(key))
            keys.insert(key, settings.value(key).toString());
    return keys;
}

QVariantMap listEntries(const QString& uid, const QStringList& keys)
{
    QVariantMap entries;
    for (int i = 0; i < keys.size(); ++i)
        entries.insert(uid + QLatin1Char('/') + QString::number(i), SaveFailures::storedValue(keys.at(i)));
    entries.insert(uid + QStringLiteral("/count"), QString::number(keys.size()));
    return entries;
}

// `into` with `over`'s values over its own.
QVariantMap overlaid(QVariantMap into, const QVariantMap& over)
{
    for (auto it = over.cbegin(); it != over.cend(); ++it)
        into.insert(it.key(), it.value());
    return into;
}

// Says that the list, the settings or both were not saved.
void reportNotSaved(const QString& file, const QString& why, bool list, bool settings)
{
    if (list && settings)
        SaveFailures::report(file, why, SaveFailures::What::DocumentList, SaveFailures::What::Settings);
    else
        SaveFailures::report(file, why,
                             list ? SaveFailures::What::DocumentList : SaveFailures::What::Settings);
}

} // namespace

// The settings file the store may use: `wanted` when it is the user's alone (a regular file of the
// user's or none yet, in a folder nobody else can swap it in), tightened to 0600 when found looser.
// A link the user made to a file of their own (a dotfiles folder) stands for that file, when nobody
// else can change where it leads. Empty otherwise (`why` says why): such a file is never read.
QString CDataCenter::privateConfig(const QString& wanted, QString* why)
{
    const QString folder = QFileInfo(wanted).absolutePath();
    QDir().mkpath(folder); // as QSettings would at its first save
    if (PrivateFiles::sharedFolder(folder, why))
        return QString();
    const QString file = PrivateFiles::followOwnLinks(wanted, why);
    if (file.isEmpty() || !setAsideIfHuge(file, why) ||
        (QFileInfo::exists(file) && !PrivateFiles::tighten(file, why)))
        return QString();
    sayIfReadable(file);
    return file;
}

void CDataCenter::start(const QString& wanted)
{
    m_standIn = std::make_unique<SettingsStandIn>(wanted);
    QString why;
    m_config = privateConfig(wanted, &why);
    m_configWhy = m_config.isEmpty() ? why : QString();
    removeLeftovers();
    QString writeWhy;
    const bool takes = !m_config.isEmpty() && writable(m_config, &writeWhy);
    m_standIn->takeEarlierStandIn(!takes, &CDataCenter::writeChecked);
    if (m_configWhy.isEmpty() && !takes)
        m_configWhy = writeWhy;

    SettingsStandIn::Keys saved;
    QString record;
    const SettingsStandIn::Found found = m_standIn->read(&saved, &record, &why);
    if (found == SettingsStandIn::Found::NotOurs) {
        m_standInUsable = false;
        qWarning().noquote() << "settings file" << m_standIn->path() << "not used (" + why + ")";
    }
    if (found != SettingsStandIn::Found::Ours) {
        if (found == SettingsStandIn::Found::None) {
            // Copies of config.ini no stand-in records; another copy making the stand-in right now
            // holds its save lock.
            const FileLock saving(SettingsStandIn::lockFile(), m_standIn->lockName(), FileLock::Kind::Saving);
            if (saving.held())
                m_standIn->dropBases();
        }
        // A file without rights is not read (nor what this process read of it before).
        openSettings(m_config.isEmpty() || !QFileInfo::exists(m_config) || canAccess(m_config, R_OK)
                         ? m_config
                         : QString());
        if (!takes)
            qWarning().noquote() << "settings file" << wanted
                                 << "does not take the saves (" + m_configWhy + ");"
                                 << (m_standInUsable ? "they go to " + m_standIn->path()
                                                     : QStringLiteral("they last for this run only"));
        return;
    }
    if (takes && carryBack())
        return;
    goOnStandIn(takes, saved, record);
}

void CDataCenter::removeLeftovers()
{
    // Only while no other copy saves the file: what it is writing is not left yet.
    if (!m_config.isEmpty()) {
        const FolderLock lock(QFileInfo(m_config).absolutePath());
        if (lock.held()) {
            SettingsFile::removeLeftovers(m_config);
            SaveFailures::putBackCutShortSave(m_config);
        }
    }
    if (QFileInfo(SettingsStandIn::dataFolder()).isDir()) {
        const FileLock saving(SettingsStandIn::lockFile(), m_standIn->lockName(), FileLock::Kind::Saving);
        if (saving.held()) {
            m_standIn->removeLeftSaves();
            m_standIn->takeUnrecorded(&CDataCenter::writeChecked);
        }
    }
}

SettingsStandIn::Keys CDataCenter::truthOf(const SettingsStandIn::Keys& saved, const QString& record,
                                           const SettingsStandIn::Config& config)
{
    const bool read = config.state == SettingsStandIn::Config::State::Read;
    // config.ini as the stand-in last took it: nothing changed in it since.
    if (read && SettingsStandIn::recordOf(config) == record)
        return saved;
    QString unknown;
    QStringList setAside;
    const SettingsStandIn::Keys truth =
        SettingsStandIn::merge(saved, read ? std::optional<SettingsStandIn::Keys>(config.keys) : std::nullopt,
                               m_standIn->base(record, &unknown), &setAside);
    // No hand edit is set aside without a word.
    if (!setAside.isEmpty())
        qWarning().noquote() << "settings of" << m_standIn->path() << "and" << m_config
                             << ": what config.ini held when the stand-in took its place is not known (" +
                                    unknown + "); the stand-in's values kept over config.ini's for"
                             << setAside.join(QStringLiteral(", "));
    return truth;
}

bool CDataCenter::carryBack()
{
    // Retired only when no other copy runs on it (each holds it shared as long as it may save
    // into it), nor saves it or config.ini now.
    const FileLock alone(SettingsStandIn::lockFile(), m_standIn->lockName(), FileLock::Kind::Using);
    const FileLock saving(SettingsStandIn::lockFile(), m_standIn->lockName(), FileLock::Kind::Saving);
    const FolderLock lock(QFileInfo(m_config).absolutePath());
    QString why;
    if (alone.busy())
        why = QStringLiteral("another copy of the program runs on it");
    else if (saving.busy() || lock.busy())
        why = QStringLiteral("another copy of the program is saving it");
    if (!why.isEmpty()) {
        qWarning().noquote() << "settings of" << m_standIn->path() << "not carried back into" << m_config
                             << "(" + why + ")";
        return false;
    }
    // Read again under the locks: what another copy saved up to now is in it.
    SettingsStandIn::Keys saved;
    QString record;
    const SettingsStandIn::Found found = m_standIn->read(&saved, &record, &why);
    if (found != SettingsStandIn::Found::Ours) {
        // Carried back by another copy meanwhile: config.ini holds the settings.
        m_standInUsable = found != SettingsStandIn::Found::NotOurs;
        openSettings(m_config);
        return true;
    }
    const SettingsStandIn::Config config = SettingsStandIn::readConfig(m_config);
    const bool read = config.state == SettingsStandIn::Config::State::Read;
    const SettingsStandIn::Keys truth = truthOf(saved, record, config);
    const QVariantMap changes =
        read ? SettingsStandIn::changes(config.keys, truth) : SettingsStandIn::changes({}, truth);
    QMap<QString, QVariant> after = read ? variants(config.keys) : QMap<QString, QVariant>();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        it.value().isValid() ? void(after.insert(it.key(), it.value())) : void(after.remove(it.key()));
    if (SettingsBound::bytesAtMost(after) > SettingsBound::kMaxBytes) {
        why = QStringLiteral("it would be larger than a settings file may be");
    } else if (PrivateFiles::makeFile(m_config, &why) && SettingsFile::save(m_config, changes, &why)) {
        SaveFailures::step("carried back");
        openSettings(m_config);
        if (m_standIn->retire(&why))
            qWarning().noquote() << "settings file" << m_standIn->path() << "carried back into" << m_config
                                 << "and retired";
        else
            qWarning().noquote() << "settings file" << m_standIn->path() << "carried back into" << m_config
                                 << "but not retired:" << why;
        SaveFailures::step("retired");
        return true;
    }
    qWarning().noquote() << "settings of" << m_standIn->path() << "not carried back into" << m_config
                         << "(" + why + ")";
    return false;
}

void CDataCenter::goOnStandIn(bool configTakes, const SettingsStandIn::Keys& saved, const QString& record)
{
    // Held for as long as this copy may save into it: no start retires it meanwhile.
    m_using = std::make_unique<FileLock>(SettingsStandIn::lockFile(), m_standIn->lockName(),
                                         FileLock::Kind::Using, true);
    openSettings(m_standIn->path());
    m_onStandIn = true;
    if (configTakes && !QFileInfo::exists(m_standIn->path())) {
        // Carried back and retired by another copy since this one read it: config.ini holds the
        // settings now.
        leaveStandIn();
        return;
    }
    const SettingsStandIn::Config config = SettingsStandIn::readConfig(m_config);
    const bool read = config.state == SettingsStandIn::Config::State::Read;
    m_readWhole = m_readWhole &&
                  (read || config.state == SettingsStandIn::Config::State::Missing || m_config.isEmpty());
    qWarning().noquote() << "settings kept in" << m_standIn->path() << "for" << m_standIn->folder()
                         << "(" +
                                (m_configWhy.isEmpty() ? QStringLiteral("it could not be carried back now")
                                                       : m_configWhy) +
                                ")";
    sayIfReadable(m_standIn->path());
    if (read && SettingsStandIn::recordOf(config) != record) {
        // config.ini changed since the stand-in took it (or it had not been read then): the stand-in
        // takes it as it is now, or, while another copy saves it, this run reads it so (its next
        // save takes config.ini as it is then).
        QString why;
        if (!bringUpToDate(&why)) {
            qWarning().noquote() << "settings file" << m_standIn->path() << "not brought up to date:" << why;
            m_overlay = SettingsStandIn::changes(saved, truthOf(saved, record, config));
            for (auto it = m_overlay.begin(); it != m_overlay.end(); ++it)
                it.value() = SaveFailures::storedValue(it.value());
        }
    }
    sayStandIn();
}

bool CDataCenter::bringUpToDate(QString* why)
{
    const FileLock saving(SettingsStandIn::lockFile(), m_standIn->lockName(), FileLock::Kind::Saving);
    if (saving.busy()) {
        *why = QStringLiteral("another copy of the program is saving it");
        return false;
    }
    SettingsStandIn::Keys saved;
    QString record;
    if (m_standIn->read(&saved, &record, why) != SettingsStandIn::Found::Ours) {
        if (why->isEmpty())
            *why = QStringLiteral("it is gone");
        return false;
    }
    const SettingsStandIn::Config config = SettingsStandIn::readConfig(m_config);
    if (config.state != SettingsStandIn::Config::State::Read)
        return true; // nothing of it to take now
    const SettingsStandIn::Keys truth = truthOf(saved, record, config);
    QString base;
    if (!m_standIn->keepBase(config, &base, why) ||
        !SettingsFile::save(m_standIn->path(),
                            overlaid(SettingsStandIn::changes(saved, truth), m_standIn->record(base)), why))
        return false;
    m_standIn->dropBases(base);
    openSettings(m_standIn->path());
    return true;
}

void CDataCenter::leaveStandIn()
{
    qWarning().noquote() << "settings file" << m_standIn->path()
                         << "is gone (carried back by another copy, or"
                         << "removed): the saves go to" << m_config;
    m_onStandIn = false;
    m_using.reset();
    openSettings(m_config);
}

bool CDataCenter::writeChecked(const QString& file, const QVariantMap& writes, QString* why)
{
    return SettingsFile::save(file, writes, why);
}

void CDataCenter::sayStandIn()
{
    if (m_standInSaid)
        return;
    m_standInSaid = true;
    SaveFailures::tell(QStringLiteral("设置保存在%1").arg(shownPath(m_standIn->path())));
}

bool CDataCenter::prepareSave()
{
    // Saves make a new file of the user's alone and rename it over config.ini; made here before
    // the first change, config.ini is checked to be the user's alone at once. It holds the host's
    // document list.
    if (m_onStandIn || m_fileReady || m_config.isEmpty())
        return m_onStandIn || m_fileReady;
    QString why;
    m_fileReady = PrivateFiles::makeFile(m_config, &why);
    if (m_fileReady) {
        sayIfReadable(m_config);
    } else {
        // Made where the file system keeps it open to others, or no longer the user's alone since
        // the load: the saves go where they would have gone had the load found it so.
        m_configWhy = why;
    }
    return m_fileReady;
}

bool CDataCenter::configTakesSaves(QString* why)
{
    if (!m_config.isEmpty() && prepareSave()) {
        if (writable(m_config, why))
            return true;
        *why = SaveFailures::describeWriteFailure(m_config);
        return false;
    }
    if (why->isEmpty())
        *why = m_configWhy.isEmpty() ? QStringLiteral("no settings file could be used") : m_configWhy;
    return false;
}

QStringList CDataCenter::diskList()
{
    // The settings object holds what the file holds now (read afresh under the lock).
    return readDocInfo(false).keys;
}

void CDataCenter::noteFileSeen()
{
    m_seen = m_settings->fileName().isEmpty() ? QByteArray() : fileStamp(m_settings->fileName());
}

void CDataCenter::readAfresh()
{
    const QString file = m_settings->fileName();
    struct stat st;
    const QByteArray now = file.isEmpty() ? QByteArray() : fileStamp(file, &st);
    if (now.isEmpty() || now == m_seen)
        return;
    // Changed since this store read or wrote it. Qt's settings object reads it again only when its
    // size or modification millisecond differ from those it noted then: another copy's save of the
    // same length in the same millisecond would be written over. Its time is moved on a
    // millisecond so that the object sees it.
    const QList<QByteArray> seen = m_seen.split(':');
    if (seen.size() != 6 || seen.at(2).toLongLong() == st.st_size) {
        const qint64 noted =
            seen.size() == 6 ? seen.at(3).toLongLong() * 1000 + seen.at(4).toLongLong() / 1000000 : -1;
        if (noted < 0 || noted == qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000) {
            struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            times[1].tv_nsec += 1000000;
            if (times[1].tv_nsec >= 1000000000) {
                times[1].tv_nsec -= 1000000000;
                ++times[1].tv_sec;
            }
            ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0);
        }
    }
    // It holds nothing of its own to write: its sync is a read.
    m_settings->sync();
    noteFileSeen();
}

bool CDataCenter::withinBound(const QMap<QString, QVariant>& now, QVariantMap* writes,
                              const QVariantMap& listWrites, bool* list)
{
    const QString file =
        m_settings->fileName().isEmpty() ? QStringLiteral("the settings") : m_settings->fileName();
    const auto size = [&now](const QVariantMap& changes) {
        QMap<QString, QVariant> after = now;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            it.value().isValid() ? void(after.insert(it.key(), it.value())) : void(after.remove(it.key()));
        return SettingsBound::bytesAtMost(after);
    };
    const auto refused = [](qint64 bytes) {
        return QStringLiteral(
                   "refused: the file would take up to %1 bytes, past the %2 a settings file may hold")
            .arg(bytes)
            .arg(SettingsBound::kMaxBytes);
    };
    if (*list) {
        QVariantMap both = *writes;
        for (auto it = listWrites.cbegin(); it != listWrites.cend(); ++it)
            both.insert(it.key(), it.value());
        const qint64 bytes = size(both);
        if (bytes <= SettingsBound::kMaxBytes) {
            *writes = both;
            return true;
        }
        // The list is not saved (it is made anew at the next list save); the settings may be.
        SaveFailures::report(file, refused(bytes), SaveFailures::What::DocumentList);
        *list = false;
        listDone(ListSave::Refused, true);
        if (writes->isEmpty())
            return false;
    }
    const qint64 bytes = size(*writes);
    if (bytes <= SettingsBound::kMaxBytes)
        return true;
    SaveFailures::report(file, refused(bytes), SaveFailures::What::Settings);
    return false;
}

bool CDataCenter::makeList(const QStringList& onDisk, QVariantMap* entries)
{
    const std::optional<QStringList> keys = m_listMaker(onDisk);
    if (!keys)
        return false;
    *entries = listEntries(uidText, *keys);
    return true;
}

void CDataCenter::listDone(ListSave result, bool over)
{
    const ListDone done = m_listDone;
    if (over) {
        m_listMaker = nullptr;
        m_listDone = nullptr;
    }
    if (done)
        done(result);
}

bool CDataCenter::sync()
{
    m_saveQueued = false;
    m_busy = false;
    if (m_unsaved.isEmpty() && !m_listMaker)
        return true;
    const bool list = bool(m_listMaker);
    // Every save into the stand-in takes config.ini as it is at that moment, and finds the stand-in
    // gone when another copy (or the host) removed it.
    if (m_onStandIn)
        return saveToStandIn(list, QString());
    QString configWhy;
    if (!configTakesSaves(&configWhy))
        return saveToStandIn(list, configWhy);
    return saveToConfig(list);
}

bool CDataCenter::saveToConfig(bool list)
{
    const QString file = m_config;
    // Another copy saving this file (or stopped while it saves) is not waited for here.
    const FolderLock lock(QFileInfo(file).absolutePath());
    if (lock.busy())
        return waitForLock(list);
    if (m_settings->fileName() != file)
        openSettings(file); // it could not be read at the start
    readAfresh();
    // Made from what the file holds now, under the lock: never from a read before a wait.
    QVariantMap listWrites;
    if (list && !makeList(diskList(), &listWrites))
        return waitForLock(list);
    m_waitingSinceMs = -1;
    m_waitSaid = false;
    QVariantMap writes = m_unsaved;
    bool listed = list;
    if (!withinBound(SettingsBound::withChanges(*m_settings, {}), &writes, listWrites, &listed))
        return false;
    QString why;
    const bool saved = SettingsFile::save(file, writes, &why);
    // The settings object reads what the file holds now.
    readAfresh();
    if (saved) {
        m_unsaved.clear();
        m_readWhole = true;
        if (listed)
            listDone(ListSave::Saved, true);
        return listed == list; // a list refused did not reach the disk
    }
    // A list not saved is made anew at the next save (the file may hold another copy's list by
    // then); the settings written go again as they are.
    if (listed)
        listDone(ListSave::NotSaved, false);
    m_seen.clear(); // read anew at the next save
    if (m_standInUsable) {
        // config.ini does not take the saves any more: the folder's stand-in does.
        return saveToStandIn(bool(m_listMaker), why);
    }
    bool settings = false;
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
        settings = settings || it.key().startsWith(kGroup);
    reportNotSaved(file, why, listed, settings);
    return false;
}

bool CDataCenter::saveToStandIn(bool list, const QString& configWhy)
{
    const QString standIn = m_standIn->path();
    bool settings = false;
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
        settings = settings || !it.key().startsWith(uidText + QLatin1Char('/'));
    const auto fail = [&](const QString& why) {
        const QString name = m_config.isEmpty() ? QStringLiteral("the settings") : m_config;
        const QString both = configWhy.isEmpty() ? standIn + QStringLiteral(": ") + why
                                                 : configWhy + QStringLiteral("; nor in ") + standIn +
                                                       QStringLiteral(": ") + why;
        reportNotSaved(name, both, list, settings);
        return false;
    };
    if (!m_standInUsable)
        return fail(QStringLiteral("it is not this folder's"));
    QString why;
    const QFileInfo folder(SettingsStandIn::dataFolder());
    if (!PrivateFiles::makeDir(folder.path(), folder.fileName(), &why))
        return fail(why.isEmpty() ? QStringLiteral("%1 cannot be made").arg(folder.filePath()) : why);
    // This folder's stand-in alone: a copy saving another folder's never holds this one's.
    const FileLock saving(SettingsStandIn::lockFile(), m_standIn->lockName(), FileLock::Kind::Saving);
    if (saving.busy())
        return waitForLock(list);
    // Held before anything is written, for as long as this copy may save into it.
    if (!m_using || !m_using->held())
        m_using = std::make_unique<FileLock>(SettingsStandIn::lockFile(), m_standIn->lockName(),
                                             FileLock::Kind::Using, true);
    m_standIn->takeUnrecorded(&CDataCenter::writeChecked);
    SettingsStandIn::Keys saved;
    QString record;
    const SettingsStandIn::Found found = m_standIn->read(&saved, &record, &why);
    if (found != SettingsStandIn::Found::Ours && m_onStandIn) {
        // It went while this copy saved into it (carried back by a copy that did not see this one,
        // or removed by the host): the saves go where a start reads them.
        qWarning().noquote() << "settings file" << standIn << "is gone or not this folder's any more ("
                             << (why.isEmpty() ? QStringLiteral("gone") : why) + ")";
        QString configNow;
        if (configTakesSaves(&configNow)) {
            leaveStandIn();
            return saveToConfig(list);
        }
    }
    if (found == SettingsStandIn::Found::NotOurs) {
        m_standInUsable = false;
        return fail(why);
    }
    // What it takes: config.ini as it is now (as this run last read it, when it cannot be read now);
    // where saves are in the stand-in already, the truth those make with it. A stand-in made anew
    // (none there) holds config.ini as it is now, or what this run read.
    const bool ours = found == SettingsStandIn::Found::Ours;
    const SettingsStandIn::Config config = SettingsStandIn::readConfig(m_config, ours ? record : QString());
    const bool read = config.state == SettingsStandIn::Config::State::Read;
    const SettingsStandIn::Keys truth = ours   ? truthOf(saved, record, config)
                                        : read ? config.keys
                                               : keysOf(*m_settings);
    QVariantMap listWrites;
    if (list && !makeList(readDocInfo(truth, uidText).keys, &listWrites))
        return waitForLock(list);
    m_waitingSinceMs = -1;
    m_waitSaid = false;
    // What the stand-in records of config.ini: as read now, so the later of a hand edit and this
    // save wins; what it recorded when config.ini cannot be read now.
    QString base = record;
    if ((read || !ours) && !m_standIn->keepBase(config, &base, &why)) {
        if (list)
            listDone(ListSave::NotSaved, false);
        return fail(why);
    }
    QVariantMap writes = SettingsStandIn::changes(ours ? saved : SettingsStandIn::Keys(), truth);
    writes = overlaid(overlaid(writes, m_standIn->record(base)), m_unsaved);
    bool listed = list;
    if (!withinBound(variants(saved), &writes, listWrites, &listed))
        return false;
    if (!SettingsFile::save(standIn, writes, &why)) {
        if (listed)
            listDone(ListSave::NotSaved, false);
        return fail(why);
    }
    m_standIn->dropBases(base);
    openSettings(standIn);
    m_onStandIn = true;
    m_readWhole = true;
    m_unsaved.clear();
    sayIfReadable(standIn);
    qWarning().noquote() << "settings saved in" << standIn
                         << "(" +
                                (configWhy.isEmpty() ? QStringLiteral("it holds the settings") : configWhy) +
                                ")";
    sayStandIn();
    if (listed)
        listDone(ListSave::Saved, true);
    return listed == list;
}

void CDataCenter::syncAtQuit()
{
    const qint64 until = monotonicMs() + kQuitWaitMs;
    while (!sync() && m_busy && monotonicMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!m_busy)
        return;
    // Named, each of them: the settings and the list alike.
    QStringList lost;
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
        lost << (it.key().startsWith(kGroup) ? it.key().mid(kGroup.size()) : it.key());
    if (m_listMaker)
        lost << QStringLiteral("the document list");
    const QString why =
        QStringLiteral("another copy of the program was saving it when this one ended; not saved: %1")
            .arg(lost.join(QStringLiteral(", ")));
    const QString file =
        m_settings->fileName().isEmpty() ? QStringLiteral("the settings") : m_settings->fileName();
    reportNotSaved(file, why, bool(m_listMaker), !m_unsaved.isEmpty());
}

bool CDataCenter::waitForLock(bool list)
{
    m_busy = true;
    const QString file = m_settings->fileName();
    if (m_waitingSinceMs < 0) {
        m_waitingSinceMs = monotonicMs();
        qInfo().noquote() << "settings file" << file
                          << "is being saved by another copy; saved once it is done";
    }
    if (!m_waitSaid && monotonicMs() - m_waitingSinceMs >= kSaveWaitSayMs) {
        m_waitSaid = true;
        SaveFailures::report(file,
                             QStringLiteral("another copy of the program has been saving it for %1 s; "
                                            "saved once it is done")
                                 .arg(kSaveWaitSayMs / 1000),
                             list ? SaveFailures::What::DocumentList : SaveFailures::What::Settings);
    }
    if (!m_retryQueued && QCoreApplication::instance()) {
        m_retryQueued = true;
        QTimer::singleShot(m_waitSaid ? kRetryLaterMs : kRetryMs, m_context.get(), [this] {
            m_retryQueued = false;
            sync();
        });
    }
    return false;
}
