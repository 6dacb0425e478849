#pragma once
// Files and folders that are the user's alone: folders 0700, files 0600.
//
// The program keeps a remembered password, the host's converted documents, settings, downloads
// and logs under the user's home or the working folder; with the usual umask of 022 Qt would make
// them readable by every local account. Each place that makes such a folder or file goes through
// here, which makes it private and tightens one an older version left looser (group and other
// bits cleared, the owner's kept).
//
// Nothing here goes through a link, and nothing here takes another account's file or folder for
// the user's: a folder that another account owns or may write in, or a file planted as a link,
// would let that account read what the program writes, or have the program write into a file of
// its choosing. Such a place is refused, never tightened.

#include <QString>

class PrivateFiles
{
public:
    // Makes the folder `root` and, below it, the folder `root`/`below` ("a/b" makes both). The
    // folders from `root` down are made 0700 or tightened to it; folders above `root` that are
    // missing are made 0700, those that exist are left as they are (they are not ours).
    // False when a folder cannot be made, `below` climbs out of `root`, or a folder from `root`
    // down is not the user's alone: a link, another account's, one that stays writable by others,
    // or `root` in a folder where others could swap it (see sharedFolder). `why` (when given) says
    // which.
    static bool makeDir(const QString& root, const QString& below = QString(), QString* why = nullptr);

    // Makes the file 0600 (empty) when it is missing, or tightens it to 0600 when it is looser.
    // Its folder must exist. False when the file cannot be made, is a link or anything but a
    // regular file of the user's.
    static bool makeFile(const QString& path, QString* why = nullptr);

    // Opens the file with `flags` (open(2): O_WRONLY | O_APPEND, O_CREAT ...) without following a
    // link, made 0600 when O_CREAT makes it; only a regular file of the user's is kept open, and
    // tightened to 0600 when looser. The descriptor (close-on-exec, blocking), or -1.
    static int openFile(const QString& path, int flags, QString* why = nullptr);

    // Whether `path` can serve as a private file: it is missing (it can be made), or it is a
    // regular file of the user's (not a link).
    static bool usableFile(const QString& path, QString* why = nullptr);

    // Whether others could put, swap or remove entries of the folder `dir`: it belongs to neither
    // the user nor the system (root), or its group or others may write in it without the sticky
    // bit. A missing folder counts as shared.
    static bool sharedFolder(const QString& dir, QString* why = nullptr);

    // Clears the group and other bits of an existing file or folder of the user's. False when it
    // is missing, a link, another account's, or stays writable by others.
    static bool tighten(const QString& path);
};
