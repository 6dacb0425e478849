#pragma once
// The document cache's folders and files below the per-user folder, handled one name at a time
// without ever going through a link.
//
// A converter or renderer taken over by a hostile document can leave anything in the folder it
// was given: a link in place of its output, of a folder, or deep inside one. So every removal,
// rename and open of what lies below the per-user folder walks down from it name by name, opening
// each folder without following a link: a link met on the way stops the walk, and a link that is
// itself the thing removed is removed as a link, its target untouched. The per-user folder itself
// is the user's and may be reached through links (a home folder that is a link, say).
//
// Paths below the per-user folder are given as plain names joined by "/": no empty name, no "."
// or "..", so nothing names a place outside it.
//
// A removal takes time in proportion to what it removes: each folder is read from its start once,
// and once more when it held subfolders, after they are gone (more often only past kReadAheadBytes
// of names of subfolders waiting to be emptied). It holds one descriptor at a time whatever the
// depth.
// Removals the window or a conversion asks for go to one removal thread (removeLater): the folder
// is first renamed aside, under the per-user folder's "pdf", so its name is free at once; what a
// quit leaves aside is removed at the next start (removeLeftovers).

#include <QString>

#include <functional>
#include <memory>

class QFile;

class DocumentFolders
{
public:
    // Removes `root`/`below` with everything in it, never entering a link. True when nothing is
    // left there (also when nothing was); false when something stays, or a link or a file stands
    // where one of `below`'s folders belongs (nothing is touched then).
    static bool remove(const QString& root, const QString& below);

    // As remove, on the removal thread and never on the caller's: a folder is renamed aside first
    // (never replacing anything), a link or a file is removed at once, so nothing is left at
    // `root`/`below` on return. False when nothing could be done (a link or a file where one of
    // `below`'s folders belongs, a name that is not below `root`); when the folder cannot be
    // renamed aside, it is removed where it is, on the removal thread.
    static bool removeLater(const QString& root, const QString& below);
    // Hands the folders an earlier run set aside and did not remove (it was killed, or quit before
    // they were done) to the removal thread.
    static void removeLeftovers(const QString& root);
    // Whether `name` is that of a folder set aside for removal.
    static bool isAsideName(const QString& name);
    // Waits up to `ms` for the removals handed over so far; true when they are all done.
    static bool waitForRemovals(int ms);

    // How long a quit waits for the removal thread; what is not done by then stays aside for the
    // next start.
    static constexpr int kQuitWaitMs = 1000;
    // The quit (called once the application object goes): waits up to `ms` for the removals handed
    // over, then drops those not started and ends the one under way at its next step, without
    // waiting for it. True when nothing was left.
    static bool finishRemovals(int ms = kQuitWaitMs);

    // Tests: called on the removal thread before each folder it reads and between batches of
    // entries; empty for none.
    static void setRemovalStepForTesting(std::function<void()> step);

    // Names of subfolders read ahead in one folder before it is read again.
    static constexpr int kReadAheadBytes = 256 * 1024;

    // Renames `root`/`from` to `root`/`to`, never replacing what is at `to` (it must be missing).
    static bool rename(const QString& root, const QString& from, const QString& to);

    // Opens `root`/`below` for reading when it is a regular file of the user's, not empty and at
    // most `maxBytes` long, without following a link anywhere below `root` (a FIFO does not block).
    // Null with the reason in `why` otherwise.
    static std::unique_ptr<QFile> openOwnFile(const QString& root, const QString& below, qint64 maxBytes,
                                              QString* why);

    // Opens a file the host chose (its path may go through links: it is the host's choice) for
    // reading when it is a regular file of at most `maxBytes` (a FIFO or a device is refused
    // without blocking). Null with the reason in `why` otherwise, for example when Qt cannot
    // name the file (a name that is not in the system's encoding).
    static std::unique_ptr<QFile> openChosenFile(const QString& path, qint64 maxBytes, QString* why);
};
