#include "core/DataCenter.h"

#include "core/PrivateFiles.h"
#include "core/SaveFailures.h"
#include "core/UserFolderLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QMutex>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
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

QMutex& instanceMutex()
{
    static QMutex mutex;
    return mutex;
}

// Never destroyed: the store outlives every window, and tearing QSettings down during static
// destruction would race Qt's own globals. Pending changes are written at aboutToQuit instead.
std::shared_ptr<CDataCenter>& instanceSlot()
{
    static auto* slot = new std::shared_ptr<CDataCenter>();
    return *slot;
}

const QString kGroup = QStringLiteral("setting/");
// Retries of a save another copy holds up: soon, then, once the host was told, now and then.
constexpr int kRetryMs = 50;
constexpr int kRetryLaterMs = 500;
// At the quit, the windows gone, a save another copy holds up is waited for this long.
constexpr int kQuitWaitMs = 1000;
constexpr int kMaxLiveFps = 60;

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

// What stands at `path` (followed when a link): device, inode, size and change time, or empty.
QByteArray fileStamp(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

// Whether `a` was saved after `b` (a missing file counts as never saved).
bool savedAfter(const QString& a, const QString& b)
{
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0)
        return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return true;
    return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec ||
           (sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec > sb.st_mtim.tv_nsec);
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

// A settings file past CDataCenter::kMaxSettingsBytes is no file of ours: reading it would hold the
// start for a minute and take gigabytes. It is renamed aside, never deleted; true when nothing of
// that size is left at `file`.
bool setAsideIfHuge(const QString& file, QString* why)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() <= CDataCenter::kMaxSettingsBytes)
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

} // namespace

// The settings file in the user's own data folder, taken because the one wanted is not used for
// `why` (and the log and the host are told so); empty when that one will not do either. `carryFrom`
// (a file of the user's that cannot be written) gives it what it holds when it was saved last, so
// that the run reads what the host saved last and the next run reads what this one saves.
QString CDataCenter::ownSettingsFile(const QString& why, const QString& carryFrom)
{
    const QString fallback = ownSettingsPath();
    QString ownWhy;
    if (PrivateFiles::makeDir(QFileInfo(fallback).path(), QString(), &ownWhy) &&
        PrivateFiles::usableFile(fallback, &ownWhy) && setAsideIfHuge(fallback, &ownWhy) &&
        (!QFileInfo::exists(fallback) || PrivateFiles::tighten(fallback, &ownWhy))) {
        qWarning().noquote() << "settings file not used (" + why + "); the settings are kept in" << fallback;
        SaveFailures::tell(QStringLiteral("设置保存在%1").arg(shownPath(fallback)));
        sayIfReadable(fallback);
        if (!carryFrom.isEmpty() && savedAfter(carryFrom, fallback))
            m_carryFrom = carryFrom;
        return fallback;
    }
    qWarning().noquote() << "settings file not used (" + why + "), nor" << fallback
                         << "(" + ownWhy + "); the settings last for this run only";
    m_carryFrom = carryFrom;
    return QString();
}

// The settings file the store may use: `wanted` when it is the user's alone (a regular file of the
// user's or none yet, in a folder nobody else can swap it in), tightened to 0600 when found looser,
// and a save can replace it. A link the user made to a file of their own (a dotfiles folder) stands
// for that file, when nobody else can change where it leads. Otherwise the one in the user's own
// data folder, so that what a run saves is what the next run started here reads.
QString CDataCenter::privateSettingsFile(const QString& wanted)
{
    QString why;
    const QString folder = QFileInfo(wanted).absolutePath();
    QDir().mkpath(folder); // as QSettings would at its first save
    if (!PrivateFiles::sharedFolder(folder, &why)) {
        const QString file = PrivateFiles::followOwnLinks(wanted, &why);
        if (!file.isEmpty() && setAsideIfHuge(file, &why) &&
            (!QFileInfo::exists(file) || PrivateFiles::tighten(file, &why))) {
            if (writable(file, &why)) {
                sayIfReadable(file);
                // Saved in the stand-in since this file was: carried back, and the stand-in retired.
                const QString fallback = ownSettingsPath();
                if (file != fallback && PrivateFiles::usableFile(fallback) && QFileInfo(fallback).isFile() &&
                    savedAfter(fallback, file))
                    m_carryFrom = fallback;
                return file;
            }
            // Read for what it holds only when the user may read it (a file without rights is not).
            return ownSettingsFile(why, canAccess(file, R_OK) ? file : QString());
        }
    }
    return ownSettingsFile(why, QString());
}

