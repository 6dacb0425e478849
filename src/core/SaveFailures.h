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

    // Whether `written` (key -> value; an invalid value for a key removed) reached the file of
    // `settings` in its last sync. When not, the reason is in `why`.
    static bool reachedDisk(const QSettings& settings, const QVariantMap& written, QString* why);

    // Why `file` could not be written, as far as the system shows it (a read-only file system, no
    // space left, a folder or file that refuses writing).
    static QString describeWriteFailure(const QString& file);

    // The main window's way of telling the host (its toast). Setting it tells a failure reported
    // before, once.
    static void setTeller(std::function<void(const QString& text)> teller);

    // Tests: forget that the host was told this run.
    static void resetForTesting();
};
