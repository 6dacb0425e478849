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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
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
constexpr int kMaxLiveFps = 60;

} // namespace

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
    const QString path = settingsFile.isEmpty() ? workingConfig()
                                                : QDir::cleanPath(QFileInfo(settingsFile).absoluteFilePath());
    m_context = std::make_unique<QObject>();
    start(path);
    load();
    const int bar = gettaskBar();
    taskBarHeight = bar < 0 ? 40 : bar;
}

QString CDataCenter::workingConfig()
{
    // The working folder by the bytes of its path: Qt's paths are text, and a name that is no
    // UTF-8 (an archive made on a system of another encoding) would lose bytes on the way and name
    // another folder, or none.
    QByteArray cwd(4096, '\0');
    while (!::getcwd(cwd.data(), size_t(cwd.size())) && errno == ERANGE && cwd.size() < (1 << 20))
        cwd.resize(cwd.size() * 2);
    cwd.truncate(int(qstrlen(cwd.constData())));
    const QString text = QFile::decodeName(cwd);
    // config.ini in the working directory, named as the host reads it (one slash).
    if (cwd.isEmpty() || QFile::encodeName(text) == cwd)
        return QDir::cleanPath((cwd.isEmpty() ? QDir::currentPath() : text) + QStringLiteral("//config.ini"));
    // Reached through a descriptor of the folder itself, held for the run. Its number is one no
    // recent store of this process used: Qt's settings objects share what they read of a file by
    // its path, and a path that named another folder's file before would read as that file did.
    const int opened = ::open(cwd.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return QDir::cleanPath(text + QStringLiteral("//config.ini"));
    static std::atomic<int> turn{0};
    m_folderFd = ::fcntl(opened, F_DUPFD_CLOEXEC, 256 + turn++ % 512);
    if (m_folderFd >= 0)
        ::close(opened);
    else
        m_folderFd = opened;
    const QString path = QStringLiteral("/proc/self/fd/%1/config.ini").arg(m_folderFd);
    qInfo().noquote() << "working folder" << text << "is named in no UTF-8: its config.ini is reached as"
                      << path;
    return path;
}

void CDataCenter::openSettings(const QString& file)
{
    delete m_settings;
    // A stand-in is the program's own file in its own folder: a second name an earlier version
    // kept it under is its own record. Beside config.ini it may be the host's (removeLeftovers).
    if (!file.isEmpty() && file != m_config)
        SaveFailures::recoverInterruptedSave(file);
    // A view of the file: the saves write the file themselves (SettingsFile), never through it.
    m_settings = new QSettings(file, QSettings::IniFormat);
    m_settings->setIniCodec("utf-8");
    SaveFailures::holdAutomaticSaves(*m_settings);
    noteFileSeen();
    m_fileReady = false;
    m_overlay.clear();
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
    if (m_folderFd >= 0)
        ::close(m_folderFd);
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

QString CDataCenter::standInFor(const QString& configFile)
{
    return SettingsStandIn(configFile).path();
}

QVariant CDataCenter::value(const QString& key) const
{
    // Changes not saved yet are read as made, and what this run read of config.ini beside the
    // stand-in (while it could not bring the stand-in up to date) as read.
    const auto unsaved = m_unsaved.constFind(key);
    if (unsaved != m_unsaved.cend())
        return unsaved.value();
    const auto overlay = m_overlay.constFind(key);
    return overlay != m_overlay.cend() ? overlay.value() : m_settings->value(key);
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
    m_unsaved.insert(key, SaveFailures::storedValue(value));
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

CDataCenter::DocInfoRead CDataCenter::readDocInfo(const QMap<QString, QString>& keys, const QString& uid)
{
    return readDocInfo(groupOf(keys, uid));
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
        // Entries written and not saved yet are read as written, over what this run read beside
        // the stand-in.
        const QString prefix = uidText + QLatin1Char('/');
        for (const QVariantMap* over : {&m_overlay, &m_unsaved})
            for (auto it = over->lowerBound(prefix); it != over->cend() && it.key().startsWith(prefix); ++it)
                if (it.key().indexOf(QLatin1Char('/'), prefix.size()) < 0) {
                    if (it.value().isValid())
                        group.insert(it.key().mid(prefix.size()), it.value().toString());
                    else
                        group.remove(it.key().mid(prefix.size()));
                }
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

bool CDataCenter::saveDocInfoList(ListMaker make, ListDone done)
{
    prepareSave();
    m_listMaker = std::move(make);
    m_listDone = std::move(done);
    return sync();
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

QString CDataCenter::settingsFileName() const
{
    return m_settings->fileName();
}
