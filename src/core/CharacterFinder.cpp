/*
 * Steps through a text's characters with an ICU character break iterator borrowed from a
 * per-thread pool. After each ICU boundary it keeps adding the next ICU piece while a virama has
 * linked a consonant to a following consonant, so conjuncts come out whole even where ICU splits
 * them. A finder takes its iterator when constructed and returns it when destroyed; without an
 * iterator it steps by code points. characterEnd and characterBoundaryAtOrBefore each build a
 * finder over part or all of a text and step it.
 */
#include "core/CharacterFinder.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace solvek
{

namespace
{

struct Range {
    uint first;
    uint last;
};

template <std::size_t N> bool inRanges(const Range (&ranges)[N], uint c)
{
    const Range* end = ranges + N;
    // lower_bound finds the first range whose last is not below c. The ranges are sorted and
    // disjoint, so c lies inside only if that range also starts at or before c. For example, c =
    // 0x09B1 lands on {0x09B2, 0x09B2}, whose first is above c, so the result is false.
    const Range* it = std::lower_bound(ranges, end, c, [](const Range& r, uint v) { return r.last < v; });
    return it != end && it->first <= c;
}

// Consonants that a virama joins into a conjunct (Indic_Conjunct_Break=Consonant, Unicode 15.1).
constexpr Range kConjunctConsonants[] = {
    {0x0915, 0x0939}, {0x0958, 0x095F}, {0x0978, 0x097F}, {0x0995, 0x09A8}, {0x09AA, 0x09B0},
    {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09DF}, {0x09F0, 0x09F1},
    {0x0A95, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0AF9, 0x0AF9},
    {0x0B15, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B35, 0x0B39}, {0x0B5C, 0x0B5D},
    {0x0B5F, 0x0B5F}, {0x0B71, 0x0B71}, {0x0C15, 0x0C28}, {0x0C2A, 0x0C39}, {0x0C58, 0x0C5A},
    {0x0D15, 0x0D3A},
};

// Break iterators are costly to make and cheap to point at another text: each thread keeps those
// its finders gave back.
struct IteratorPool {
    std::vector<UBreakIterator*> free;
    ~IteratorPool()
    {
        for (UBreakIterator* it : free)
            ubrk_close(it);
    }
};

IteratorPool& threadPool()
{
    // Pooled iterators never pass between threads, and the pool's destructor closes them when the
    // thread exits.
    thread_local IteratorPool pool;
    return pool;
}

UBreakIterator* takeIterator()
{
    IteratorPool& pool = threadPool();
    if (!pool.free.empty()) {
        UBreakIterator* it = pool.free.back();
        pool.free.pop_back();
        return it;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Returns null on failure; the finder then steps by code points instead.
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    return U_SUCCESS(status) ? it : nullptr;
}

void giveBack(UBreakIterator* it)
{
    if (it)
        threadPool().free.push_back(it);
}

// The code point at text[i] (of `end`) and how many code units it takes.
uint codePointAt(const QChar* text, int i, int end, int* units)
{
    const QChar c = text[i];
    // A high surrogate at the end, or one not followed by a low surrogate, counts as a single
    // unit.
    if (c.isHighSurrogate() && i + 1 < end && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

} // namespace

bool isConjunctConsonant(uint c)
{
    // This bound check skips the search for code points outside the table's whole span.
    return c >= 0x0915 && c <= 0x0D3A && inRanges(kConjunctConsonants, c);
}

bool isConjunctLinker(uint c)
{
    return c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D || c == 0x0D4D;
}

bool extendsCharacter(uint c)
{
    const int kind = u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ;
}

CharacterFinder::CharacterFinder(const QString& text, int end)
    : CharacterFinder(text.constData(), end < 0 || end > text.size() ? text.size() : end)
{
}

CharacterFinder::CharacterFinder(const QChar* text, int size) : m_text(text), m_size(qMax(0, size))
{
    UBreakIterator* it = takeIterator();
    if (!it)
        return;
    UErrorCode status = U_ZERO_ERROR;
    // A pooled iterator is pointed at this text. If that fails, it goes back to the pool and
    // m_iterator stays null.
    ubrk_setText(it, reinterpret_cast<const UChar*>(m_text), m_size, &status);
    if (U_FAILURE(status)) {
        giveBack(it);
        return;
    }
    // Rewinds the iterator to position 0, since a pooled iterator keeps its previous place.
    ubrk_first(it);
    m_iterator = it;
}

CharacterFinder::~CharacterFinder()
{
    giveBack(static_cast<UBreakIterator*>(m_iterator));
}

int CharacterFinder::toNextBoundary()
{
    if (m_pos >= m_size)
        return -1;
    auto* it = static_cast<UBreakIterator*>(m_iterator);
    int units = 1;
    if (!it) { // no ICU iterator: code points, so that no cut falls inside a surrogate pair
        codePointAt(m_text, m_pos, m_size, &units);
        m_pos += units;
        return m_pos;
    }
    ConjunctState conjunct;
    int from = m_pos;
    int end = ubrk_next(it);
    // For क्ष on an older ICU, the first piece is क्, which leaves the state Linked. The next code
    // point, ष, is a conjunct consonant, so the loop goes on to the following boundary and returns
    // the end of क्ष.
    for (;;) {
        if (end == UBRK_DONE || end > m_size)
            end = m_size;
        for (int i = from; i < end; i += units)
            conjunct.read(codePointAt(m_text, i, end, &units));
        // ICU joins a conjunct itself from version 74 (Unicode 15.1) on; before, its pieces come
        // as characters of their own.
        if (end >= m_size || !conjunct.joinsConsonant() ||
            !isConjunctConsonant(codePointAt(m_text, end, m_size, &units)))
            break;
        from = end;
        end = ubrk_next(it);
    }
    m_pos = end;
    return m_pos;
}

int characterEnd(const QChar* text, int from, int end)
{
    if (from >= end)
        return end;
    CharacterFinder finder(text + from, end - from);
    // The finder counts from text + from, so from is added back to its result.
    return from + finder.toNextBoundary();
}

int characterBoundaryAtOrBefore(const QString& text, int at)
{
    if (at <= 0)
        return 0;
    if (at >= text.size())
        return text.size();
    CharacterFinder finder(text);
    int prev = 0;
    // Stops at the first boundary past `at`. For "ab" with at = 1, the boundary 1 is kept, then 2
    // ends the loop, and the result is 1.
    for (int next = finder.toNextBoundary(); next != -1 && next <= at; next = finder.toNextBoundary())
        prev = next;
    return prev;
}

} // namespace solvek
