#pragma once
// The process-wide settings and state store.
//
// A plain class: its members are public and read and written directly by the windows that
// share them; nothing is notified of a change. Options that survive a restart live in
// "config.ini" in the working directory (INI, UTF-8, group "setting", every value a string);
// the current user's saved document list lives in the same file in a group named after the
// user id. The file is the user's alone: made 0600 before its first save, tightened when found
// looser, and never read or written as another account's file, nor through a link but one the user
// made to a file of their own.
//
// One settings truth for each working folder: when the working folder's config.ini cannot take the
// saves (it could be swapped by others there, stays open to others, or a save could not replace
// it), the folder's own stand-in in the user's data folder takes them (SettingsStandIn): at start
// when config.ini is found so, and during a run as soon as a save cannot reach config.ini. The host
// is told where the settings are kept ("设置保存在<path>") once a run, when they are there: at
// start when the stand-in holds them, or with the first save it takes. Which file holds the truth
// is decided by the program's own record of its saves, never by file times: while a stand-in of
// the folder exists it holds the saves made since it took config.ini's place, and each of them
// takes config.ini as it is at that moment (a hand edit made before a save is kept, and the save
// goes over it); once config.ini can be replaced again a start carries the stand-in back into it
// and retires it, unless another copy still runs on it: that start then goes on the stand-in too.
// A copy whose stand-in went all the same saves where a start reads (config.ini, or the stand-in
// made anew, whole). The working folder is known by the bytes of its path, so a folder named in
// no UTF-8 reads and writes its own config.ini and has a stand-in of its own. A file past the
// settings bound (SettingsBound) is no file of ours and is not read: it is renamed aside and kept,
// and the host is told where; a save that would make a file past it is refused before anything is
// written.
//
// Every save is made by the program itself (SettingsFile: a file of the program's own name beside
// the settings file, read back and checked before it takes its place) and checked: one that did
// not reach the disk is said in the log and to the host, and the call that made it learns so.
// Saves of one settings file by several copies of the program take that file's lock (FolderLock of
// config.ini's folder, FileLock of a stand-in) without waiting: while another copy saves, the save
// is made a moment later, and the document list is then made anew from what the file holds at that
// moment; the window's thread never waits for another copy. Each save reads the file afresh under
// the lock first (Qt's settings object would read it again only when its size or modification
// millisecond changed), so no other copy's save is written over.

#include "core/SettingsBound.h"
#include "core/SettingsStandIn.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QSettings;
class FileLock;
class DocumentCreateWidget; // a tile of the document list; the store only keeps pointers to them

class CDataCenter
{
public:
    // The single store, created on the first call (GUI thread, before any window exists).
    static std::shared_ptr<CDataCenter> getInstance();

    // Replaces the single store (tests point it at a private settings file; an empty pointer
    // makes the next getInstance build a fresh one from the working directory).
    static void setInstanceForTesting(std::shared_ptr<CDataCenter> store);

    // Opens `settingsFile` (default: "config.ini" in the current directory; see above for when
    // another is used) and loads the options.
    explicit CDataCenter(const QString& settingsFile = QString());
    ~CDataCenter();
    CDataCenter(const CDataCenter&) = delete;
    CDataCenter& operator=(const CDataCenter&) = delete;

    // "setting/<key>" by Qt's string-to-boolean rule; `absentValue` when the key is not stored.
    bool getBool(QString key, bool absentValue = false) const;
    // "setting/<key>" as a decimal integer; 0 when absent or not a number.
    int getInt(QString key) const;
    // Stores `value` as a string under "setting/<key>" (file only; callers set the member themselves).
    void setValue(QString key, QString value);

    // A settings file larger than this is not read, and no save makes one (SettingsBound).
    static constexpr qint64 kMaxSettingsBytes = SettingsBound::kMaxBytes;

    // The current user's saved document keys: "<uid>/0" .. "<uid>/<count-1>"; see readDocInfo.
    QStringList getDocInfoList() const;
    // Stores one entry of the current user's document list ("count" or an index).
    void setDocInfoValue(const QString& key, const QString& value);

