#pragma once
// The program's own writes of its settings files (config.ini, a working folder's stand-in and the
// copies it keeps of config.ini), so that what a write ended by a kill leaves beside a file is
// provably the program's, and nothing the host keeps there is ever taken for it.
//
// A save goes through a file named as only the program names one: "." + the file's name +
// ".solvek-save-" + 16 random hexadecimal digits, made 0600 beside the file (never through a link)
// and given the owner, group and mode of the file it replaces (a new file stays 0600),
// holding the file's bytes as they are now with the changes made over them by Qt's settings class,
// read back whole and checked, and only then renamed over the file. A save that fails leaves the
// file as it was and its own file removed; one ended by a kill leaves at most that file and what
// Qt's settings class made of its name while it wrote it (its lock file, its save file), which the
// next start removes while it holds the file's save lock (removeLeftovers). No other name is ever
// removed: a host's "config.ini.backup" stays, and so does a "config.ini.XXXXXX" an earlier version
// of the program could have left, which nothing tells apart from a copy the host made.
//
// The caller holds the file's save lock (FolderLock, FileLock) from its read of the file to the
// save. A new version of a file is stamped at least a millisecond after the one it replaces, so a
// settings object that read the old one (Qt compares the size and the millisecond) reads it again.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class SettingsFile
{
public:
    // Makes `file` (INI, UTF-8) hold what it holds now with `writes` made over it (an invalid value
    // removes its key), checked as above; false, with the reason, when it did not (the file is then
    // as it was). Removing keys from a file that does not exist is done without making it.
    static bool save(const QString& file, const QVariantMap& writes, QString* why);

    // Makes `path` hold `bytes`, the same way: a file of the program's own name beside it, written,
    // synced, read back, and renamed over it.
    static bool writeBytes(const QString& path, const QByteArray& bytes, QString* why);

    // Removes what saves of `file` ended by a kill left beside it (see above): only regular files
    // of the user's whose names are the program's own for that file. Called with its save lock
    // held.
    static void removeLeftovers(const QString& file);

    // Whether `name`, in the folder of a file named `of`, is one the program's saves of that file
    // make.
    static bool isOwnName(const QString& name, const QString& of);

    static constexpr const char kInfix[] = ".solvek-save-";
};
