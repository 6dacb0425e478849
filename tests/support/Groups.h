#pragma once
// Groups of this machine's group database for tests of what a group-writable place means: the
// running user's own private group (Debian's user private groups bear the user's name), and groups
// shared with other accounts. Giving a file a group the user is not in needs root.
//
//   GIVE_ROW_GROUP(int(SharedGroup::ListsAnother), path); // in a test function: skips without one

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtTest>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport
{

// The running user's primary group when it bears the user's name (a user private group), or -1.
inline long ownPrivateGroup()
{
    const passwd* me = ::getpwuid(::geteuid());
    if (!me)
        return -1;
    const gid_t gid = me->pw_gid;
    const QByteArray name(me->pw_name);
    const group* g = ::getgrgid(gid);
    return g && name == g->gr_name ? long(gid) : -1;
}

enum class SharedGroup {
    PrimaryOfAnother, // another account's primary group
    ListsAnother,     // lists another account as a member
    NoMember,         // nobody's primary group, nobody listed (set-group-id programs use such)
};

// Whether some account has `gid` as its primary group (all of them, or all but the user's).
inline bool primaryOfSomeone(gid_t gid, bool countMe)
{
    bool found = false;
    ::setpwent();
    while (const passwd* pw = ::getpwent())
        if (pw->pw_gid == gid && (countMe || pw->pw_uid != ::geteuid()))
            found = true;
    ::endpwent();
    return found;
}

// A group of this machine of the kind asked for, or -1 when there is none.
inline long sharedGroup(SharedGroup kind)
{
    const passwd* me = ::getpwuid(::geteuid());
    const QByteArray myName = me ? QByteArray(me->pw_name) : QByteArray();
    QList<gid_t> candidates;
    ::setgrent();
    while (const group* g = ::getgrent()) {
        bool listsAnother = false;
        for (char** m = g->gr_mem; *m; ++m)
            listsAnother = listsAnother || myName != *m;
        if ((kind == SharedGroup::ListsAnother && listsAnother) ||
            (kind == SharedGroup::NoMember && !g->gr_mem[0]) || kind == SharedGroup::PrimaryOfAnother)
            candidates << g->gr_gid;
    }
    ::endgrent();
    for (gid_t gid : candidates) {
        if (kind == SharedGroup::PrimaryOfAnother && primaryOfSomeone(gid, false))
            return long(gid);
        if (kind == SharedGroup::ListsAnother)
            return long(gid);
        if (kind == SharedGroup::NoMember && !primaryOfSomeone(gid, true))
            return long(gid);
    }
    return -1;
}

// Gives the file, folder or link at `path` the group `gid` (the owner stays).
inline bool setGroup(const QString& path, long gid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid_t(-1), gid_t(gid)) == 0;
}

} // namespace testsupport

// In a test function: gives `path` the group a table row names (-1: the user's private group, else a
// SharedGroup). Skips the row where this machine has no such group, or where this account may not
// give it (a group the process is not in needs root; `setpriv --groups` starts a process in one).
#define GIVE_ROW_GROUP(row, path)                                                                            \
    do {                                                                                                     \
        const long rowGid = (row) < 0 ? testsupport::ownPrivateGroup()                                       \
                                      : testsupport::sharedGroup(testsupport::SharedGroup(row));             \
        if (rowGid < 0)                                                                                      \
            QSKIP("no such group in this machine's group database");                                         \
        if (!testsupport::setGroup(path, rowGid)) {                                                          \
            QCOMPARE(errno, EPERM);                                                                          \
            QSKIP("giving a place a group this account is not in needs root");                               \
        }                                                                                                    \
    } while (false)