namespace
{

QScreen* primaryScreen()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::primaryScreen();
}

} // namespace

std::shared_ptr<CDataCenter> CDataCenter::getInstance()
{
    // Locked on every call: a shared pointer may not be read while another thread assigns it.
    QMutexLocker lock(&instanceMutex());
    std::shared_ptr<CDataCenter>& slot = instanceSlot();
    if (!slot)
        slot = std::make_shared<CDataCenter>();
    return slot;
}

void CDataCenter::setInstanceForTesting(std::shared_ptr<CDataCenter> store)
{
    QMutexLocker lock(&instanceMutex());
    instanceSlot() = std::move(store);
}

CDataCenter::CDataCenter(const QString& settingsFile)
{
    const QString path =
        settingsFile.isEmpty() ? QDir::currentPath() + QStringLiteral("//config.ini") : settingsFile;
    m_context = std::make_unique<QObject>();
    openSettings(privateSettingsFile(path));
    if (!m_carryFrom.isEmpty()) {
        const QString from = m_carryFrom;
        m_carryFrom.clear();
        const bool back =
            from == ownSettingsPath() && !m_settings->fileName().isEmpty() && m_settings->fileName() != from;
        if (carry(from) && back) {
            // Whole in the working directory's file now: the stand-in has nothing of its own.
            if (QFile::remove(from))
                qWarning().noquote() << "settings file" << from << "retired: what it held is in"
                                     << m_settings->fileName();
        }
    }
    load();
    const int bar = gettaskBar();
    taskBarHeight = bar < 0 ? 40 : bar;
}

void CDataCenter::openSettings(const QString& file)
{
    delete m_settings;
    if (!file.isEmpty())
        SaveFailures::recoverInterruptedSave(file);
    m_settings = new QSettings(file, QSettings::IniFormat);
    m_settings->setIniCodec("utf-8");
    SaveFailures::holdAutomaticSaves(*m_settings);
    noteFileSeen();
    m_fileReady = false;
    m_saveQueued = false;
    m_unsaved.clear();
    // Read whole: the file the saves go to, there and parsed without a fault. What a later save
    // does to the status says nothing of what the load read.
    m_readWhole = !file.isEmpty() && QFileInfo(file).isFile() && m_settings->status() == QSettings::NoError;
    // A change made just before the event loop ends (quit, or the restart after logout) must
    // reach the file even though the store itself is never destroyed.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_settings, [this] { syncAtQuit(); });
}

CDataCenter::~CDataCenter()
{
    // Changes not saved yet are saved, and checked, as at the quit.
    syncAtQuit();
    delete m_settings;
}

bool CDataCenter::carry(const QString& from)
{
    QMap<QString, QString> theirs, ours;
    QString why;
    if (!SaveFailures::readSettingsFile(from, QSettings::IniFormat, "utf-8", kMaxSettingsBytes, &theirs,
                                        &why)) {
        qWarning().noquote() << "settings of" << from << "not carried over:" << why;
        return false;
    }
    const QString into = m_settings->fileName();
    if (!into.isEmpty())
        SaveFailures::readSettingsFile(into, QSettings::IniFormat, "utf-8", kMaxSettingsBytes, &ours, &why,
                                       true);
    qWarning().noquote() << "settings of" << from << "(saved last) carried over to"
                         << (into.isEmpty() ? QStringLiteral("this run") : into);
    prepareSave();
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it)
        write(it.key(), it.value());
    // A document list keeps the entries only the other file lists: a run that could not read them
    // never chose to drop them (a deleted document's pages are gone, and it is not shown again).
    QSet<QString> groups;
    for (auto it = ours.cbegin(); it != ours.cend(); ++it)
        if (it.key().endsWith(QLatin1String("/count")))
            groups.insert(it.key().section(QLatin1Char('/'), 0, 0));
    for (const QString& uid : qAsConst(groups)) {
        QStringList keys = readDocInfo(groupOf(theirs, uid)).keys;
        const QStringList before = keys;
        for (const QString& key : readDocInfo(groupOf(ours, uid)).keys)
            if (!key.isEmpty() && !keys.contains(key))
                keys << key;
        if (keys == before && theirs.contains(uid + QStringLiteral("/count")))
            continue;
        for (int i = 0; i < keys.size(); ++i)
            write(uid + QLatin1Char('/') + QString::number(i), keys.at(i));
        write(uid + QStringLiteral("/count"), QString::number(keys.size()));
    }
    // What was read there is what this run reads; the list in it counts as read whole from the
    // file the saves go to once it is there.
    const bool carried = !into.isEmpty() && sync();
    m_readWhole = carried;
    return carried;
}

