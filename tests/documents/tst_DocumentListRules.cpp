// test-label: unit
// The document list's rules without widgets: upload limits, pages, the name search, size texts,
// what a save writes beside other copies.
#include "documents/DocumentListRules.h"

#include <QtTest>

using doclist::UploadVerdict;
// Lets the verdict enum travel through a QTest data column, which holds each cell as a QVariant;
// without it addColumn<UploadVerdict> and QTEST against the "verdict" column would not compile.
Q_DECLARE_METATYPE(UploadVerdict)

class tst_DocumentListRules : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin both size bounds and the order of the checks: a zero-byte file is Empty before
    // anything else is weighed, an oversized one is too large even when the folder is full and the
    // name taken, and a full folder wins over a taken name.
    void uploadChecks_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<UploadVerdict>("verdict");
        // Each bound excludes the limit itself: the exact size is refused and one byte less is
        // accepted, for pictures and documents alike.
        QTest::newRow("picture at the limit")
            << true << 52429824LL << "png" << 0 << false << UploadVerdict::PictureTooLarge;
        QTest::newRow("picture a byte below")
            << true << 52429823LL << "JPG" << 0 << false << UploadVerdict::Accept;
        QTest::newRow("document at the limit")
            << true << 104858624LL << "pdf" << 0 << false << UploadVerdict::DocumentTooLarge;
        QTest::newRow("document a byte below")
            << true << 104858623LL << "docx" << 0 << false << UploadVerdict::Accept;
        // The bound is chosen by the suffix alone: 60,000,000 bytes is over the picture bound but
        // under the document one, so with suffix pdf it is accepted.
        QTest::newRow("large picture named .pdf")
            << true << 60000000LL << "pdf" << 0 << false << UploadVerdict::Accept;
        QTest::newRow("empty") << true << 0LL << "pdf" << 50 << true << UploadVerdict::Empty;
        // Size zero counts as Empty only for a file that exists; a missing one passes these
        // checks.
        QTest::newRow("missing file is not empty")
            << false << 0LL << "pdf" << 0 << false << UploadVerdict::Accept;
        QTest::newRow("too large before too many")
            << true << 104858624LL << "ppt" << 50 << true << UploadVerdict::DocumentTooLarge;
        // `files` is how many are already there: with 50 the next is refused, with 49 it is
        // accepted, so at most 50 fit.
        QTest::newRow("the 51st") << true << 10LL << "pdf" << 50 << true << UploadVerdict::TooMany;
        QTest::newRow("the 50th") << true << 10LL << "pdf" << 49 << false << UploadVerdict::Accept;
        QTest::newRow("name taken") << true << 10LL << "pdf" << 49 << true << UploadVerdict::NameTaken;
    }
    void uploadChecks()
    {
        QFETCH(bool, exists);
        QFETCH(qint64, size);
        QFETCH(QString, suffix);
        QFETCH(int, files);
        QFETCH(bool, taken);
        // QTEST fetches the "verdict" column itself and compares it with what checkUpload returns.
        QTEST(doclist::checkUpload(exists, size, suffix, files, taken), "verdict");
    }

    // Kind 2 goes to names whose last suffix is jpg or png in any case, and kind 1 to everything
    // else, including a name with no dot and one where png appears only before the suffix.
    void tileKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::newRow("pdf") << "a.pdf" << 1;
        QTest::newRow("upper-case PPTX") << "a.PPTX" << 1;
        QTest::newRow("jpg") << "a.jpg" << 2;
        QTest::newRow("PNG") << "a.b.PNG" << 2;
        QTest::newRow("png in the name only") << "png.doc" << 1;
        QTest::newRow("other") << "a.txt" << 1;
        QTest::newRow("no suffix") << "jpg" << 1;
    }
    void tileKinds()
    {
        QFETCH(QString, name);
        QTEST(doclist::tileKind(name), "kind");
    }

    // Eight tiles fill a page, and an empty list still has one page: 9 tiles need two, and 50 need
    // seven (six full pages of 48, then 2).
    void pages()
    {
        QCOMPARE(doclist::pageCount(0), 1);
        QCOMPARE(doclist::pageCount(8), 1);
        QCOMPARE(doclist::pageCount(9), 2);
        QCOMPARE(doclist::pageCount(50), 7);
        // Nine tiles: the eight newest, then the oldest alone.
        QCOMPARE(doclist::pageIndices(9, 1), (QList<int>{8, 7, 6, 5, 4, 3, 2, 1}));
        // Page 2 of nine holds index 0 alone; page 3 is past the end and yields an empty list
        // rather than failing.
        QCOMPARE(doclist::pageIndices(9, 2), QList<int>{0});
        QCOMPARE(doclist::pageIndices(9, 3), QList<int>());
        // With fewer than eight tiles, the single page still runs from the newest index down to 0.
        QCOMPARE(doclist::pageIndices(3, 1), (QList<int>{2, 1, 0}));
        // Up to four tiles the area grows in width at one row's height; from five on it stays at
        // its widest and is two rows high.
        const QList<QSize> areas{QSize(182, 138), QSize(374, 138), QSize(566, 138),
                                 QSize(760, 138), QSize(760, 286), QSize(760, 286)};
        for (int m = 1; m <= 6; ++m)
            QCOMPARE(doclist::tileAreaSize(m), areas[m - 1]);
    }

    // Only the part of the name before its first dot is searched, ignoring case; a name that
    // begins with a dot has nothing to search, and one with no dot is searched whole.
    void nameSearch_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("any case") << "xABy.pdf"
                                  << "ab" << true;
        QTest::newRow("only before the first dot") << "x.ab.pdf"
                                                   << "ab" << false;
        QTest::newRow("nothing before the first dot") << ".x.pdf"
                                                      << "x" << false;
        // Matching works on characters, so Chinese text matches like any other.
        QTest::newRow("chinese") << "季度计划.pptx"
                                 << "计划" << true;
        QTest::newRow("no dot") << "README"
                                << "read" << true;
    }
    void nameSearch()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QTEST(doclist::nameMatches(name, text), "matches");
    }

    // Units step by 1024 and the figure is shown whole: 1536 bytes is 1.5 KB and shows as 2KB,
    // while 1023 stays in bytes with a lower-case b.
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << 1023LL << "1023b";
        QTest::newRow("rounded KB") << 1536LL << "2KB";
        QTest::newRow("MB") << 52428800LL << "50MB";
        QTest::newRow("GB") << 3LL * 1073741824 << "3GB";
        QTest::newRow("TB") << 1099511627776LL << "1TB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QTEST(formatFileSize(bytes), "text");
    }

    // Lists are "a b c" texts here; "-" is an empty entry (a tile still converting).
    void listToSave_data()
    {
        // baseline, kept, tiles and disk go into listToSave; saved is the expected list to write
        // and added the entries expected to come from the disk rather than from this copy.
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("tiles");
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("added");
        QTest::newRow("unchanged") << "a b"
                                   << ""
                                   << "a b"
                                   << "a b"
                                   << "a b"
                                   << "";
        QTest::newRow("uploads follow, a converting one empty") << "a"
                                                                << ""
                                                                << "a x -"
                                                                << "a"
                                                                << "a x -"
                                                                << "";
        QTest::newRow("a deleted tile leaves") << "a b c"
                                               << ""
                                               << "a c"
                                               << "a b c"
                                               << "a c"
                                               << "";
        // A kept entry goes back to its place in baseline: h sat between a and b, so the save is a
        // h b although the tiles show only a b.
        QTest::newRow("kept entries keep their place") << "a h b"
                                                       << "h"
                                                       << "a b"
                                                       << "a h b"
                                                       << "a h b"
                                                       << "";
        // Kept entries come first in their baseline order, then the tiles' new entries: a b from
        // kept, then x.
        QTest::newRow("all kept (pages out of reach), one upload") << "a b"
                                                                   << "a b"
                                                                   << "x"
                                                                   << "a b"
                                                                   << "a b x"
                                                                   << "";
        // An entry on disk but not in baseline is appended after this copy's list: a x, then y,
        // and y is reported in added.
        QTest::newRow("another copy added one meanwhile") << "a"
                                                          << ""
                                                          << "a x"
                                                          << "a y"
                                                          << "a x y"
                                                          << "y";
        QTest::newRow("an older copy saves after a newer one") << "a b"
                                                               << ""
                                                               << "a b"
                                                               << "a b c"
                                                               << "a b c"
                                                               << "c";
        // A kept entry that is not in baseline is still written, after the rest: a y.
        QTest::newRow("kept from an earlier merge, save failed since") << "a"
                                                                       << "y"
                                                                       << "a"
                                                                       << "a"
                                                                       << "a y"
                                                                       << "";
        // An entry that is in baseline but missing from the tiles counts as deleted, so b stays
        // out even though the disk still holds it.
        QTest::newRow("deleted here, still in the file: stays deleted") << "a b"
                                                                        << ""
                                                                        << "a"
                                                                        << "a b"
                                                                        << "a"
                                                                        << "";
        // Entries are counted, not merely looked up: baseline has a twice and the tiles once, so
        // one a was deleted; both of the disk's a are matched by baseline, so nothing is added.
        QTest::newRow("one key twice, one tile of it deleted") << "a a"
                                                               << ""
                                                               << "a"
                                                               << "a a"
                                                               << "a"
                                                               << "";
        // An empty entry on the disk is never taken over, although this copy's own empty entries
        // are saved, as in the uploads row.
        QTest::newRow("empty entries of others are not taken") << "a"
                                                               << ""
                                                               << "a"
                                                               << "a -"
                                                               << "a"
                                                               << "";
    }
    void listToSave()
    {
        QFETCH(QString, baseline);
        QFETCH(QString, kept);
        QFETCH(QString, tiles);
        QFETCH(QString, disk);
        QFETCH(QString, saved);
        QFETCH(QString, added);
        // Splits on spaces, dropping empty parts, then turns each lone "-" into an empty string,
        // so "a x -" becomes a, x and an empty entry.
        const auto list = [](const QString& text) {
            QStringList keys = text.split(' ', Qt::SkipEmptyParts);
            keys.replaceInStrings(QRegularExpression("^-$"), QString());
            return keys;
        };
        const doclist::SavedList got =
            doclist::listToSave(list(baseline), list(kept), list(tiles), list(disk));
        // Keys and added are compared as ordered lists, so where each entry sits matters, not only
        // whether it is there.
        QCOMPARE(got.keys, list(saved));
        QCOMPARE(got.added, list(added));
    }
};

// Builds the application object and runs every slot above, once for each of its data rows.
QTEST_MAIN(tst_DocumentListRules)
#include "tst_DocumentListRules.moc"
