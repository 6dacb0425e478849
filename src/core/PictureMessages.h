#pragma once
// What an image reader says while it reads one picture, kept to a few lines. Readers warn about
// what they skip or mend (libpng once for every repeated chunk, libjpeg once for a picture), and a
// picture from outside can be made of little else: whatever it holds, the lines of one picture's
// reading that reach the log are at most kMaxLines, and one more saying how many were left out.
// The decoder also learns whether the reader said anything at all (a JPEG without its end marker
// is taken only where its reader found nothing amiss).
//
// One object per picture, on the decoding thread, around the reader's work (PictureDecoder makes
// it). Qt has one message handler for the process, and others may install theirs over it at any
// time, passing lines on to the one they replaced or not, and put back what they replaced later,
// in any order. So a reading has a relay of this class stand in front of whatever is installed:
// relays count and drop the lines of the threads in a picture's reading (a thread-local mark: the
// first relay on a line's way counts it) and pass every line on, to the handler they stood in
// front of. A relay is bound to that handler for good: a handler installed over a relay may pass
// lines on to it, or be put back, at any later time, so a relay never passes lines anywhere else,
// and no line goes round or misses the handlers below. The next reading in front of the same
// handler uses the same relay, and one that finds a relay in front uses that. So relays are as
// many as the handlers readings found in front (a handler is a function of the program's code:
// their number is bounded by it); past kMaxHandlersInFront of them, a reading in front of yet
// another is not heard (the log says so once). A handler installed over the relay while a
// picture is read, that passes nothing on, takes that picture's lines uncounted.

#include <QtGlobal>

class PictureMessages
{
public:
    static constexpr int kMaxLines = 3;
    // Handlers a relay can stand in front of.
    static constexpr int kMaxHandlersInFront = 256;

    PictureMessages();
    ~PictureMessages();
    PictureMessages(const PictureMessages&) = delete;
    PictureMessages& operator=(const PictureMessages&) = delete;

    // Lines said on this thread since construction, those left out included.
    int said() const { return m_said; }
    // Whether this reading's lines are counted at all: a relay stands in front (always, unless
    // readings found more than kMaxHandlersInFront handlers in front).
    bool heard() const { return m_heard; }
    // Whether a warning said through Qt's default category reaches a handler at all (logging rules
    // may switch it off): where not, said() cannot tell that a reader warned.
    static bool warningsHeard();

private:
    friend struct PictureMessagesHook;

    PictureMessages* m_outer; // the reading this one interrupts on the same thread, if any
    int m_said = 0;
    bool m_heard = false;
};