void CDataCenter::load()
{
    if (QScreen* screen = primaryScreen()) {
        const QSize physical = screen->size() * screen->devicePixelRatio();
        screenWidth = physical.width();
        screenHeight = physical.height();
    }

    noTitleTipcheck = getBool(QStringLiteral("noTitleTipcheck"));
    // Loaded with the others so a saved "minimise" choice holds from the first close of a run.
    exitCheck = getBool(QStringLiteral("ExitCheck"), true);
    liveMode = getBool(QStringLiteral("LiveMode"));
    // A hand-edited or damaged file must not reach the engine with values it cannot use (a
    // negative frame rate, a quality level with no size): out-of-range values read as the default,
    // volumes are held to 0..100.
    streamQuality = hasSetting(QStringLiteral("LiveType")) ? getInt(QStringLiteral("LiveType")) : 2;
    if (streamQuality < 0 || streamQuality > 2)
        streamQuality = 2;
    liveFps = getInt(QStringLiteral("LiveFps"));
    if (liveFps <= 0 || liveFps > kMaxLiveFps)
        liveFps = 30;
    inputAudio =
        hasSetting(QStringLiteral("InputAudio")) ? qBound(0, getInt(QStringLiteral("InputAudio")), 100) : 30;
    outPutAudio = hasSetting(QStringLiteral("OutPutAudio"))
                      ? qBound(0, getInt(QStringLiteral("OutPutAudio")), 100)
                      : 30;
    closeMicAudio = hasSetting(QStringLiteral("CloseMicAudio")) && getBool(QStringLiteral("CloseMicAudio"));
    closeDesktopAudio =
        hasSetting(QStringLiteral("CloseDesktopAudio")) && getBool(QStringLiteral("CloseDesktopAudio"));
    userDocRoot = defaultUserDocRoot();
}

QString CDataCenter::defaultUserDocRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/solvek/userdoc");
}

QString CDataCenter::ownSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/solvek/config.ini");
}

QVariant CDataCenter::value(const QString& key) const
{
    // Changes not saved yet are read as made: the settings object takes them only at the save.
    const auto unsaved = m_unsaved.constFind(key);
    return unsaved != m_unsaved.cend() ? unsaved.value() : m_settings->value(key);
}

bool CDataCenter::hasSetting(const QString& key) const
{
    return value(kGroup + key).isValid();
}

bool CDataCenter::getBool(QString key, bool absentValue) const
{
    const QVariant v = value(kGroup + key);
    return v.isValid() ? v.toBool() : absentValue;
}

int CDataCenter::getInt(QString key) const
{
    return value(kGroup + key).toString().toInt();
}

void CDataCenter::setValue(QString key, QString value)
{
    prepareSave();
    write(kGroup + key, value);
    // Saved and checked once the changes of the moment are made (a settings page writes several).
    if (!m_saveQueued && QCoreApplication::instance()) {
        m_saveQueued = true;
        QTimer::singleShot(0, m_context.get(), [this] { sync(); });
    }
}

void CDataCenter::write(const QString& key, const QVariant& value)
{
    // Qt 5's INI writer drops characters beyond the basic plane (an emoji in a document's name):
    // such a text is stored as its UTF-8 bytes, which read back as the same text.
    const QString text = value.type() == QVariant::String ? value.toString() : QString();
    const bool astral = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
    m_unsaved.insert(key, astral ? QVariant(text.toUtf8()) : value);
}

namespace
{

// A list index as the list writes it: decimal, no sign, no leading zero.
int indexOf(const QString& key)
{
    bool ok = false;
    const int index = key.toInt(&ok);
    return ok && index >= 0 && key == QString::number(index) ? index : -1;
}

} // namespace

