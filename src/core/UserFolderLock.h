#pragma once
// Locks on a per-user folder that several copies of the program may use at once (nothing stops a
// second copy from starting), and on the folder of a settings file several copies save.
//
// Each copy that has signed in holds the folder (UserFolderLock) for as long as it uses it: alone
// when no other copy holds it at that moment, shared otherwise. Only a copy that holds it alone may
// take what it finds there for no one's; it shares it again (shareAgain) once it has looked, before
// it makes anything there of its own. A copy that finds the folder held alone (another copy looking
// at its sign-in, or stopped there) does not wait for it: it takes its share on a thread of its own
// as soon as it can, and never takes anything for no one's. Saves of what several copies write (the
// document list, the record of listed documents) hold the folder's save lock (Saving) from their
// read to their write, so that none writes over what another wrote meanwhile; the window's thread
// only tries it (kNoWait), and a save that does not get it is made later, read anew.
//
// The locks are flock(2) locks on files of the folder's own (made 0600, never through a link), or
// on the folder itself (FolderLock): they go with the process, however it ends, and two holders in
// one process exclude each other as two processes do. A lock file that cannot be made is said in
// the log once a run, not at every try.

#include <QString>

#include <memory>

class UserFolderLock
{
public:
    // Takes `folder` alone when no other holder has it, otherwise shared (at once, or, while another
    // copy holds it alone, on a thread of its own as soon as that copy lets it go).
    explicit UserFolderLock(const QString& folder);
    ~UserFolderLock();
    UserFolderLock(const UserFolderLock&) = delete;
    UserFolderLock& operator=(const UserFolderLock&) = delete;

    // Whether the lock file could be made (the lock is held, or its share is being waited for).
    bool held() const { return m_fd >= 0; }
    // Whether the folder is held alone (until shareAgain).
    bool alone() const { return m_alone; }
    void shareAgain();

    static constexpr struct NoWait {
    } kNoWait{};

    // The save lock of `folder`, held exclusively while it lives.
    class Saving
    {
    public:
        // Waits at most kSavingWaitMs for another holder to let it go: never on the window's thread.
        explicit Saving(const QString& folder);
        // Tries once (the window's thread): busy() when another holder has it now.
        Saving(const QString& folder, NoWait);
        ~Saving();
        Saving(const Saving&) = delete;
        Saving& operator=(const Saving&) = delete;
        bool held() const { return m_fd >= 0; }
        bool busy() const { return m_busy; }

    private:
        int m_fd = -1;
        bool m_busy = false;
    };

    static constexpr const char kRunningFile[] = ".running.lock";
    static constexpr const char kSavingFile[] = ".saving.lock";
    static constexpr int kSavingWaitMs = 2000;

private:
    struct Share;
    int m_fd = -1;
    bool m_alone = false;
    std::shared_ptr<Share> m_share; // the share being waited for on a thread of its own
};

// A lock on a folder itself, tried once: the saves of the settings files in it (config.ini, the
// remembered login) by several copies of the program. No file is made for it. When the folder
// cannot be opened no lock is held and none is busy: the save goes on, reading anew just before
// it writes.
class FolderLock
{
public:
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_fd >= 0; }
    // Another holder has it now.
    bool busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_busy = false;
};

// A lock on one file among several in a folder (the working folders' stand-ins share one), tried
// once: a byte of a lock file of the program's own, picked by the file's name, locked with an open
// file description lock (fcntl F_OFD_SETLK). A copy saving or stopped in one file's save never
// holds another's, and two holders in one process exclude each other as two processes do. Each file
// has two such locks: one its saves take (Saving), and one the copies running on the file hold
// shared for as long as they may save to it (Using), which a copy that would remove the file must
// take alone. When the lock file cannot be made no lock is held and none is busy.
class FileLock
{
public:
    enum class Kind { Saving, Using };
    FileLock(const QString& lockFile, const QString& name, Kind kind, bool shared = false);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return m_fd >= 0; }
    // Another holder has it now (alone, or shared when this one asked for it alone).
    bool busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_busy = false;
};
