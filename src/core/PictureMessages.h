#pragma once
// What an image reader says while it reads one picture, kept to a few lines. Readers warn about
// what they skip or mend (libpng once for every repeated chunk, libjpeg once for a picture), and a
// picture from outside can be made of little else: whatever it holds, the lines of one picture's
// reading that reach the log are at most kMaxLines, and one more saying how many were left out.
// The decoder also learns whether the reader said anything at all (a JPEG without its end marker
// is taken only where its reader found nothing amiss).
//
// One object per picture, on the decoding thread, around the reader's work (PictureDecoder makes
// it). Qt has one message handler for the process: while any such object lives, a handler of this
// class stands in front of the one installed before, counts and drops the lines of the threads in
// a picture's reading, and passes every other line on unchanged; the last one to end puts the
// handler before it back (or leaves one installed meanwhile in place). A handler installed over it
// while a picture is read takes that picture's lines uncounted.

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
    // Whether a warning said through Qt's default category reaches a handler at all (logging rules
    // may switch it off): where not, said() cannot tell that a reader warned.
    static bool warningsHeard();

private:
    friend struct PictureMessagesHook;

    PictureMessages* m_outer; // the reading this one interrupts on the same thread, if any
    int m_said = 0;
};
