// What is shown of a text from outside: cut at the characters' bound with "…", marks past their
// bound dropped, cuts between characters (never inside a surrogate pair), ordinary text and the
// longest emoji sequences untouched, and a second pass changing nothing; the same after the letters
// of every script (Qt's own finder of characters goes wrong after Indic ones).
#include "core/CharacterFinder.h"
#include "core/UntrustedText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <unicode/uchar.h>

namespace
{

// A mark, by the Unicode data of the ICU installed (Qt 5.15's is Unicode 13's: later marks are no
// marks to it).
bool isMark(uint c)
{
    const int type = u_charType(UChar32(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

QString repeated(const QString& piece, int times)
{
    return piece.repeated(times);
}

QString ucs4(std::initializer_list<uint> codePoints)
{
    QString out;
    for (uint c : codePoints)
        out += QString::fromUcs4(&c, 1);
    return out;
}

// A high surrogate without its low one, or a low one without its high one.
bool hasLoneSurrogate(const QString& s)
{
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && (i + 1 == s.size() || !s.at(i + 1).isLowSurrogate()))
            return true;
        if (s.at(i).isLowSurrogate() && (i == 0 || !s.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

// The most code points one letter holds in a character as the line layout finds characters (each
// consonant of a conjunct a letter of its own: a conjunct of six letters is one character).
int widestCharacter(const QString& s)
{
    QTextBoundaryFinder bf(QTextBoundaryFinder::Grapheme, s);
    int widest = 0;
    int prev = 0;
    for (int next = bf.toNextBoundary(); next != -1; next = bf.toNextBoundary()) {
        int letter = -1;
        const auto measure = [&](int start) {
            if (letter >= 0)
                widest = qMax(widest, s.mid(letter, start - letter).toUcs4().size());
            letter = start;
        };
        solvek::forEachLetter(s.constData(), prev, next, measure);
        measure(next);
        prev = next;
    }
    return widest;
}

// The most marks (non-spacing, spacing or enclosing) on one letter of `s`, read code point by code
// point, whatever a finder of characters makes of them. A mark at the start of the text or of a
// line, or after a control character, has no letter to go on: it is a character of its own, and
// the marks after it are its.
int longestMarkRun(const QString& s)
{
    int longest = 0;
    int run = 0;
    bool afterLetter = false;
    for (const uint c : s.toUcs4()) {
        if (!isMark(c)) {
            run = 0;
            afterLetter = QChar::category(c) != QChar::Other_Control && QChar::category(c) != QChar::Other_Format &&
                          QChar::category(c) != QChar::Separator_Line &&
                          QChar::category(c) != QChar::Separator_Paragraph;
            continue;
        }
        if (run == 0 && !afterLetter) {
            afterLetter = true; // the mark is the letter
            continue;
        }
        longest = qMax(longest, ++run);
    }
    return longest;
}

int count(const QString& s, const QString& piece)
{
    return s.count(piece);
}

} // namespace

class tst_UntrustedText : public QObject
{
    Q_OBJECT

private slots:
    void shownText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("shown");
        const QString cut(solvek::kShownCut);
        const QString acute(QChar(0x0301));
        const int marks = solvek::kMaxMarksPerCharacter;
        const int message = solvek::kMaxShownCharacters;
        const QString emoji = QString::fromUtf8("😀");

        QTest::newRow("short") << "hello <b>" << message << "hello <b>";
        QTest::newRow("line breaks") << "a\r\nb\nc" << 5 << "a\r\nb\nc";
        QTest::newRow("cjk at the bound") << repeated("直播", 5) << 10 << repeated("直播", 5);
        QTest::newRow("one past the bound")
            << repeated("直播", 5) + "x" << 10 << repeated("直播", 4) + "直" + cut;
        QTest::newRow("a million letters")
            << QString(1000000, 'a') << message << QString(message - 1, 'a') + cut;
        QTest::newRow("pair before the cut") << "ab" + emoji + "cd" << 4 << "ab" + emoji + cut;
        QTest::newRow("pairs only") << repeated(emoji, 10) << 4 << repeated(emoji, 3) + cut;
        QTest::newRow("accents within") << "e" + acute + QChar(0x0302) << 1 << "e" + acute + QChar(0x0302);
        QTest::newRow("marks past the bound")
            << "a" + repeated(acute, marks + 4) + "b" << 5 << "a" + repeated(acute, marks) + "b";
        QTest::newRow("160,000 accents")
            << "a" + repeated(acute, 160000) << message << "a" + repeated(acute, marks) + cut;
        QTest::newRow("accents after the characters")
            << QString(message - 2, 'x') + "a" + repeated(acute, 160000) << message
            << QString(message - 2, 'x') + "a" + repeated(acute, marks) + cut;
        // Astral marks: the head read ends inside a surrogate pair.
        const QString tremolo = ucs4({0x1D167});
        QTest::newRow("astral marks")
            << "a" + repeated(tremolo, 100) << 2 << "a" + repeated(tremolo, marks) + cut;
        // The longest sequences that are one character on screen stay whole.
        const QString family = ucs4({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x200D, 0x1F466});
        QTest::newRow("family") << family + family << 2 << family + family;
        const QString flag = ucs4({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F});
        QTest::newRow("flag with tags") << flag << 1 << flag;
        QTest::newRow("keycap") << ucs4({'1', 0xFE0F, 0x20E3}) << 1 << ucs4({'1', 0xFE0F, 0x20E3});
        // Jamo join into one character however many there are.
        QTest::newRow("jamo run") << repeated(QChar(0x1100), 100) << 10 << repeated(QChar(0x1100), 1 + marks);
        // Two characters whose dropped marks let them join: the joined one is cut.
        const QString l(QChar(0x1100)), v(QChar(0x1161)), t(QChar(0x11A8));
        QTest::newRow("jamo joined by the drop")
            << l + repeated(v, 20) + t + repeated(v, 20) + t << 10 << l + repeated(v, marks) + cut;
        // After a Devanagari or Bengali letter as after any other.
        const QString ka(QChar(0x0915)), bengaliKa(QChar(0x0995));
        QTest::newRow("20 marks on a Devanagari letter")
            << ka + repeated(acute, 20) + "b" << 5 << ka + repeated(acute, marks) + "b";
        QTest::newRow("20 vowel signs on a Devanagari letter")
            << ka + repeated(QChar(0x093F), 20) << 5 << ka + repeated(QChar(0x093F), marks);
        QTest::newRow("an emoji after a Devanagari letter")
            << repeated(ka + emoji, 3) << 4 << ka + emoji + ka + cut;
        QTest::newRow("an emoji after a Bengali letter, cut after it")
            << repeated(bengaliKa + emoji, 3) << 5 << bengaliKa + emoji + bengaliKa + emoji + cut;
        QTest::newRow("a conjunct is one character")
            << ka + QChar(0x094D) + QChar(0x0937) + "xy" << 2 << ka + QChar(0x094D) + QChar(0x0937) + cut;
        // Marks of Unicode 14 and 15 stay on their letter, and their piles are cut as any other.
        QTest::newRow("20 Unicode 14 marks")
            << "a" + repeated(QChar(0x0898), 20) + "b" << 5 << "a" + repeated(QChar(0x0898), marks) + "b";
        QTest::newRow("200 Unicode 14 marks")
            << "a" + repeated(QChar(0x0898), 200) + "b" << 5 << "a" + repeated(QChar(0x0898), marks) + cut;
        const QString kawi = ucs4({0x11F00});
        QTest::newRow("200 Unicode 15 marks, astral")
            << "a" + repeated(kawi, 200) + "b" << 5 << "a" + repeated(kawi, marks) + cut;
        const QString kannadaKa(QChar(0x0C95));
        QTest::newRow("20 Unicode 15 spacing marks on a Kannada letter")
            << kannadaKa + repeated(QChar(0x0CF3), 20) << 5 << kannadaKa + repeated(QChar(0x0CF3), marks);
        // A conjunct holds a letter for each consonant: a long one loses none of them, so its word
        // never shows as another word without the "…".
        const QString virama(QChar(0x094D));
        const QString longConjunct = QString(QChar(0x0930)) + virama + QChar(0x0924) + virama + QChar(0x0938) +
                                     virama + QChar(0x0928) + virama + QChar(0x092F) + virama + QChar(0x0935);
        QTest::newRow("a conjunct of six letters")
            << ka + QChar(0x093E) + longConjunct + QChar(0x093F) + " x" << 10
            << ka + QChar(0x093E) + longConjunct + QChar(0x093F) + " x";
        QTest::newRow("a conjunct of six letters, cut after it")
            << ka + QChar(0x093E) + longConjunct + "xyz" << 3 << ka + QChar(0x093E) + longConjunct + cut;
        QTest::newRow("marks piled inside a conjunct")
            << ka + repeated(acute, 20) + virama + QChar(0x0937) << 5 << ka + repeated(acute, marks) + QChar(0x0937);
        QTest::newRow("a conjunct of 1,000 letters")
            << repeated(ka + virama, 1000) + ka << message << cut;
    }
    void shownText()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, shown);
        const QString out = solvek::shownText(text, max);
        QCOMPARE(out, shown);
        QVERIFY(!hasLoneSurrogate(out));
        QVERIFY(widestCharacter(out) <= 1 + solvek::kMaxMarksPerCharacter);
        QVERIFY(longestMarkRun(out) <= solvek::kMaxMarksPerCharacter);
        QCOMPARE(solvek::shownText(out, max), out);
        if (out.size() == text.size())
            QVERIFY(out.isSharedWith(text));
    }

    // The bounds hold after the letters of every script as after a Latin one: the marks one letter
    // keeps, how many emoji a message shows (each costs many letters), and no half emoji before
    // the "…".
    void boundsAfterEveryScript_data()
    {
        QTest::addColumn<QString>("letter");
        const QList<QPair<const char*, uint>> letters = {
            {"Latin", 'a'},         {"Devanagari", 0x0915}, {"Bengali", 0x0995},  {"Gurmukhi", 0x0A15},
            {"Gujarati", 0x0A95},   {"Oriya", 0x0B15},      {"Tamil", 0x0B95},    {"Telugu", 0x0C15},
            {"Kannada", 0x0C95},    {"Malayalam", 0x0D15},  {"Sinhala", 0x0D9A},  {"Thai", 0x0E01},
            {"Lao", 0x0E81},        {"Tibetan", 0x0F40},    {"Myanmar", 0x1000},  {"Khmer", 0x1780},
            {"Arabic", 0x0628},     {"Hebrew", 0x05D0},     {"Hangul", 0xD55C},   {"CJK", 0x76F4},
            {"Cyrillic", 0x0434},   {"Ethiopic", 0x1200},   {"Balinese", 0x1B13}, {"Javanese", 0xA98F},
            {"Toto", 0x1E290},      {"Kawi", 0x11F04}, // scripts of Unicode 14 and 15
        };
        for (const auto& l : letters)
            QTest::newRow(l.first) << QString::fromUcs4(&l.second, 1);
    }
    void boundsAfterEveryScript()
    {
        QFETCH(QString, letter);
        const QString emoji = QString::fromUtf8("😀");
        const QString cut(solvek::kShownCut);

        const QString piled = solvek::shownText(letter + QString(20, QChar(0x0301)));
        QVERIFY2(longestMarkRun(piled) <= solvek::kMaxMarksPerCharacter,
                 qPrintable(QStringLiteral("%1 marks kept").arg(longestMarkRun(piled))));
        // Marks of Unicode 14 (Arabic) and 15 (Kawi), which Qt 5.15's tables do not know.
        for (const uint mark : {0x0898u, 0x11F00u}) {
            const QString newer = solvek::shownText(letter + QString::fromUcs4(&mark, 1).repeated(200));
            QVERIFY2(longestMarkRun(newer) <= solvek::kMaxMarksPerCharacter,
                     qPrintable(QStringLiteral("%1 marks U+%2 kept").arg(longestMarkRun(newer)).arg(mark, 0, 16)));
        }

        const QString latin = solvek::shownText(repeated("a" + emoji, 1000));
        const QString shown = solvek::shownText(repeated(letter + emoji, 1000));
        QVERIFY2(count(shown, emoji) <= count(latin, emoji),
                 qPrintable(QStringLiteral("%1 emoji shown, %2 after a Latin letter")
                                .arg(count(shown, emoji))
                                .arg(count(latin, emoji))));
        QVERIFY(shown.endsWith(cut));
        QVERIFY(!hasLoneSurrogate(shown));
        for (int max : {1, 2, 3, 7, 100}) {
            const QString head = solvek::shownText(repeated(letter + emoji, 1000), max);
            QVERIFY2(!hasLoneSurrogate(head) && head.endsWith(cut), qPrintable(QString::number(max)));
        }
    }

    // Random texts across scripts, marks, joiners and emoji, cut at random bounds: never a half
    // surrogate pair, never more marks on a letter than the bound, and a second pass changes nothing.
    void randomTextsAcrossScripts()
    {
        const QVector<uint> pieces = {
            'a',     'Z',     ' ',     0x0915,  0x0937,  0x093F,  0x094D,  0x0995,  0x09BE,  0x09CD,
            0x0B95,  0x0BCD,  0x0E01,  0x0E48,  0x0F40,  0x0F90,  0x0628,  0x064B,  0x05D0,  0x1100,
            0x1161,  0x11A8,  0xD55C,  0x76F4,  0x0301,  0x0302,  0x200D,  0x200C,  0xFE0F,  0x20E3,
            0x1F600, 0x1F468, 0x1F469, 0x1F3FB, 0x1F1E8, 0x1F1F3, 0x1D167, 0xE0067, 0x1F3F4, 0x2764,
            '\n',    '\r',    0x0898,  0x11F00, 0x0CF3,  0x0C95,
        };
        QRandomGenerator random(106);
        int cutShort = 0;
        for (int n = 0; n < 3000; ++n) {
            QString text;
            const int length = 1 + int(random.bounded(n % 10 == 0 ? 3000 : 120));
            for (int i = 0; i < length; ++i) {
                const uint c = pieces.at(int(random.bounded(pieces.size())));
                text += QString::fromUcs4(&c, 1);
            }
            const int max = 1 + int(random.bounded(n % 10 == 0 ? 2500 : 60));
            const QString out = solvek::shownText(text, max);
            const QString context = QStringLiteral("text %1 at %2").arg(n).arg(max);
            QVERIFY2(!hasLoneSurrogate(out), qPrintable(context));
            QVERIFY2(longestMarkRun(out) <= solvek::kMaxMarksPerCharacter, qPrintable(context));
            QVERIFY2(solvek::shownText(out, max) == out, qPrintable(context));
            cutShort += out.endsWith(solvek::kShownCut) ? 1 : 0;
        }
        QVERIFY(cutShort > 300); // the table cuts often
    }

    // The finder agrees with Unicode's own test of character boundaries (its file of the version
    // Debian's unicode-data ships, which ICU's data matches), and joins conjuncts as Unicode 15.1
    // does.
    void unicodeGraphemeTests()
    {
        QFile file(QStringLiteral("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt"));
        QVERIFY2(file.open(QIODevice::ReadOnly),
                 "Unicode's grapheme test file is missing: scripts/install-deps installs unicode-data");
        int lines = 0;
        for (QByteArray line : file.readAll().split('\n')) {
            const int comment = line.indexOf('#');
            if (comment >= 0)
                line.truncate(comment);
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            QString text;
            QVector<int> expected;
            for (const QByteArray& token : line.split(' ')) {
                if (token == "\xc3\xb7") { // a boundary
                    if (!text.isEmpty())
                        expected << text.size();
                } else if (!token.isEmpty() && token != "\xc3\x97") {
                    const uint c = token.toUInt(nullptr, 16);
                    text += QString::fromUcs4(&c, 1);
                }
            }
            QVector<int> found;
            solvek::CharacterFinder finder(text);
            for (int next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary())
                found << next;
            QVERIFY2(found == expected, line.constData());
            ++lines;
        }
        QVERIFY2(lines >= 600, qPrintable(QString::number(lines)));

        // Unicode 15.1's conjuncts (rule GB9c): a consonant, marks with a virama among them, and the
        // consonant after them are one character; a virama before anything else joins nothing.
        const QVector<QPair<QVector<uint>, QVector<int>>> conjuncts = {
            {{0x0915, 0x094D, 0x0937}, {3}},                 // क्ष
            {{0x0915, 0x094D, 0x200D, 0x0937}, {4}},         // with a joiner after the virama
            {{0x0915, 0x093C, 0x094D, 0x0937}, {4}},         // a nukta before the virama
            {{0x0995, 0x09CD, 0x09B7}, {3}},                 // Bengali
            {{0x0915, 0x094D, 0x0905}, {2, 3}},              // a vowel letter after the virama
            {{0x0915, 0x0937}, {1, 2}},                      // no virama
            {{0x0915, 0x094D, 'a'}, {2, 3}},                 // a Latin letter after it
            {{0x0930, 0x094D, 0x0924, 0x094D, 0x0938}, {5}}, // three consonants
        };
        for (const auto& c : conjuncts) {
            const QString text = QString::fromUcs4(c.first.constData(), c.first.size());
            QVector<int> found;
            solvek::CharacterFinder finder(text);
            for (int next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary())
                found << next;
            QCOMPARE(found, c.second);
        }
    }

    void withoutBidiControls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        const QString rlo(QChar(0x202E)), lri(QChar(0x2066)), pdi(QChar(0x2069));
        QTest::newRow("none") << QString::fromUtf8("观众 abc") << QString::fromUtf8("观众 abc");
        QTest::newRow("first") << rlo + "abc"
                               << "abc";
        QTest::newRow("between") << "ab" + lri + "c" + pdi + "d"
                                 << "abcd";
        QTest::newRow("last") << "abc" + rlo << "abc";
        QTest::newRow("only") << rlo + lri << "";
    }
    void withoutBidiControls()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        const QString out = solvek::withoutBidiControls(text);
        QCOMPARE(out, kept);
        QCOMPARE(out.isSharedWith(text), out.size() == text.size());
    }

