#include "core/DataCenter.h"

#include "core/PrivateFiles.h"
#include "core/SaveFailures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QMutex>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
constexpr int kMaxLiveFps = 60;

QString ownSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/solvek/config.ini");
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
// `why` (and the log says so); empty when that one will not do either. `carryFrom` (a file of the
// user's that cannot be written) gives the own file its first content, so that the run reads what
// it read before and the next run reads what this one saves.
QString CDataCenter::ownSettingsFile(const QString& why, const QString& carryFrom)
{
    const QString fallback = ownSettingsPath();
    QString ownWhy;
    if (PrivateFiles::makeDir(QFileInfo(fallback).path(), QString(), &ownWhy) &&
        PrivateFiles::usableFile(fallback, &ownWhy) && setAsideIfHuge(fallback, &ownWhy) &&
        (!QFileInfo::exists(fallback) || PrivateFiles::tighten(fallback, &ownWhy))) {
        qWarning().noquote() << "settings file not used (" + why + "); the settings are kept in" << fallback;
        sayIfReadable(fallback);
        if (!QFileInfo::exists(fallback))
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
                return file;
            }
            return ownSettingsFile(why, file);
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
    openSettings(privateSettingsFile(path));
    carryOver();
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
    m_fileReady = false;
    m_saveQueued = false;
    m_unsaved.clear();
    // Read whole: the file the saves go to, there and parsed without a fault. What a later save
    // does to the status says nothing of what the load read.
    m_readWhole = !file.isEmpty() && QFileInfo(file).isFile() && m_settings->status() == QSettings::NoError;
    // A change made just before the event loop ends (quit, or the restart after logout) must
    // reach the file even though the store itself is never destroyed.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_settings, [this] { sync(); });
}

CDataCenter::~CDataCenter()
{
    delete m_settings; // writes pending changes
}

void CDataCenter::carryOver()
{
    if (m_carryFrom.isEmpty())
        return;
    const QString from = m_carryFrom;
    m_carryFrom.clear();
    QSettings old(from, QSettings::IniFormat);
    old.setIniCodec("utf-8");
    const QStringList keys = old.allKeys();
    if (keys.isEmpty())
        return;
    qWarning().noquote() << "settings of" << from << "carried over to"
                         << (m_settings->fileName().isEmpty() ? QStringLiteral("this run")
                                                              : m_settings->fileName());
    prepareSave();
    for (const QString& key : keys)
        write(key, old.value(key));
    // What was read there is what this run reads; the list in it counts as read whole from the
    // file the saves go to once it is there.
    const bool carried = sync();
    m_readWhole = carried && !m_settings->fileName().isEmpty() && old.status() == QSettings::NoError;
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
    inputAudio = hasSetting(QStringLiteral("InputAudio")) ? qBound(0, getInt(QStringLiteral("InputAudio")), 100) : 30;
    outPutAudio =
        hasSetting(QStringLiteral("OutPutAudio")) ? qBound(0, getInt(QStringLiteral("OutPutAudio")), 100) : 30;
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

bool CDataCenter::hasSetting(const QString& key) const { return m_settings->contains(kGroup + key); }

bool CDataCenter::getBool(QString key, bool absentValue) const
{
    const QVariant v = m_settings->value(kGroup + key);
    return v.isValid() ? v.toBool() : absentValue;
}

int CDataCenter::getInt(QString key) const { return m_settings->value(kGroup + key).toString().toInt(); }

void CDataCenter::setValue(QString key, QString value)
{
    prepareSave();
    write(kGroup + key, value);
    // Saved and checked once the changes of the moment are made (a settings page writes several).
    if (!m_saveQueued && QCoreApplication::instance()) {
        m_saveQueued = true;
        QTimer::singleShot(0, m_settings, [this] { sync(); });
    }
}

void CDataCenter::write(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
    m_unsaved.insert(key, value);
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

CDataCenter::DocInfoRead CDataCenter::readDocInfo(const QSettings& settings, const QString& uid)
{
    DocInfoRead read;
    if (uid.isEmpty())
        return read;
    QMap<int, QString> present;
    bool hasCount = false;
    auto& file = const_cast<QSettings&>(settings); // groups are the reader's state only
    file.beginGroup(uid);
    for (const QString& key : file.childKeys()) {
        const int index = indexOf(key);
        if (index >= 0)
            present.insert(index, file.value(key).toString());
        hasCount = hasCount || key == QLatin1String("count");
    }
    bool numeric = false;
    const int count = hasCount ? file.value(QStringLiteral("count")).toString().toInt(&numeric) : 0;
    file.endGroup();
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
    return readDocInfo(*m_settings, uidText).keys;
}

CDataCenter::DocInfoRead CDataCenter::readDocInfo(bool fromDisk) const
{
    if (!fromDisk) {
        DocInfoRead read = readDocInfo(*m_settings, uidText);
        read.whole = read.whole && m_readWhole;
        return read;
    }
    if (m_settings->fileName().isEmpty())
        return readDocInfo(*m_settings, uidText);
    QSettings disk(m_settings->fileName(), QSettings::IniFormat);
    disk.setIniCodec("utf-8");
    DocInfoRead read = readDocInfo(disk, uidText);
    read.whole = read.whole && disk.status() == QSettings::NoError && QFileInfo(disk.fileName()).isFile();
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
    for (int i = 0; i < keys.size(); ++i)
        setDocInfoValue(QString::number(i), keys.at(i));
    setDocInfoValue(QStringLiteral("count"), QString::number(keys.size()));
    return sync();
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
    // load: not used, as if found so at the load. Nothing has been changed yet to be lost.
    const bool own = m_settings->fileName() == ownSettingsPath();
    if (own)
        qWarning().noquote() << "settings file not used (" + why + "); the settings last for this run only";
    openSettings(own ? QString() : ownSettingsFile(why, QString()));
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
    // What an earlier save could not write goes again with this one: the file was put back as it
    // was, and the settings object reads it anew at its next save.
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
        m_settings->setValue(it.key(), it.value());
    QString why;
    const bool saved = SaveFailures::syncChecked(*m_settings, m_unsaved, &why);
    // A save that reached the file leaves the store holding what the file holds.
    if (saved) {
        m_unsaved.clear();
        m_readWhole = true;
    } else
        SaveFailures::report(
            m_settings->fileName().isEmpty() ? QStringLiteral("the settings") : m_settings->fileName(), why);
    return saved;
}

QString CDataCenter::settingsFileName() const { return m_settings->fileName(); }