    // The current user's document list as read, and whether it was read whole: from the file the
    // saves go to, parsed without a fault, with a "count" whose entries are all there. A "count"
    // that is no number, negative or past the entries present reads the entries present, in order.
    struct DocInfoRead {
        QStringList keys;
        bool whole = false;
    };
    // As the store read it (fromDisk false), or as the file holds it now.
    DocInfoRead readDocInfo(bool fromDisk = false) const;
    // The list of user `uid` in the keys of a settings file ("group/key" -> value).
    static DocInfoRead readDocInfo(const QMap<QString, QString>& keys, const QString& uid);
    // Writes the whole list (entries, then "count") and saves it at once; false when it did not
    // reach the disk now (said already when it failed; made later when another copy was saving).
    bool saveDocInfoList(const QStringList& keys);
    // Saves the list `make` gives for the list the file holds at the moment of the save (read anew
    // under the settings file's lock; std::nullopt: it cannot be made now, asked again a moment
    // later). Made at once when no other copy is saving, otherwise as soon as it is done. Each list
    // `make` gives is followed by one call of `done`: Saved (it reached the disk), Refused (past the
    // settings bound: never saved as it is) or NotSaved (it did not reach the disk; made anew at the
    // next save). A later list save takes the place of one not made yet.
    using ListMaker = std::function<std::optional<QStringList>(const QStringList& onDisk)>;
    enum class ListSave { Saved, Refused, NotSaved };
    using ListDone = std::function<void(ListSave)>;
    bool saveDocInfoList(ListMaker make, ListDone done = {});

    // Sets userDocDir = userDocRoot + "/" + uidText and makes the folder, like the root the user's
    // alone (PrivateFiles). Called once after login.
    void createUserDocDir();

    // Height of the desktop's panel: screen height minus available height (-1 without a screen).
    int gettaskBar();

    // Writes pending changes of the settings file now; false when they did not reach the disk
    // (said already).
    bool sync();

    // The file the settings object reads and writes (config.ini, read for what it holds while it
    // cannot take the saves; the folder's stand-in; empty: none).
    QString settingsFileName() const;
    // Whether the saves go to the working folder's stand-in.
    bool savesToStandIn() const { return m_onStandIn; }
    // A save is waiting for another copy to finish saving the settings file.
    bool savePending() const { return bool(m_listMaker) || m_retryQueued; }

    // The settings file in the user's own data folder that stands in for `configFile` (config.ini
    // of a working folder).
    static QString standInFor(const QString& configFile);
    // How long a save waits for another copy before the host is told it is not saved yet.
    static constexpr int kSaveWaitSayMs = 2000;

    // Root of the per-user document folders: <generic data location>/solvek/userdoc.
    static QString defaultUserDocRoot();

