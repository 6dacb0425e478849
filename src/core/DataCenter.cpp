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
    // config.ini in the working directory, named as the host reads it (one slash).
    const QString path =
        QDir::cleanPath(settingsFile.isEmpty() ? QDir::currentPath() + QStringLiteral("//config.ini")
                                               : QFileInfo(settingsFile).absoluteFilePath());
    m_context = std::make_unique<QObject>();
    start(path);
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
    m_qtPending = SaveFailures::keepsChangesOf(file);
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
        // Entries written and not saved yet are read as written.
        const QString prefix = uidText + QLatin1Char('/');
        for (auto it = m_unsaved.lowerBound(prefix); it != m_unsaved.cend() && it.key().startsWith(prefix);
             ++it)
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
