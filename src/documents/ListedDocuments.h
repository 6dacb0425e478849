#pragma once
// The record, in the per-user folder, of every document key a saved list of the user has named.
//
// The document list is kept in the settings file of the folder the program starts in, so a user
// may have several lists (one a working folder), and a list may read short (a damaged or missing
// file). Pages are taken for no one's only when no list has ever named them: this record holds the
// keys of every list a copy of the program saved, whichever its settings file, and a key leaves it
// only once its page folder is gone. Page folders present when the record is first made (by an
// earlier version, of any list) are all recorded then.
//
// A JSON file ({"keys": [...]}) written whole through a new file that is synced and renamed over
// the old one; read only when it is a regular file of the user's, at most kMaxBytes, and parsed
// whole. Callers hold the folder's save lock (UserFolderLock::Saving) from their read to their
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
        QSet<QString> keys;
        bool exists = false; // something stands where the record belongs
        bool whole = false;  // it was read and parsed whole
    };
    static Record read(const QString& userDocDir);

    // Writes `keys` as the whole record; false when it did not reach the disk (said already).
    static bool write(const QString& userDocDir, const QSet<QString>& keys);
    // Adds the non-empty `keys` to the record as the file holds it (made with every page folder
    // present when there is none yet); a record that cannot be read whole is left as it is (false).
    static bool add(const QString& userDocDir, const QStringList& keys);
};
