#pragma once
// Text from outside (the service, the room) on its way into widgets.

#include <QString>

namespace solvek {

// What is shown of a text from outside is cut at bounds of ours: laying text out costs time with
// its length, and far more with the marks piled on one character (a character carrying a hundred
// thousand accents takes seconds), while a room frame may hold megabytes. Only what is shown is
// cut; the text kept, copied and sent on stays whole.
//
// Characters (graphemes, as a line shows them) shown of a message.
constexpr int kMaxShownCharacters = 2000;
// Characters shown of a name (a viewer's, a co-host's, a room's, a window's title).
constexpr int kMaxShownNameCharacters = 64;
// Characters shown of a text on one line of its own: a tool tip (a name shown whole), a toast.
constexpr int kMaxShownLineCharacters = 200;
// Code points one character keeps after its first (accents, joiners, modifiers, tags); those past
// them are dropped from what is shown. Real text rarely piles up more than four, and the longest
// emoji sequences (a family, a flag with its tags) take seven. A conjunct (क्ष) holds a letter for
// each consonant in it: each keeps as many after it, and none of its letters is dropped.
constexpr int kMaxMarksPerCharacter = 8;
// What laying out and painting a text costs grows with what it asks of the shaper, not only with
// its characters: a mark shaped and placed onto its letter (a stack of them is positioned mark by
// mark), a change of script or of writing direction (a run shaped on its own, often in another
// font) and an emoji (a picture glyph, loaded from a colour font where one is installed) each cost
// several letters. A text's cost counts one for each character and more for each of these (the
// weights are UntrustedText.cpp's); what is shown is cut where its cost would pass kMaxShownCost.
// An ordinary message at the characters' bound costs about kMaxShownCharacters.
constexpr int kMaxShownCost = 3000;
// What ends a text cut short.
constexpr QChar kShownCut(0x2026);

// `text` as it may be shown: at most `maxCharacters` characters (the last one "…" when the text
// was longer), each letter with at most kMaxMarksPerCharacter code points after it, and as many
// as cost at most `maxCost` in all (the last one "…" when more would). Characters are found by
// CharacterFinder (ICU's rules), the same after every script and for the marks of every Unicode
// version ICU knows (Qt's finder is not: after an Indic letter it takes every mark for a
// character, cuts inside surrogate pairs, and knows no mark newer than Unicode 13). Cuts fall
// between characters, never inside a surrogate pair. The work reads a bounded head of the text,
// whatever its length. A text within the bounds comes back unchanged, so a second pass changes
// nothing.
QString shownText(const QString& text, int maxCharacters = kMaxShownCharacters, int maxCost = kMaxShownCost);
// The length of the line break that starts at text[i] (2 for "\r\n"), 0 when none does. Breaks
// are every character that ends a line or a paragraph as Qt or Unicode lays text out: line feed,
// carriage return, vertical tab, form feed, next line (U+0085), the separators of files, groups
// and records (U+001C-U+001E), line and paragraph separators (U+2028, U+2029).
int lineBreakLength(const QString& text, int i);
// `text` on one line: each run of line breaks a blank. A text without breaks comes back as it is.
QString oneLine(const QString& text);
// A text from outside shown on a line of its own (a toast, a notice): shownText at
// `maxCharacters`, on one line.
QString shownLine(const QString& text, int maxCharacters = kMaxShownLineCharacters);
// A name from outside as it may be shown or elided: on one line, at the names' bound.
QString shownName(const QString& name);

// A tool tip that shows `text` literally: Qt renders a tool tip as rich text whenever it looks
// like markup, and rich text loads the pictures it names (from any local file). The text is cut
// at the one-line bound and shown on one line (a tool tip is laid out when it shows).
QString plainToolTip(const QString& text);

// `text` without the explicit bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069): a viewer's run could otherwise reorder whatever follows it on the line.
QString withoutBidiControls(const QString& text);

} // namespace solvek
