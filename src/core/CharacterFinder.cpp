#include "core/CharacterFinder.h"

#include <QChar>

#include <algorithm>
#include <iterator>

namespace solvek
{

namespace
{

// What a code point is to the rules of character boundaries (Grapheme_Cluster_Break).
enum class Kind {
    Other,
    CR,
    LF,
    Control,
    Extend,
    ZWJ,
    RegionalIndicator,
    Prepend,
    SpacingMark,
    L,
    V,
    T,
    LV,
    LVT,
};

struct Range {
    uint first;
    uint last;
};

template <std::size_t N> bool inRanges(const Range (&ranges)[N], uint c)
{
    const Range* end = ranges + N;
    const Range* it = std::lower_bound(ranges, end, c, [](const Range& r, uint v) { return r.last < v; });
    return it != end && it->first <= c;
}

// Extended_Pictographic: what an emoji sequence is built of.
constexpr Range kPictographic[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x2328, 0x2328},
    {0x2388, 0x2388},   {0x23CF, 0x23CF},   {0x23E9, 0x23F3},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},
    {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x2605},
    {0x2607, 0x2612},   {0x2614, 0x2685},   {0x2690, 0x2705},   {0x2708, 0x2712},   {0x2714, 0x2714},
    {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2728, 0x2728},   {0x2733, 0x2734},
    {0x2744, 0x2744},   {0x2747, 0x2747},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2763, 0x2767},   {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F}, {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1AD, 0x1F1E5}, {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D},
    {0x1F546, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F},
    {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF}, {0x1FC00, 0x1FFFD},
};

// Prepend: signs that join the letter after them.
constexpr Range kPrepend[] = {
    {0x0600, 0x0605},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x0D4E, 0x0D4E},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x111C2, 0x111C3}, {0x1193F, 0x1193F},
    {0x11941, 0x11941}, {0x11A3A, 0x11A3A}, {0x11A84, 0x11A89}, {0x11D46, 0x11D46}, {0x11F02, 0x11F02},
};

// Spacing marks that extend a character as non-spacing ones do (Grapheme_Extend).
constexpr Range kExtendingSpacingMarks[] = {
    {0x09BE, 0x09BE},   {0x09D7, 0x09D7},   {0x0B3E, 0x0B3E},   {0x0B57, 0x0B57},   {0x0BBE, 0x0BBE},
    {0x0BD7, 0x0BD7},   {0x0CC2, 0x0CC2},   {0x0CD5, 0x0CD6},   {0x0D3E, 0x0D3E},   {0x0D57, 0x0D57},
    {0x0DCF, 0x0DCF},   {0x0DDF, 0x0DDF},   {0x1B35, 0x1B35},   {0x302E, 0x302F},   {0x1133E, 0x1133E},
    {0x11357, 0x11357}, {0x114B0, 0x114B0}, {0x114BD, 0x114BD}, {0x115AF, 0x115AF}, {0x11930, 0x11930},
    {0x1D165, 0x1D165}, {0x1D16E, 0x1D172},
};

// Spacing marks that start a character of their own.
constexpr Range kSeparateSpacingMarks[] = {
    {0x102B, 0x102C}, {0x1038, 0x1038}, {0x1062, 0x1064}, {0x1067, 0x106D}, {0x1083, 0x1083},
    {0x1087, 0x108C}, {0x108F, 0x108F}, {0x109A, 0x109C}, {0x1A61, 0x1A61}, {0x1A63, 0x1A64},
    {0xAA7B, 0xAA7B}, {0xAA7D, 0xAA7D}, {0x11720, 0x11721},
};

// Consonants that a virama joins into a conjunct (Indic_Conjunct_Break=Consonant).
constexpr Range kConjunctConsonants[] = {
    {0x0915, 0x0939}, {0x0958, 0x095F}, {0x0978, 0x097F}, {0x0995, 0x09A8}, {0x09AA, 0x09B0},
    {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09DF}, {0x09F0, 0x09F1},
    {0x0A95, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0AF9, 0x0AF9},
    {0x0B15, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B35, 0x0B39}, {0x0B5C, 0x0B5D},
    {0x0B5F, 0x0B5F}, {0x0B71, 0x0B71}, {0x0C15, 0x0C28}, {0x0C2A, 0x0C39}, {0x0C58, 0x0C5A},
    {0x0D15, 0x0D3A},
};

bool isConjunctLinker(uint c)
{
    return c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D || c == 0x0D4D;
}

