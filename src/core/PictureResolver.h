#pragma once
// Resolves the host names of pictures that viewers name, on one thread of its own that waits on no
// name: c-ares sends the questions and reads the answers as they come, so a name that answers after
// seconds, or never, holds a little memory and no thread. PictureLookups decides what is asked and
// when (turns between viewers, bounds); this only asks.
//
// c-ares reads /etc/hosts (for every name) and resolv.conf (when a channel is made) itself, as the
// system's resolver would, but for a try's time-out and the number of tries, read here. A channel is made anew once a minute, so a changed resolv.conf is taken
// (the old one ends when its last question does). A question is given up by c-ares itself within
// kPictureNameBoundMs, whatever resolv.conf allows (its time-out and tries are shortened to fit), so
// that questions given up by their pictures never pile up.
//
// The thread is made on the first question and never ends or is waited for: a quit never waits on
// a name.

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <functional>

namespace solvek
{

// The longest a question runs, all tries together: as long as a picture waits for its name.
inline constexpr int kPictureNameBoundMs = 10000;

enum class NameAnswer {
    Found,      // with every address the name has
    NoSuchName, // the name, or an address of its kind, does not exist
    NoAnswer,   // no answer within the bound, or a resolver's failure: may be asked again later
};

class PictureResolver
{
public:
    using Done = std::function<void(NameAnswer answer, const QList<QHostAddress>& addresses)>;

    // The process's resolver (never destroyed: its thread may outlive everything else).
    static PictureResolver& instance();

    // Asks for `name` (its ASCII form). `done` is called once, on the resolver's thread, never
    // inside this call. False when the resolver cannot run (no thread to be had): nothing is called.
    bool resolve(const QByteArray& name, Done done);

    // The per-try time-out and the tries that keep a question within `boundMs`, from what resolv.conf
    // asks for: c-ares asks each of the `servers` once a round, `tries` rounds, and doubles the
    // time-out at each round.
    static void fitToBound(int servers, int boundMs, int* timeoutMs, int* tries);

    // What the system's resolver takes from resolv.conf's "options" lines and then from RES_OPTIONS
    // for a try's time-out ("timeout:N", seconds, 1 to 30) and the rounds of tries ("attempts:N",
    // 1 to 5): each one set there replaces `timeoutMs` or `tries`, the rest stay. c-ares reads
    // resolv.conf's other options itself but not these two.
    static void readTimeoutAndTries(const QByteArray& resolvConf, const QByteArray& resOptions, int* timeoutMs,
                                    int* tries);

    class Loop;

private:
    PictureResolver() = default;
    Loop* m_loop = nullptr; // made with the thread, on the first question
};

} // namespace solvek
