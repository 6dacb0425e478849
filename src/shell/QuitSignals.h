#pragma once
// SIGTERM, SIGINT and SIGHUP (a desktop session ending, a service manager, `kill`, Ctrl+C in a
// terminal) as requests to quit. Left to their default, they would end the process in the middle
// of whatever it does: a broadcast cut off mid-packet, settings not written, the log's last line
// cut in the middle.
//
// The handler itself only notes the signal and writes one byte to a pipe (all it may do there);
// the GUI thread reads the pipe through a socket notifier and calls `onSignal`, which runs the
// program's own quit. A second signal ends the process with the status 128 + its number, from the
// handler itself, once the log's queue is out (bounded as the log's end is): a quit that hangs can
// still be cut short, and its last lines are kept. A signal the process was
// started with ignored (nohup, a background job of a script) stays ignored.
//
// The handlers and the pipe are installed once per process and stay: a signal that comes after the
// watcher is gone still counts as received (see received()), and a second one still ends the
// process. A process forked from this one handles the signal as if no handler were installed.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace solvek
{

class QuitSignals : public QObject
{
public:
    explicit QuitSignals(std::function<void(int signo)> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;

    // The first quit signal's number, 0 while none has come. Read from any thread.
    static int received();
    // Tests: forget a signal received, so the next one counts as the first again.
    static void resetForTesting();

private:
    void readPipe();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace solvek
