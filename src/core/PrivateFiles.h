#pragma once
// Files and folders that are the user's alone: folders 0700, files 0600.
//
// The program keeps a remembered password, the host's converted documents, downloads and logs
// under the user's home; with the usual umask of 022 Qt would make them readable by every local
// account. Each place that makes such a folder or file goes through here, which makes it private
// and tightens one an older version left looser (group and other bits cleared, the owner's kept).

#include <QString>

class PrivateFiles
{
public:
    // Makes the folder `root` and, below it, the folder `root`/`below` ("a/b" makes both). The
    // folders from `root` down are made 0700 or tightened to it; folders above `root` that are
    // missing are made 0700, those that exist are left as they are (they are not ours).
    // False when a folder cannot be made or `below` climbs out of `root`; a folder that cannot be
    // tightened (another owner's) is warned about and still used.
    static bool makeDir(const QString& root, const QString& below = QString());

    // Makes the file 0600 (empty) when it is missing, or tightens it to 0600 when it is looser.
    // Its folder must exist. False when the file cannot be made or tightened.
    static bool makeFile(const QString& path);

    // Clears the group and other bits of an existing file or folder. False when it is missing or
    // its mode cannot be changed.
    static bool tighten(const QString& path);
};
