#pragma once
// The record, in the per-user folder, of the document keys whose pages are kept: those a saved list
// of the user has named, and those converted since and not yet named by a saved list.
//
// The document list is kept in the settings file of the folder the program starts in, so a user
// may have several lists (one a working folder), and a list may read short (a damaged or missing
// file). Pages are taken for no one's only when the record does not hold their key: it holds the
// keys of every list a copy of the program saved, whichever its settings file ("listed"), and the
// key of each document as its pages take their place, before any list names it. A key leaves it
// once its page folder is gone, or, not yet listed, once the list that would name it is refused for
// good (past the settings bound): the pages of such a document are then no one's at a later
// sign-in. Page folders present when the record is first made (by an earlier version, of any list)
// are all recorded then.
//
// A JSON file ({"keys": [...], "listed": [...]}) written whole through a new file that is synced and
// renamed over the old one; read only when it is a regular file of the user's, at most kMaxBytes,
// and parsed whole. A record without "listed" (an earlier version's) takes every key it holds for
// listed. Callers hold the folder's save lock (UserFolderLock::Saving) from their read to their
// write.

#include <QSet>
#include <QString>
#include <QStringList>

class ListedDocuments
{
public:
    static constexpr const char kFileName[] = "listed-documents.json";
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

    struct Record {
        QSet<QString> keys;   // every key whose pages are kept
        QSet<QString> listed; // those of them a saved list named
        bool exists = false;  // something stands where the record belongs
        bool whole = false;   // it was read and parsed whole
    };
    static Record read(const QString& userDocDir);

    // Writes the whole record; false when it did not reach the disk (said already).
    static bool write(const QString& userDocDir, const Record& record);
    // Adds the non-empty `keys` to the record as the file holds it (made with every page folder
    // present when there is none yet), as listed when `listed`; a record that cannot be read whole
    // is left as it is (false).
    static bool add(const QString& userDocDir, const QStringList& keys, bool listed = false);
    // Takes out of the record those of `keys` no saved list named: the list that would have named
    // them was refused for good. False when the record cannot be read whole or written.
    static bool forget(const QString& userDocDir, const QStringList& keys);
};