Kind kindOf(uint c)
{
    if (c == 0x0D)
        return Kind::CR;
    if (c == 0x0A)
        return Kind::LF;
    if (c < 0x300)
        return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD ? Kind::Control : Kind::Other;
    if (c == 0x200D)
        return Kind::ZWJ;
    if (c == 0x200C || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || c == 0xFF9E ||
        c == 0xFF9F)
        return Kind::Extend; // joiner's opposite, skin tones, tags, half-width sound marks
    if (c >= 0x1F1E6 && c <= 0x1F1FF)
        return Kind::RegionalIndicator;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C))
        return Kind::L;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6))
        return Kind::V;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB))
        return Kind::T;
    if (c >= 0xAC00 && c <= 0xD7A3)
        return (c - 0xAC00) % 28 == 0 ? Kind::LV : Kind::LVT;
    if (inRanges(kPrepend, c))
        return Kind::Prepend;
    if (c == 0x0E33 || c == 0x0EB3)
        return Kind::SpacingMark; // Thai and Lao sara am
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return Kind::Extend;
    case QChar::Mark_SpacingCombining:
        if (inRanges(kExtendingSpacingMarks, c))
            return Kind::Extend;
        return inRanges(kSeparateSpacingMarks, c) ? Kind::Other : Kind::SpacingMark;
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate: // a lone half
        return Kind::Control;
    case QChar::Other_NotAssigned:
        return c >= 0xE0000 && c <= 0xE0FFF ? Kind::Control : Kind::Other;
    default:
        return Kind::Other;
    }
}

// The code point at text[i] (of `end`) and how many code units it takes.
uint codePointAt(const QChar* text, int i, int end, int* units)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < end && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

} // namespace

int characterEnd(const QChar* text, int from, int end)
{
    if (from >= end)
        return end;
    int units = 1;
    uint c = codePointAt(text, from, end, &units);
    Kind before = kindOf(c);
    int i = from + units;
    // What the rules across more than two code points need to know of the character so far.
    int regionalIndicators = before == Kind::RegionalIndicator ? 1 : 0;
    enum { NoEmoji, Emoji, EmojiJoiner } emoji = inRanges(kPictographic, c) ? Emoji : NoEmoji;
    enum { NoConjunct, Consonant, Linked } conjunct = inRanges(kConjunctConsonants, c) ? Consonant : NoConjunct;
    while (i < end) {
        c = codePointAt(text, i, end, &units);
        const Kind now = kindOf(c);
        const bool pictographic = inRanges(kPictographic, c);
        const bool consonant = inRanges(kConjunctConsonants, c);
        bool joins = false;
        if (before == Kind::CR)
            joins = now == Kind::LF;
        else if (before == Kind::LF || before == Kind::Control || now == Kind::CR || now == Kind::LF ||
                 now == Kind::Control)
            joins = false;
        else if (before == Kind::L)
            joins = now == Kind::L || now == Kind::V || now == Kind::LV || now == Kind::LVT;
        else if ((before == Kind::LV || before == Kind::V) && (now == Kind::V || now == Kind::T))
            joins = true;
        else if ((before == Kind::LVT || before == Kind::T) && now == Kind::T)
            joins = true;
        if (!joins && before != Kind::CR && before != Kind::LF && before != Kind::Control &&
            now != Kind::CR && now != Kind::LF && now != Kind::Control) {
            joins = now == Kind::Extend || now == Kind::ZWJ || now == Kind::SpacingMark ||
                    before == Kind::Prepend || (consonant && conjunct == Linked) ||
                    (before == Kind::ZWJ && pictographic && emoji == EmojiJoiner) ||
                    (before == Kind::RegionalIndicator && now == Kind::RegionalIndicator &&
                     regionalIndicators % 2 == 1);
        }
        if (!joins)
            break;
        regionalIndicators = now == Kind::RegionalIndicator ? regionalIndicators + 1 : 0;
        if (pictographic)
            emoji = Emoji;
        else if (now == Kind::ZWJ && emoji == Emoji)
            emoji = EmojiJoiner;
        else if (!(now == Kind::Extend && emoji == Emoji))
            emoji = NoEmoji;
        if (consonant)
            conjunct = Consonant;
        else if (conjunct != NoConjunct && isConjunctLinker(c))
            conjunct = Linked;
        else if (!(conjunct != NoConjunct && (now == Kind::Extend || now == Kind::ZWJ)))
            conjunct = NoConjunct;
        before = now;
        i += units;
    }
    return i;
}

CharacterFinder::CharacterFinder(const QString& text, int end)
    : m_text(text.constData()), m_size(end < 0 || end > text.size() ? text.size() : end)
{
}

CharacterFinder::CharacterFinder(const QChar* text, int size) : m_text(text), m_size(size) {}

int CharacterFinder::toNextBoundary()
{
    if (m_pos >= m_size)
        return -1;
    m_pos = characterEnd(m_text, m_pos, m_size);
    return m_pos;
}

int characterBoundaryAtOrBefore(const QString& text, int at)
{
    if (at <= 0)
        return 0;
    if (at >= text.size())
        return text.size();
    CharacterFinder finder(text);
    int prev = 0;
    for (int next = finder.toNextBoundary(); next != -1 && next <= at; next = finder.toNextBoundary())
        prev = next;
    return prev;
}

} // namespace solvek
