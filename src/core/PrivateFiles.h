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
// its choosing. Such a place is refused, never tightened. The one link taken is one the user made
// to a file of their own (followOwnLinks), for the settings a user keeps in a dotfiles folder.
//
// "Others" are every account but the user: a group counts among them unless the user is its only
// member (Debian's user private groups, where umask 002 leaves the user's folders group-writable).
// A mode is read again after it is tightened: some mounted file systems report the change done and
// keep the old mode.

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
    // tightened to 0600 when looser. One that stays writable by others is refused (and removed
    // when made here). The descriptor (close-on-exec, blocking), or -1.
    static int openFile(const QString& path, int flags, QString* why = nullptr);

    // Whether `path` can serve as a private file: it is missing (it can be made), or it is a
    // regular file of the user's (not a link).
    static bool usableFile(const QString& path, QString* why = nullptr);

    // The file `path` stands for as a private file: `path` itself when usableFile takes it, or,
    // when `path` is a link, the regular file of the user's it leads to, provided every link on the
    // way is the user's (or root's) and no folder on the way lets others swap an entry (see
    // sharedFolder), the link's own folder included. The path returned holds no link. Empty, with
    // the reason, otherwise.
    static QString followOwnLinks(const QString& path, QString* why = nullptr);

    // Whether others could put, swap or remove entries of the folder `dir`: it belongs to neither
    // the user nor the system (root), or others, or a group with a member besides the user, may
    // write in it without the sticky bit. A missing folder counts as shared.
    static bool sharedFolder(const QString& dir, QString* why = nullptr);

    // Clears the group and other bits of an existing file or folder of the user's. False when it
    // is missing, a link, another account's, or stays writable by others.
    static bool tighten(const QString& path, QString* why = nullptr);

    // A line naming `path` when others may still read it (its file system kept the mode it was
    // asked to change); given once per path in a run, empty otherwise.
    static QString stillReadableOnce(const QString& path);

    // Tests: stand in for a file system that reports a change of mode done and keeps the old mode.
    static void ignoreModeChangesForTesting(bool ignore);
};
