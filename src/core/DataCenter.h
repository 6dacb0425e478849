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
// One settings truth: when the working directory's file will not do (it could be swapped by
// others there, stays open to others, or a save could not replace it), the one in the user's own
// data folder stands in for it, for reading and saving alike, and whichever of the two was saved
// last is what a start reads: the newer is carried into the one used (its settings, and its
// document lists followed by the entries only the other lists), and once the working directory's
// file can be replaced again the stand-in is carried back into it and retired. The log says where
// the settings are kept and why, and the host is told once a start. A file too large to be one of
// ours is not read: it is renamed aside and kept, and the host is told where.
//
// Every save is checked once it is written (SaveFailures): one that did not reach the disk is said
// in the log and to the host, and the call that made it learns so. Saves of one settings file by
// several copies of the program take the lock of its folder (FolderLock) without waiting: while
// another copy saves, the save is made a moment later, and the document list is then made anew
// from what the file holds at that moment; the window's thread never waits for another copy.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QSettings;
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

    // A settings file larger than this is not read: a host's settings and document lists of a few
    // thousand entries stay below it (5,000 entries of the usual names take about 230 KB), and one
    // this large is read and saved in a few tens of milliseconds.
    static constexpr qint64 kMaxSettingsBytes = 256 * 1024;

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
    // Writes the whole list (entries, then "count") and saves it at once; false when it did not
    // reach the disk now (said already when it failed; made later when another copy was saving).
    bool saveDocInfoList(const QStringList& keys);
    // Saves the list `make` gives for the list the file holds at the moment of the save (read anew
    // under the settings file's lock; std::nullopt: it cannot be made now, asked again a moment
    // later). Made at once when no other copy is saving, otherwise as soon as it is done; `saved` is
    // called once the list reached the disk. A later list save takes the place of one not made yet.
    using ListMaker = std::function<std::optional<QStringList>(const QStringList& onDisk)>;
    bool saveDocInfoList(ListMaker make, std::function<void()> saved = {});

    // Sets userDocDir = userDocRoot + "/" + uidText and makes the folder, like the root the user's
    // alone (PrivateFiles). Called once after login.
    void createUserDocDir();

    // Height of the desktop's panel: screen height minus available height (-1 without a screen).
    int gettaskBar();

    // Writes pending changes of the settings file now; false when they did not reach the disk
    // (said already).
    bool sync();

    // The file the settings object reads and writes.
    QString settingsFileName() const;
    // A save is waiting for another copy to finish saving the settings file.
    bool savePending() const { return bool(m_listMaker) || m_retryQueued; }

    // The settings file in the user's own data folder that stands in for a working directory's.
    static QString ownSettingsPath();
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
    QString privateSettingsFile(const QString& wanted);
    QString ownSettingsFile(const QString& why, const QString& carryFrom);
    // Carries what `from` holds into the settings file open now (`from`'s values over its own, and
    // each document list followed by the entries only its own list held); false when it did not
    // reach the disk.
    bool carry(const QString& from);
    void write(const QString& key, const QVariant& value);
    // The current user's list as the settings file holds it now (read again only when it changed
    // since this store last read or wrote it).
    QStringList diskList();
    void noteFileSeen();
    // Another copy saves the settings file: the save is made a moment later.
    bool waitForLock(bool list);
    // The last save, the windows gone: another copy saving is waited for a moment.
    void syncAtQuit();
    // Makes the settings file private before the first change reaches it; where it cannot be,
    // the changes go where they would have gone had the load found it so.
    void prepareSave();
    // Points the settings object at `file` (empty: kept for this run only).
    void openSettings(const QString& file);

    QSettings* m_settings = nullptr; // owned; synced when the application quits
    bool m_fileReady = false;        // the settings file exists, 0600
    bool m_readWhole = false;        // the load read the file the saves go to without a fault
    bool m_saveQueued = false;
    QVariantMap m_unsaved; // written since the last save, to be checked
    QString m_carryFrom;
    ListMaker m_listMaker; // the list save not made yet
    std::function<void()> m_listSaved;
    std::unique_ptr<QObject> m_context; // the retries' timers
    bool m_retryQueued = false;
    qint64 m_waitingSinceMs = -1; // on m_clock: since a save first found another copy saving
    bool m_waitSaid = false;
    bool m_busy = false; // the last save found another copy saving
    QByteArray m_seen;   // the settings file as this store last read or wrote it
};
