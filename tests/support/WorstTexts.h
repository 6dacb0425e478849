#pragma once
// The costliest texts to lay out and paint within the bounds of what is shown of a message: each
// is kMaxShownCharacters characters under as many code points as one may keep, in the scripts
// that shape hardest (marks and stacks piled on a letter), as emoji sequences, or changing script
// or direction at every letter. For the tests and benchmarks that time showing outside text.

#include "core/UntrustedText.h"

#include <QString>
#include <QVector>

namespace worsttexts
{

enum Kind {
    ArabicMarks,
    TibetanStacks,
    ThaiStacks,
    DevanagariMarks,
    Jamo,
    EmojiFamilies,
    MixedScripts,
    BidiRuns
};
constexpr int kKinds = BidiRuns + 1;

inline const char* name(Kind kind)
{
    static const char* const names[] = {"arabic marks",     "tibetan stacks", "thai stacks",
                                        "devanagari marks", "jamo syllables", "emoji families",
                                        "mixed scripts",    "bidi runs"};
    return names[kind];
}

// Code points from..to.
inline QVector<uint> range(uint from, uint to)
{
    QVector<uint> out;
    for (uint c = from; c <= to; ++c)
        out << c;
    return out;
}

inline QString ucs4(uint c)
{
    return QString::fromUcs4(&c, 1);
}

// kMaxShownCharacters characters, each a letter of `bases` under as many of `marks` as one may
// keep, hardly two alike (a cache of shaped characters must not make it cheap), varied by
// `variant`.
inline QString stacked(const QVector<uint>& bases, const QVector<uint>& marks, int variant)
{
    QString out;
    for (int i = 0; i < solvek::kMaxShownCharacters; ++i) {
        out += ucs4(bases.at((i + variant) % bases.size()));
        for (int j = 0; j < solvek::kMaxMarksPerCharacter; ++j)
            out += ucs4(marks.at((i * 7 + j * 3 + i / bases.size() + variant) % marks.size()));
    }
    return out;
}

// A text of `kind`, varied by `variant` (its letters start elsewhere).
inline QString text(Kind kind, int variant)
{
    switch (kind) {
    case ArabicMarks:
        return stacked(range(0x0628, 0x064A), range(0x064B, 0x065F), variant);
    case TibetanStacks:
        return stacked(range(0x0F40, 0x0F6C), range(0x0F90, 0x0FBC), variant);
    case ThaiStacks:
        return stacked(range(0x0E01, 0x0E2E), range(0x0E47, 0x0E4E) + range(0x0E34, 0x0E3A), variant);
    case DevanagariMarks:
        return stacked(range(0x0915, 0x0939), range(0x093E, 0x094C) + range(0x0900, 0x0903), variant);
    case Jamo: // leading, vowel and trailing jamo: one syllable of nine
        return stacked(range(0x1100, 0x1112), range(0x1161, 0x1175), variant);
    case EmojiFamilies: { // seven code points each, members and skin tones varied
        QString out;
        for (int i = 0; i < solvek::kMaxShownCharacters; ++i) {
            const uint a = 0x1F466 + (i + variant) % 4, b = 0x1F466 + (i / 4) % 4;
            out += ucs4(a) + ucs4(0x1F3FB + i % 5) + ucs4(0x200D) + ucs4(b) + ucs4(0x1F3FB + (i / 5) % 5) +
                   ucs4(0x200D) + ucs4(0x1F48B);
        }
        return out;
    }
    case MixedScripts: { // every letter of another script (and font), each under a mark
        const uint letters[] = {'a', 0x0628, 0x4E2D, 0x0915, 0x0E01, 0x0F40, 0x05D0, 0xAC00, 0x0430, 0x10D0};
        const uint marks[] = {0x0301, 0x0651, 0x0301, 0x0901, 0x0E48, 0x0F90, 0x05B4, 0x0301, 0x0301, 0x0301};
        QString out;
        for (int i = 0; i < solvek::kMaxShownCharacters; ++i) {
            const int k = (i + variant) % 10;
            out += ucs4(letters[k]) + ucs4(marks[(k + i / 10) % 10]);
        }
        return out;
    }
    case BidiRuns: { // the writing direction turned at every letter
        QString out;
        for (int i = 0; i < solvek::kMaxShownCharacters / 2; ++i)
            out += ucs4('a' + (i + variant) % 26) + ucs4(0x200F) + ucs4(0x05D0 + i % 27) + ucs4(0x200E);
        return out;
    }
    default:
        return QString();
    }
}

} // namespace worsttexts
