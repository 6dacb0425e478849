#pragma once
// Finds the characters of a text as a line shows them (grapheme clusters: a letter with its marks,
// an emoji sequence, a Hangul syllable, a flag, a conjunct), by Unicode's rules for text
// segmentation, the same after every script.
//
// The rules are ICU's (its grapheme break iterator, with the Unicode data of the ICU installed),
// not Qt's: Qt 5.15's finder (QTextBoundaryFinder) runs Indic scripts through rules of its own that
// go wrong after a Devanagari or Bengali letter (every mark that follows becomes a character of its
// own, and whatever follows is cut between any two code units, inside a surrogate pair too), and
// its tables are Unicode 13's, where the marks of later versions are characters of their own. A
// bound on the marks of a character, or a cut between characters, would then let a mark pile grow
// without bound and leave half an emoji. Boundaries fall between code points, never inside a
// surrogate pair, and the finder reads the text as it is asked for the next boundary (ICU reads a
// few characters ahead).
//
// ICU before 74 (Unicode 15.0) does not join a conjunct (क्ष: consonants joined by a virama) into
// one character as Unicode 15.1 does; the finder does that itself there.

#include <QString>

namespace solvek
{

class CharacterFinder
{
public:
    // The characters of text[0, end) (the whole text when `end` is negative or past its size).
    explicit CharacterFinder(const QString& text, int end = -1);
    CharacterFinder(const QChar* text, int size);
    ~CharacterFinder();
    CharacterFinder(const CharacterFinder&) = delete;
    CharacterFinder& operator=(const CharacterFinder&) = delete;

    // The end of the next character, -1 once the text is done (as QTextBoundaryFinder's).
    int toNextBoundary();
    int position() const { return m_pos; }

private:
    const QChar* m_text;
    int m_size;
    int m_pos = 0;
    void* m_iterator = nullptr; // ICU's break iterator, borrowed from the thread's own
};

// The end of the character that starts at text[from], within text[from, end).
int characterEnd(const QChar* text, int from, int end);

// The start of the last character that ends at or before `at` in `text`: `at` itself when a
// character ends there, else the start of the character `at` falls in.
int characterBoundaryAtOrBefore(const QString& text, int at);

// Where the letters of the character text[from, to) start: its first code point, and each
// consonant a virama joined to it (a conjunct holds several letters). Calls `letter` with each
// letter's start in order.
template <typename F> void forEachLetter(const QChar* text, int from, int to, F letter);

// Whether the code point `c` is a consonant a virama may join into a conjunct before it, and
// whether it is such a virama.
bool isConjunctConsonant(uint c);
bool isConjunctLinker(uint c);
// Whether `c` extends a character (Grapheme_Cluster_Break Extend or ZWJ).
bool extendsCharacter(uint c);

// What joining a conjunct needs to know of the character read so far (Unicode 15.1's rule GB9c:
// a consonant, then marks with a virama among them, joins the consonant after them).
class ConjunctState
{
public:
    void read(uint c)
    {
        if (isConjunctConsonant(c))
            m_state = Consonant;
        else if (m_state != None && isConjunctLinker(c))
            m_state = Linked;
        else if (!(m_state != None && extendsCharacter(c)))
            m_state = None;
    }
    bool joinsConsonant() const { return m_state == Linked; }

private:
    enum { None, Consonant, Linked } m_state = None;
};

template <typename F> void forEachLetter(const QChar* text, int from, int to, F letter)
{
    ConjunctState conjunct;
    for (int i = from; i < to;) {
        uint c = text[i].unicode();
        int units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < to && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        if (i == from || (conjunct.joinsConsonant() && isConjunctConsonant(c)))
            letter(i);
        conjunct.read(c);
        i += units;
    }
}

} // namespace solvek
