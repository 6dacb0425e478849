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
// time, passing lines on to the one they replaced or not, and put back what they replaced later.
// So a reading puts a relay of this class in front of whatever is installed: the relay counts
// and drops the lines of the threads in a picture's reading and passes every other line on, to
// the handler it replaced. It stays when the reading ends (a handler installed over it meanwhile
// may pass lines on to it); the next reading's relay replaces it where it is still in front.
// Each relay is a handler of its own that passes lines only to what it replaced, so a handler
// that passes lines on never gets them back, whatever order handlers come and go in; a relay
// waits for what it replaced to be known before it passes a line on. A handler installed over
// the relay while a picture is read, that passes nothing on, takes that picture's lines
// uncounted.

#include <QtGlobal>

class PictureMessages
{
public:
    static constexpr int kMaxLines = 3;

    PictureMessages();
    ~PictureMessages();
    PictureMessages(const PictureMessages&) = delete;
    PictureMessages& operator=(const PictureMessages&) = delete;

    // Lines said on this thread since construction, those left out included.
    int said() const { return m_said; }
    // Whether this reading's lines are counted at all: a relay could be put in front (one is
    // free unless handlers put back out of order have kept dozens of them in place).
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