QMap<QString, QString> CDataCenter::groupOf(const QMap<QString, QString>& keys, const QString& uid)
{
    QMap<QString, QString> group;
    const QString prefix = uid + QLatin1Char('/');
    for (auto it = keys.lowerBound(prefix); it != keys.cend() && it.key().startsWith(prefix); ++it)
        if (it.key().indexOf(QLatin1Char('/'), prefix.size()) < 0)
            group.insert(it.key().mid(prefix.size()), it.value());
    return group;
}

CDataCenter::DocInfoRead CDataCenter::readDocInfo(const QMap<QString, QString>& group)
{
    DocInfoRead read;
    QMap<int, QString> present;
    for (auto it = group.cbegin(); it != group.cend(); ++it) {
        const int index = indexOf(it.key());
        if (index >= 0)
            present.insert(index, it.value());
    }
    bool numeric = false;
    const int count =
        group.contains(QStringLiteral("count")) ? group.value(QStringLiteral("count")).toInt(&numeric) : 0;
    // Entries past "count" are those an earlier, longer list left: not read. A "count" that is no
    // number, negative or names entries that are not there does not describe the entries: those
    // present are read, in their order, and the list is not whole.
    read.whole = numeric && count >= 0 && count <= present.size();
    for (int i = 0; read.whole && i < count; ++i)
        read.whole = present.contains(i);
    if (read.whole) {
        for (int i = 0; i < count; ++i)
            read.keys << present.value(i);
    } else {
        read.keys = present.values();
    }
    return read;
}

QStringList CDataCenter::getDocInfoList() const
{
    return readDocInfo().keys;
}

CDataCenter::DocInfoRead CDataCenter::readDocInfo(bool fromDisk) const
{
    if (uidText.isEmpty())
        return DocInfoRead();
    const QString file = m_settings->fileName();
    if (!fromDisk || file.isEmpty()) {
        QMap<QString, QString> group;
        m_settings->beginGroup(uidText);
        for (const QString& key : m_settings->childKeys())
            group.insert(key, m_settings->value(key).toString());
        m_settings->endGroup();
        // Entries written and not saved yet are read as written.
        const QString prefix = uidText + QLatin1Char('/');
        for (auto it = m_unsaved.lowerBound(prefix); it != m_unsaved.cend() && it.key().startsWith(prefix); ++it)
            if (it.key().indexOf(QLatin1Char('/'), prefix.size()) < 0)
                group.insert(it.key().mid(prefix.size()), it.value().toString());
        DocInfoRead read = readDocInfo(group);
        read.whole = read.whole && m_readWhole;
        return read;
    }
    QMap<QString, QString> keys;
    QString why;
    const bool whole = SaveFailures::readSettingsFile(file, QSettings::IniFormat, "utf-8", kMaxSettingsBytes,
                                                      &keys, &why, true);
    DocInfoRead read = readDocInfo(groupOf(keys, uidText));
    read.whole = read.whole && whole && QFileInfo(file).isFile();
    return read;
}

void CDataCenter::setDocInfoValue(const QString& key, const QString& value)
{
    qDebug() << "newKey:" << key << "value:" << value;
    prepareSave();
    write(uidText + QLatin1Char('/') + key, value);
}

bool CDataCenter::saveDocInfoList(const QStringList& keys)
{
    return saveDocInfoList([keys](const QStringList&) { return std::optional<QStringList>(keys); });
}

bool CDataCenter::saveDocInfoList(ListMaker make, std::function<void()> saved)
{
    prepareSave();
    m_listMaker = std::move(make);
    m_listSaved = std::move(saved);
    return sync();
}

QStringList CDataCenter::diskList()
{
    const QString file = m_settings->fileName();
    // Unchanged since this store read or wrote it: what it holds is what the settings object holds.
    if (file.isEmpty() || fileStamp(file) == m_seen)
        return readDocInfo(false).keys;
    return readDocInfo(true).keys;
}

void CDataCenter::noteFileSeen()
{
    m_seen = m_settings->fileName().isEmpty() ? QByteArray() : fileStamp(m_settings->fileName());
}

