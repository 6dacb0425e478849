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

#include <QString>

#include <memory>

class QFile;

class DocumentFolders
{
public:
    // Removes `root`/`below` with everything in it, never entering a link. True when nothing is
    // left there (also when nothing was); false when something stays, or a link or a file stands
    // where one of `below`'s folders belongs (nothing is touched then).
    static bool remove(const QString& root, const QString& below);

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
