#pragma once
// Saves of the host's own data that did not reach the disk, checked after each save and said, and
// the other things about the host's data the host is told (where the settings are kept, a file set
// aside).
//
// A save is judged by what its file must hold afterwards, read back where it lies: every key the
// settings object holds is there, each key written with its value, each key removed gone (a removal
// from a file that does not exist is done). A failure is said in the log every time and to the host
// with the text of what was not saved (failureText), unless the same text is still waiting or on
// screen: one said before is never used up, whether a save went through since or the host saw it.
// The texts reach the host, one after the other, each for its time on screen, through the teller
// the main window installs once it can show a toast; those said before wait for it.

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>

class QSettings;

class SaveFailures
{
public:
    enum class What { Settings, DocumentList, RememberedLogin };
    // "设置保存失败", "文档列表保存失败", "记住密码保存失败"
    static QString failureText(What what = What::Settings);

    // Logs that `file` was not saved and why; tells the host what was not saved (`also`: a second
    // kind of data the same save held).
    static void report(const QString& file, const QString& why, What what = What::Settings);
    static void report(const QString& file, const QString& why, What what, What also);
    // Tells the host `text` (once: the caller says it once a start), in turn with the failures.
    static void tell(const QString& text);

    // Saves `settings` and checks what its file holds afterwards (`written`: key -> value, an
    // invalid value for a key removed). Qt 5's settings class does not see a write that failed while
    // it makes the new file (a nearly full disk): it renames a short or empty file over the old one
    // and reports no error. So the old file is kept under a second name (a hard link) until the
    // save is proven whole, and put back when it is not; the reason is then in `why`. A save that
    // removes keys keeps no second name (what it removes, a forgotten password, must not come back
    // from it when the program ends in between): the old bytes are held in memory, and put back
    // only where the save lost keys it did not remove.
    // Called with the save lock of the file's folder held (FolderLock).
    static bool syncChecked(QSettings& settings, const QVariantMap& written, QString* why);
    // Where a save of `file` ended with the program before it was checked, the file kept for it is
    // put back when `file` is gone, empty, unreadable or lost keys the kept one had, and removed
    // otherwise. Called before the file is opened.
    static void recoverInterruptedSave(const QString& file);
    // The same name beside the working folder's settings file, which the host keeps as much as the
    // program: versions before this one kept config.ini under it while they saved, and this one
    // makes it for no such file, so a host may well have made it. It is never removed. It is
    // copied over `file` (never renamed) only where `file` is plainly what a cut-short save leaves:
    // gone, empty, or ending in a line with no line end while it does not read as a settings file
    // or lacks keys the kept file holds. Anywhere else both stay as found, and the log says so.
    // Called with the save lock of the file's folder held, before the file is opened.
    static void putBackCutShortSave(const QString& file);
    // Writes `bytes` to `path` through a new file that is synced and renamed over the old one,
    // every write checked (Qt's save file takes a write that failed when it flushed for done).
    static bool writeWhole(const QString& path, const QByteArray& bytes, QString* why);
    // The keys and values the settings file `path` holds, read where it lies (no copy, no
    // temporary file) in `format` and `codec` ("utf-8" or none); false, with the reason, when it
    // is no regular file of at most `maxBytes` or does not read whole. A missing file reads as no
    // keys when `missingIsEmpty`. With `valuesOf`, only the values of its keys are read (the
    // others read as empty).
    static bool readSettingsFile(const QString& path, int format, const char* codec, qint64 maxBytes,
                                 QMap<QString, QString>* out, QString* why, bool missingIsEmpty = false,
                                 const QVariantMap* valuesOf = nullptr);

    // The bytes of the regular file `path` (not followed when a link), at most the settings bound;
    // false otherwise (`missing`: there is none).
    static bool readFileBytes(const QString& path, QByteArray* bytes, bool* missing = nullptr);

    // Why `file` could not be written, as far as the system shows it (a read-only file system, no
    // space left, a folder or file that refuses writing).
    static QString describeWriteFailure(const QString& file);

    // A value as a settings file keeps it: Qt 5's INI writer drops characters beyond the basic
    // plane (an emoji in a document's name), so such a text is kept as its UTF-8 bytes, which read
    // back as the same text.
    static QVariant storedValue(const QVariant& value);

    // Holds back the saves the settings object would make by itself from the event loop: each of
    // its saves goes through syncChecked.
    static void holdAutomaticSaves(QSettings& settings);

    // The main window's way of telling the host (its toast; `failure` for a failure's text), and
    // how long a text stays on screen. Texts said before are told now, in turn.
    static void setTeller(std::function<void(const QString& text, bool failure)> teller, int shownMs = 0);

    // Tests: forget what was said; follow the steps of a save ("kept", "synced", "checked" of a
    // checked save; "copied", "written", "checked", "renamed" of SettingsFile's; those of a start's
    // carrying a stand-in back), each reported through `step` as it is reached.
    static void resetForTesting();
    static void setStepHookForTesting(std::function<void(const char* step)> hook);
    static void step(const char* name);
};