    // A name, a tool tip and a one-line notice show on one line: every kind of line break shows as
    // a blank, a run of them as one. Judged by what Qt lays out: a plain label's lines, and the
    // lines of the rich text a tool tip becomes.
    void oneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line feed") << "ab\ncd"
                                   << "ab cd";
        QTest::newRow("carriage return and line feed") << "ab\r\ncd"
                                                       << "ab cd";
        QTest::newRow("carriage return") << "ab\rcd"
                                         << "ab cd";
        QTest::newRow("line separator") << "ab" + QString(QChar(0x2028)) + "cd"
                                        << "ab cd";
        QTest::newRow("paragraph separator") << "ab" + QString(QChar(0x2029)) + "cd"
                                             << "ab cd";
        QTest::newRow("next line") << "ab" + QString(QChar(0x85)) + "cd"
                                   << "ab cd";
        QTest::newRow("vertical tab") << "ab\vcd"
                                      << "ab cd";
        QTest::newRow("form feed") << "ab\fcd"
                                   << "ab cd";
        QTest::newRow("record separator") << "ab" + QString(QChar(0x1E)) + "cd"
                                          << "ab cd";
        QTest::newRow("a run of them") << "ab\r\n\n\r" + QString(QChar(0x2029)) + "\vcd"
                                       << "ab cd";
        QTest::newRow("at the ends") << "\nab\n"
                                     << " ab ";
        QString hundred;
        QString hundredShown;
        for (int i = 0; i < 100; ++i) {
            hundred += QStringLiteral("第%1行\n").arg(i);
            hundredShown += QStringLiteral("第%1行 ").arg(i);
        }
        QTest::newRow("a hundred lines") << hundred << hundredShown;
        QTest::newRow("none") << QString::fromUtf8("观众 a\tb") << QString::fromUtf8("观众 a\tb");
    }
    void oneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(solvek::oneLine(text), shown);
        QCOMPARE(solvek::shownName(text), solvek::shownText(shown, solvek::kMaxShownNameCharacters));
        const QString line = solvek::shownLine(text);
        QCOMPARE(line, solvek::shownText(shown, solvek::kMaxShownLineCharacters));
        QCOMPARE(solvek::plainToolTip(text), Qt::convertFromPlainText(line, Qt::WhiteSpaceNoWrap));

        // A plain label lays the name out on one line: as high as one line of its font.
        const QFontMetrics fm{QFont()};
        const QRect oneLineBox =
            fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, QStringLiteral("ab"));
        QCOMPARE(
            fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, solvek::shownName(text)).height(),
            oneLineBox.height());
        // The tool tip's rich text is one block of one line.
        QTextDocument tip;
        tip.setHtml(solvek::plainToolTip(text));
        tip.setTextWidth(100000);
        QVERIFY(tip.size().height() > 0); // laid out
        int lines = 0;
        for (QTextBlock b = tip.begin(); b.isValid(); b = b.next())
            lines += b.layout()->lineCount();
        QCOMPARE(lines, 1);
    }

    // Names take the names' bound, tool tips the one-line bound.
    void namesAndToolTips()
    {
        const QString cut(solvek::kShownCut);
        const int max = solvek::kMaxShownNameCharacters;
        const QString accents = "n" + QString(160000, QChar(0x0301));
        const QString shownAccents = "n" + QString(solvek::kMaxMarksPerCharacter, QChar(0x0301)) + cut;
        QCOMPARE(solvek::shownName(accents), shownAccents);
        QCOMPARE(solvek::shownName(QString(max, 'n')), QString(max, 'n'));
        QCOMPARE(solvek::shownName(QString(max + 1, 'n')), QString(max - 1, 'n') + cut);
        QCOMPARE(solvek::plainToolTip(accents), Qt::convertFromPlainText(shownAccents, Qt::WhiteSpaceNoWrap));
        const QString title(solvek::kMaxShownLineCharacters + 1, 't');
        QCOMPARE(solvek::plainToolTip(title),
                 Qt::convertFromPlainText(title.left(solvek::kMaxShownLineCharacters - 1) + cut,
                                          Qt::WhiteSpaceNoWrap));
        QCOMPARE(solvek::plainToolTip("<img src=x>"),
                 Qt::convertFromPlainText("<img src=x>", Qt::WhiteSpaceNoWrap));
        QVERIFY(solvek::plainToolTip(QString()).isEmpty());
    }
};

QTEST_MAIN(tst_UntrustedText)
#include "tst_UntrustedText.moc"