    // ---- members, read and written directly ------------------------------------------------
    int screenWidth = 1280; // primary screen in physical pixels, taken once at start
    int screenHeight = 720;
    int taskBarHeight = 40;
    QString userDocDir;  // userDocRoot + "/" + uidText, after login
    QString userDocRoot; // document root (holds "micUser", "download", one folder per user)
    bool cameraMirror = false;
    bool isStreaming = false; // live or paused when the settings dialog was opened
    QString pushServer;
    QString pushKey;
    bool desktopSharing = false;
    QString userName;
    QString avatarFile;
    QString uidText;    // decimal user id; names the per-user group and folder
    QString cameraName; // empty: the first camera
    int cameraIndex = 0;
    bool noTitleTipcheck = false; // "noTitleTipcheck": do not ask on close
    bool exitCheck = true;        // "ExitCheck": close exits (true) or minimises (false); absent = true
    bool liveMode = false;        // "LiveMode": portrait canvas
    bool swapCanvasSize = false;
    bool closeMicAudio = false;     // "CloseMicAudio"
    bool closeDesktopAudio = false; // "CloseDesktopAudio"
    int inputAudio = 30;            // "InputAudio", 0..100
    int outPutAudio = 30;           // "OutPutAudio", 0..100
    int streamQuality = 2;          // "LiveType": 0, 1 or 2
    int liveFps = 30;               // "LiveFps": 24 or 30
    qint64 settingPreviewWinId = 0;
    QList<DocumentCreateWidget*> documentWidgets; // not owned
    int docImageWidth = 500;
    int docImageHeight = 500;
    QString sceneBackground;
    bool shareAtStart = false;

private:
    static DocInfoRead readDocInfo(const QMap<QString, QString>& group);
    static QMap<QString, QString> groupOf(const QMap<QString, QString>& keys, const QString& uid);
    QVariant value(const QString& key) const;
    bool hasSetting(const QString& key) const;
    void load();
    // config.ini as the saves would reach it, when it is the user's alone (see privateConfig).
    QString privateConfig(const QString& wanted, QString* why);
    // config.ini of the working folder, by a path that holds the folder's bytes.
    QString workingConfig();
    // Chooses the file the settings are read from and saved to, and carries the folder's stand-in
    // back into config.ini when it can take the saves again.
    void start(const QString& wanted);
    // Removes what saves ended by a kill left beside config.ini and the stand-in (the program's
    // own names alone), puts config.ini back from a .config.ini.keep only where config.ini is a
    // save cut short (SaveFailures::putBackCutShortSave), and takes a stand-in an earlier version
    // left without its record.
    void removeLeftovers();
    // Carries the stand-in back into config.ini and retires it, when no other copy runs on it;
    // true when config.ini holds the settings now.
    bool carryBack();
    // Runs on the stand-in; takes config.ini's changes into it (or reads them so).
    void goOnStandIn(bool configTakes, const SettingsStandIn::Keys& saved, const QString& record);
    bool bringUpToDate(QString* why);
    // The stand-in went: the saves go to config.ini.
    void leaveStandIn();
    // The truth of the stand-in's keys `saved` (recording `record`) and config.ini as `config`
    // holds it now; what the merge could not tell is said in the log.
    SettingsStandIn::Keys truthOf(const SettingsStandIn::Keys& saved, const QString& record,
                                  const SettingsStandIn::Config& config);
    void write(const QString& key, const QVariant& value);
    // The current user's list as the settings file holds it now.
    QStringList diskList();
    void noteFileSeen();
    // Makes Qt's settings object read its file again at the next sync when another copy changed it
    // since this store read or wrote it.
    void readAfresh();
    // The entries of the list m_listMaker makes of the list `onDisk`; false when it cannot be made now.
    bool makeList(const QStringList& onDisk, QVariantMap* entries);
    // Tells the list's maker how its list fared; `over`: the list is done with.
    void listDone(ListSave result, bool over);
    // The save into config.ini.
    bool saveToConfig(bool list);
    // Another copy saves the settings file: the save is made a moment later.
    bool waitForLock(bool list);
    // The last save, the windows gone: another copy saving is waited for a moment.
    void syncAtQuit();
    // Makes config.ini private before the first change reaches it; false when it cannot be.
    bool prepareSave();
    // Whether a save now goes to config.ini; `why` says why not.
    bool configTakesSaves(QString* why);
    // The save of what is not saved yet (and the list `m_listMaker` makes) into the folder's
    // stand-in: config.ini did not take it for `configWhy` (empty: the stand-in holds the settings).
    bool saveToStandIn(bool list, const QString& configWhy);
    // Refuses what would make the file past the settings bound: the list first, then the rest.
    // False when nothing is left to save.
    bool withinBound(const QMap<QString, QVariant>& now, QVariantMap* writes, const QVariantMap& listWrites,
                     bool* list);
    // Writes `writes` into `file` and checks it (SettingsFile::save); said nowhere.
    static bool writeChecked(const QString& file, const QVariantMap& writes, QString* why);
    // Points the settings object at `file` (empty: kept for this run only).
    void openSettings(const QString& file);
    void sayStandIn();

    QSettings* m_settings = nullptr; // owned: a view of the file that holds the settings
    QString m_config;                // config.ini, when it is the user's alone
    int m_folderFd = -1;             // the working folder, when its path is no text (see workingConfig)
    std::unique_ptr<SettingsStandIn> m_standIn;
    std::unique_ptr<FileLock> m_using; // the stand-in, held shared while this copy may save into it
    bool m_standInUsable = true;       // none there, or one of this folder's
    bool m_onStandIn = false;          // the settings object is the stand-in's
    bool m_standInSaid = false;
    bool m_fileReady = false; // config.ini exists, 0600
    QString m_configWhy;      // why config.ini does not take the saves (empty: it does)
    bool m_readWhole = false; // the load read the file the saves go to without a fault
    bool m_saveQueued = false;
    QVariantMap m_unsaved; // written since the last save, to be checked
    // config.ini's changes this run read beside the stand-in and could not write into it at start:
    // read, never saved as such (each save into the stand-in takes config.ini anew).
    QVariantMap m_overlay;
    ListMaker m_listMaker; // the list save not made yet
    ListDone m_listDone;
    std::unique_ptr<QObject> m_context; // the retries' timers
    bool m_retryQueued = false;
    qint64 m_waitingSinceMs = -1; // on m_clock: since a save first found another copy saving
    bool m_waitSaid = false;
    bool m_busy = false; // the last save found another copy saving
    QByteArray m_seen;   // the settings file as this store last read or wrote it
};
