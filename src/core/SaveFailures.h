#pragma once
// Saves of the host's own data that did not reach the disk: checked after each save, said in the
// log every time and to the host once a run.
//
// Qt's settings class keeps a failed save's status for the rest of the object's life, even once
// a later save has gone through; so where its status shows an error, what was written is read
// back from the file itself before the save is judged. The host is told with the failure toast's
// text failureText() through the teller the main window installs once it can show a toast; a
// failure reported before that (the remembered login, written just before the main window opens)
// is told when the teller comes.

#include <QString>
#include <QVariantMap>

#include <functional>

class QSettings;

class SaveFailures
{
public:
    // "设置保存失败"
    static QString failureText();

    // Logs that `file` was not saved and why; tells the host once a run.
    static void report(const QString& file, const QString& why);

    // Saves `settings` and checks what its file holds afterwards: it reads whole, every key of
    // `written` (key -> value; an invalid value for a key removed) holds its value, and no other key
    // the file held before is lost. Qt 5's settings class does not see a write that failed while
    // it makes the new file (a nearly full disk): it renames a short or empty file over the old one
    // and reports no error. So the old file is kept under a second name (a hard link, or its bytes
    // where links are not made) until the save is proven whole, and put back when it is not; the
    // reason is then in `why`.
    static bool syncChecked(QSettings& settings, const QVariantMap& written, QString* why);
    // Where a save of `file` ended with the program before it was checked, the file kept for it is
    // put back when `file` is gone, empty, unreadable or lost keys the kept one had, and removed
    // otherwise. Called before the file is opened.
    static void recoverInterruptedSave(const QString& file);
    // Writes `bytes` to `path` through a new file that is synced and renamed over the old one,
    // every write checked (Qt's save file takes a write that failed when it flushed for done).
    static bool writeWhole(const QString& path, const QByteArray& bytes, QString* why);

    // Why `file` could not be written, as far as the system shows it (a read-only file system, no
    // space left, a folder or file that refuses writing).
    static QString describeWriteFailure(const QString& file);

    // The main window's way of telling the host (its toast). Setting it tells a failure reported
    // before, once.
    static void setTeller(std::function<void(const QString& text)> teller);

    // Tests: forget that the host was told this run.
    static void resetForTesting();
};
