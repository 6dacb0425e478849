#pragma once
// Finds the characters of a text as a line shows them (grapheme clusters: a letter with its marks,
// an emoji sequence, a Hangul syllable, a flag), by Unicode's rules for text segmentation, the same
// after every script.
//
// Qt's own finder (QTextBoundaryFinder) runs Indic scripts through rules of its own that go wrong
// after a Devanagari or Bengali letter: every mark that follows becomes a character of its own, and
// whatever follows is cut between any two code units, inside a surrogate pair too. A bound on the
// marks of a character, or a cut between characters, would then let a mark pile grow without bound
// and leave half an emoji. This finder reads code points, so a boundary never falls inside a
// surrogate pair, and it reads only as far as it is asked: the cost of a step is the length of the
// character it steps over.
//
// Tables of properties this needs and Qt does not offer (emoji, Hangul syllable types, the letters
// that join into a conjunct) are the current Unicode data's, in CharacterFinder.cpp.

#include <QString>

namespace solvek
{

class CharacterFinder
{
public:
    // The characters of text[0, end) (the whole text when `end` is negative or past its size).
    explicit CharacterFinder(const QString& text, int end = -1);
    CharacterFinder(const QChar* text, int size);

    // The end of the next character, -1 once the text is done (as QTextBoundaryFinder's).
    int toNextBoundary();
    int position() const { return m_pos; }

private:
    const QChar* m_text;
    int m_size;
    int m_pos = 0;
};

// The end of the character that starts at text[from], within text[from, end).
int characterEnd(const QChar* text, int from, int end);

// The start of the last character that ends at or before `at` in `text`: `at` itself when a
// character ends there, else the start of the character `at` falls in.
int characterBoundaryAtOrBefore(const QString& text, int at);

} // namespace solvek
