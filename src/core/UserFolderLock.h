#pragma once
// Locks on a per-user folder that several copies of the program may use at once (nothing stops a
// second copy from starting).
//
// Each copy that has signed in holds the folder (UserFolderLock) for as long as it uses it: alone
// when no other copy holds it at that moment, shared otherwise. Only a copy that holds it alone may
// take what it finds there for no one's; it shares it again (shareAgain) once it has looked, before
// it makes anything there of its own. Saves of what several copies write (the
// document list, the record of listed documents) hold the folder's save lock (Saving) from their
// read to their write, so that none writes over what another wrote meanwhile.
//
// The locks are flock(2) locks on files of the folder's own (made 0600, never through a link): they
// go with the process, however it ends, and two holders in one process exclude each other as two
// processes do.

#include <QString>

class UserFolderLock
{
public:
    // Takes `folder` alone when no other holder has it, otherwise shared (waiting while another
    // copy holds it alone: a moment, at its sign-in).
    explicit UserFolderLock(const QString& folder);
    ~UserFolderLock();
    UserFolderLock(const UserFolderLock&) = delete;
    UserFolderLock& operator=(const UserFolderLock&) = delete;

    // Whether the lock is held (its file could be made and locked).
    bool held() const { return m_fd >= 0; }
    // Whether the folder is held alone (until shareAgain).
    bool alone() const { return m_alone; }
    void shareAgain();

    // The save lock of `folder`, held exclusively while it lives (waiting at most kSavingWaitMs for
    // another holder to let it go).
    class Saving
    {
    public:
        explicit Saving(const QString& folder);
        ~Saving();
        Saving(const Saving&) = delete;
        Saving& operator=(const Saving&) = delete;
        bool held() const { return m_fd >= 0; }

    private:
        int m_fd = -1;
    };

    static constexpr const char kRunningFile[] = ".running.lock";
    static constexpr const char kSavingFile[] = ".saving.lock";
    static constexpr int kSavingWaitMs = 2000;

private:
    int m_fd = -1;
    bool m_alone = false;
};