void CDataCenter::prepareSave()
{
    // QSettings saves through a new file renamed over the old one, and the new file takes the old
    // one's mode: made 0600 before the first save, the file stays so. Otherwise it would be made
    // with the umask's mode, and it holds the host's document list.
    if (m_fileReady || m_settings->fileName().isEmpty())
        return;
    QString why;
    m_fileReady = PrivateFiles::makeFile(m_settings->fileName(), &why);
    if (m_fileReady) {
        sayIfReadable(m_settings->fileName());
        return;
    }
    // Made where the file system keeps it open to others, or no longer the user's alone since the
    // load: not used, as if found so at the load. What was changed goes with the store.
    const bool own = m_settings->fileName() == ownSettingsPath();
    if (own)
        qWarning().noquote() << "settings file not used (" + why + "); the settings last for this run only";
    const QVariantMap unsaved = m_unsaved;
    openSettings(own ? QString() : ownSettingsFile(why, QString()));
    m_unsaved = unsaved;
    prepareSave();
}

void CDataCenter::createUserDocDir()
{
    userDocDir = userDocRoot + QLatin1Char('/') + uidText;
    PrivateFiles::makeDir(userDocRoot, uidText);
}

int CDataCenter::gettaskBar()
{
    QScreen* screen = primaryScreen();
    if (!screen)
        return -1;
    const QRect avail = screen->availableGeometry();
    const QRect full = screen->geometry();
    qDebug() << "available" << avail.width() << avail.height();
    qDebug() << "screen" << full.width() << full.height();
    if (avail.bottom() != full.bottom()) {
        for (int i = 0; i < 3; ++i)
            qDebug() << "任务栏在底部";
    } else if (avail.top() != full.top()) {
        for (int i = 0; i < 2; ++i)
            qDebug() << "任务栏在顶部";
    } else if (avail.left() != full.left()) {
        qDebug() << "任务栏在左边";
    } else if (avail.right() != full.right()) {
        qDebug() << "任务栏在右边";
    } else {
        qDebug() << "任务栏处于自动隐藏状态";
    }
    return full.height() - avail.height();
}

bool CDataCenter::sync()
{
    m_saveQueued = false;
    m_busy = false;
    if (m_unsaved.isEmpty() && !m_listMaker)
        return true;
    const bool list = bool(m_listMaker);
    const QString file = m_settings->fileName();
    // Another copy saving this file (or stopped while it saves) is not waited for here.
    const FolderLock lock(file.isEmpty() ? QString() : QFileInfo(file).absolutePath());
    if (lock.busy())
        return waitForLock(list);
    if (list) {
        // Made from what the file holds now, under the lock: never from a read before a wait.
        const std::optional<QStringList> keys = m_listMaker(diskList());
        if (!keys)
            return waitForLock(list);
        for (int i = 0; i < keys->size(); ++i)
            setDocInfoValue(QString::number(i), keys->at(i));
        setDocInfoValue(QStringLiteral("count"), QString::number(keys->size()));
    }
    m_waitingSinceMs = -1;
    m_waitSaid = false;
    // What an earlier save could not write goes again with this one: the file was put back as it
    // was, and the settings object reads it anew at its next save.
    bool settings = false;
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it) {
        m_settings->setValue(it.key(), it.value());
        settings = settings || it.key().startsWith(kGroup);
    }
    QString why;
    const bool saved = SaveFailures::syncChecked(*m_settings, m_unsaved, &why);
    noteFileSeen();
    // A save that reached the file leaves the store holding what the file holds.
    if (saved) {
        m_unsaved.clear();
        m_readWhole = true;
        if (list) {
            m_listMaker = nullptr;
            if (const auto done = std::exchange(m_listSaved, nullptr))
                done();
        }
        return true;
    }
    // A list not saved is made anew at the next save (the file may hold another copy's list by
    // then); the settings written go again as they are.
    m_seen.clear(); // read anew at the next save: the file may have been put back
    const QString name = file.isEmpty() ? QStringLiteral("the settings") : file;
    if (list && settings)
        SaveFailures::report(name, why, SaveFailures::What::DocumentList, SaveFailures::What::Settings);
    else
        SaveFailures::report(name, why,
                             list ? SaveFailures::What::DocumentList : SaveFailures::What::Settings);
    return false;
}

void CDataCenter::syncAtQuit()
{
    const qint64 until = monotonicMs() + kQuitWaitMs;
    while (!sync() && m_busy && monotonicMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (m_busy)
        SaveFailures::report(m_settings->fileName(),
                             QStringLiteral("another copy of the program was saving it "
                                            "when this one ended"),
                             m_listMaker ? SaveFailures::What::DocumentList : SaveFailures::What::Settings);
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

QString CDataCenter::settingsFileName() const
{
    return m_settings->fileName();
}
