// test-label: unit
#include "documents/DocumentCacheEntry.h"

#include <QCryptographicHash>
#include <QtTest>

namespace
{
// The digest part of a changed name's key: the first 128 bits of the SHA-256 of the whole name.
QString digest(const QString& fileName)
{
    // QByteArray::toHex writes lower-case digits, and 32 of them are the first 16 bytes.
    // readsKeysBack below takes only lower-case hex as a digest.
    return QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
}

// Two long names that differ only at their end, as versions of one document are named.
QString longName(const char* version)
{
    // Each of the 70 copies of this character takes three UTF-8 bytes, so 210 bytes before the
    // version. That is too long for a plain key: the differing end is cut off, and only the digest
    // keeps two such names apart.
    return QString(70, QChar(0x8BA1)) + QLatin1String(version) + QStringLiteral(".png");
}
} // namespace

class tst_DocumentCacheEntry : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a source path, its size and the exact key makeKey must build from
    // splitSourcePath's parts. The key is the fixed prefix, the base name, the extension with its
    // dot and the size, joined by underscores. A digest part comes before the size only where the
    // name had to be changed or cut.
    void keyFromSourcePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("key");
        QTest::newRow("blank kept") << "/talks/Q3 plan.pptx" << qint64(20480)
                                    << "svpczsjz_Q3 plan_.pptx_20480";
        QTest::newRow("case kept") << "/a/Report.DOCX" << qint64(7) << "svpczsjz_Report_.DOCX_7";
        QTest::newRow("last dot") << "/a/v1.2.final.pdf" << qint64(1) << "svpczsjz_v1.2.final_.pdf_1";
        // A dot in a folder name is no extension, so no "/" ever reaches the key.
        QTest::newRow("dotted folder") << "/home/me/my.docs/notes" << qint64(3) << "svpczsjz_notes__3";
        // Five billion does not fit in 32 bits, so the size column is qint64 and the key writes
        // all of its digits.
        QTest::newRow("over 2 GB") << "/v/big.pdf" << qint64(5000000000) << "svpczsjz_big_.pdf_5000000000";
        // A key is read back from its last three parts and names a folder of its own. A name changed
        // on the way carries the digest of the original name, so no other name has its key.
        QTest::newRow("backslash") << "/a/slides\\page1.png" << qint64(4)
                                   << "svpczsjz_slides_page1_.png_dcc50577c45485e519ddef359d0e53d1_4";
        // An underscore in the extension would read as a separator, so it becomes a dash and the
        // digest is added. In the next row the dash is already in the name, so it needs no change
        // and gets no digest, which keeps the two keys apart.
        QTest::newRow("underscore in extension")
            << "/a/b.png_old" << qint64(4) << "svpczsjz_b_.png-old_fac9fd1b36740a270b2662392f9f28d7_4";
        QTest::newRow("dash in extension, unchanged")
            << "/a/b.png-old" << qint64(4) << "svpczsjz_b_.png-old_4";
        // The extension keeps its dot and 31 characters, 32 in all. The digest is still taken over
        // the whole uncut name, "b." plus 40 x.
        QTest::newRow("long extension")
            << "/a/b." + QString(40, 'x') << qint64(4)
            << "svpczsjz_b_." + QString(31, 'x') + '_' + digest("b." + QString(40, 'x')) + "_4";
        // The digest part takes 33 bytes of the name's share.
        QTest::newRow("long name") << "/a/" + QString(300, 'n') + ".pdf" << qint64(12345)
                                   << "svpczsjz_" + QString(200 - 8 - 4 - 4 - 32 - 5, 'n') + "_.pdf_" +
                                          digest(QString(300, 'n') + ".pdf") + "_12345";
        // The cut row above adds up to 200 bytes: 8 of prefix, 4 separators, 147 n, 4 of ".pdf",
        // 32 of digest and 5 of size. This one also makes 200 (8, 3 separators, 180 n, 4 and 5),
        // so a 180-character name still fits with no digest.
        QTest::newRow("name at the bound, unchanged") << "/a/" + QString(180, 'n') + ".pdf" << qint64(12345)
                                                      << "svpczsjz_" + QString(180, 'n') + "_.pdf_12345";
        // Cut between characters, never inside one (three bytes each here).
        QTest::newRow("long wide name") << "/a/" + QString(100, QChar(0x9875)) + ".png" << qint64(1)
                                        << "svpczsjz_" + QString(50, QChar(0x9875)) + "_.png_" +
                                               digest(QString(100, QChar(0x9875)) + ".png") + "_1";
    }
    // splitSourcePath keeps only the last path component and splits it at its last dot, and
    // makeKey builds the key from the two parts. In the wide row the name's share is 200 − 8 − 4 −
    // 4 − 32 − 1 = 151 bytes. Fifty characters of three bytes make 150 and 51 would make 153, so
    // the cut stops at 50.
    void keyFromSourcePath()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(QString, key);
        QString base, ext;
        DocumentCacheEntry::splitSourcePath(path, &base, &ext);
        QCOMPARE(DocumentCacheEntry::makeKey(base, ext, size), key);
    }

    // Rows give a key and, where fromKey accepts it, the file name, size and picture flag it must
    // read back. Only the last parts of a key are fixed, so the name part may itself hold
    // underscores and is joined back with them.
    void readsKeysBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("picture");
        QTest::newRow("pptx") << "svpczsjz_Q3 plan_.pptx_20480" << true << "Q3 plan.pptx" << qint64(20480)
                              << false;
        QTest::newRow("underscores in name")
            << "svpczsjz_a_b_.pdf_12" << true << "a_b.pdf" << qint64(12) << false;
        QTest::newRow("picture JPG") << "svpczsjz_photo_.JPG_9" << true << "photo.JPG" << qint64(9) << true;
        QTest::newRow("png") << "svpczsjz_p_.png_9" << true << "p.png" << qint64(9) << true;
        // isPicture goes by the last extension and ignores case: ".JPG" and ".png" count,
        // ".png.pdf" does not.
        QTest::newRow("png but pdf") << "svpczsjz_p_.png.pdf_9" << true << "p.png.pdf" << qint64(9) << false;
        QTest::newRow("empty base") << "svpczsjz__.pdf_5" << true << ".pdf" << qint64(5) << false;
        // After the prefix only ".pdf" and "12" remain, so there is no name part and the key is
        // refused. The empty-base key above still has an empty part between two underscores and is
        // accepted.
        QTest::newRow("three parts") << "svpczsjz_.pdf_12" << false << "" << qint64(0) << false;
        QTest::newRow("empty (unfinished tile)") << "" << false << "" << qint64(0) << false;
        QTest::newRow("path separator") << "svpczsjz_../../etc_.pdf_1" << false << "" << qint64(0) << false;
        // A changed name's key reads back under the changed name; the digest part is no extension.
        QTest::newRow("digest key") << "svpczsjz_plan_a_.png_7605bf647ef139c0898d3c70e6a904a8_6966" << true
                                    << "plan_a.png" << qint64(6966) << true;
        QTest::newRow("digest key, underscores in name")
            << "svpczsjz_a_b_c_.pdf_0123456789abcdef0123456789abcdef_5" << true << "a_b_c.pdf" << qint64(5)
            << false;
        // Keys stored before the digest part existed read as they always did.
        QTest::newRow("stored key of a changed name")
            << "svpczsjz_slides_page1_.png_4" << true << "slides_page1.png" << qint64(4) << true;
        QTest::newRow("stored key, hex-looking name part")
            << "svpczsjz_a_0123456789abcdef0123456789abcdef_.png_4" << true
            << "a_0123456789abcdef0123456789abcdef.png" << qint64(4) << true;
        // With only four parts after the prefix no digest is taken. The hex part reads as the
        // extension and ".png" as the base name, so the file name is their join and no picture.
        QTest::newRow("four parts, hex second to last")
            << "svpczsjz_.png_0123456789abcdef0123456789abcdef_4" << true
            << ".png0123456789abcdef0123456789abcdef" << qint64(4) << false;
        // Upper-case hex is no digest. The base becomes "a_.png", joined with its underscore, and
        // the hex part becomes the extension.
        QTest::newRow("upper-case hex is no digest")
            << "svpczsjz_a_.png_0123456789ABCDEF0123456789ABCDEF_4" << true
            << "a_.png0123456789ABCDEF0123456789ABCDEF" << qint64(4) << false;
    }
    // fromKey gets the per-user folder "/u/42". An accepted entry keeps the key as given, and its
    // page folder is that folder plus the key. pagePath puts page 12 there as "pic12.png".
    void readsKeysBack()
    {
        QFETCH(QString, key);
        QFETCH(bool, valid);
        const auto entry = DocumentCacheEntry::fromKey(key, QStringLiteral("/u/42"));
        QCOMPARE(entry.has_value(), valid);
        if (!valid)
            return;
        QTEST(entry->fileName(), "fileName");
        QTEST(entry->size, "size");
        QTEST(entry->isPicture(), "picture");
        QCOMPARE(entry->key, key);
        QCOMPARE(entry->pageDir, "/u/42/" + key);
        QCOMPARE(DocumentCacheEntry::pagePath(entry->pageDir, 12), "/u/42/" + key + "/pic12.png");
    }

    void keyRoundTrip_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("extension");
        QTest::newRow("underscore in name") << "/x/a_b.pdf"
                                            << "a_b"
                                            << ".pdf";
        QTest::newRow("backslash") << "/x/a\\b.png"
                                   << "a_b"
                                   << ".png";
        QTest::newRow("leading dot") << "/x/.a.png"
                                     << ".a"
                                     << ".png";
        // "..." splits at its last dot into the base ".." and the extension ".".
        QTest::newRow("only dots") << "/x/..."
                                   << ".."
                                   << ".";
        QTest::newRow("newline") << "/x/a\nb.pdf"
                                 << "a\nb"
                                 << ".pdf";
        QTest::newRow("no extension") << "/x/plain"
                                      << "plain"
                                      << "";
        QTest::newRow("underscore in extension") << "/x/a.b_c"
                                                 << "a"
                                                 << ".b-c";
        // In an extension both the underscore and the backslash become dashes, so two changes give
        // "--". In a base name a backslash becomes an underscore, as in the backslash row.
        QTest::newRow("backslash in extension") << "/x/a.png_\\ld"
                                                << "a"
                                                << ".png--ld";
    }
    // Each path goes through splitSourcePath, makeKey and fromKey, and must come back with the
    // base name and extension of its row. ownFolderOf must place the key directly under the given
    // folder.
    void keyRoundTrip()
    {
        QFETCH(QString, path);
        QString base, ext;
        DocumentCacheEntry::splitSourcePath(path, &base, &ext);
        const QString key = DocumentCacheEntry::makeKey(base, ext, 77);
        const auto entry = DocumentCacheEntry::fromKey(key, QStringLiteral("/u"));
        QVERIFY(entry);
        QTEST(entry->baseName, "baseName");
        QTEST(entry->extension, "extension");
        QCOMPARE(entry->size, qint64(77));
        QCOMPARE(DocumentCacheEntry::ownFolderOf(key, QStringLiteral("/u")), "/u/" + key);
    }

    // Two names of one size never share a key, whichever of them had to be changed or cut.
    void distinctNamesDistinctKeys_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("backslash against underscore") << "plan\\a.png"
                                                      << "plan_a.png";
        QTest::newRow("two backslashes against one") << "a\\b\\c.png"
                                                     << "a_b\\c.png";
        QTest::newRow("underscore against dash in extension") << "a.png_old"
                                                              << "a.png-old";
        QTest::newRow("long names differing at the end") << longName("-v1") << longName("-v2");
        QTest::newRow("long extensions differing at the end") << "a." + QString(40, 'x') + "1"
                                                              << "a." + QString(40, 'x') + "2";
        // The cut name alone would be the plain key of the shorter one.
        QTest::newRow("cut against its own prefix")
            << QString(300, 'n') + ".pdf" << QString(147, 'n') + ".pdf";
    }
    // Beside being different, both keys must stay within kMaxKeyBytes as UTF-8 and read back with
    // the size they were made with.
    void distinctNamesDistinctKeys()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QString base1, ext1, base2, ext2;
        DocumentCacheEntry::splitSourcePath("/in/" + first, &base1, &ext1);
        DocumentCacheEntry::splitSourcePath("/in/" + second, &base2, &ext2);
        const QString key1 = DocumentCacheEntry::makeKey(base1, ext1, 6966);
        const QString key2 = DocumentCacheEntry::makeKey(base2, ext2, 6966);
        QVERIFY2(key1 != key2, qPrintable(key1));
        for (const QString& key : {key1, key2}) {
            QVERIFY(key.toUtf8().size() <= DocumentCacheEntry::kMaxKeyBytes);
            const auto entry = DocumentCacheEntry::fromKey(key, QStringLiteral("/u"));
            QVERIFY(entry);
            QCOMPARE(entry->size, qint64(6966));
        }
        // Made again (a retry), a key comes out the same.
        QCOMPARE(DocumentCacheEntry::makeKey(base1, ext1, 6966), key1);
    }

    // ownFolderOf gives the folder plus the key for a key that starts with the prefix and stays
    // one level below the folder, even where fromKey refuses it, as the first two rows show. A key
    // without the prefix, with a "/" step, or empty gets an empty string.
    void ownFolderOfAKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("folder");
        QTest::newRow("refused, inside") << "svpczsjz_a\\b_.png_5"
                                         << "/u/svpczsjz_a\\b_.png_5";
        QTest::newRow("too few parts") << "svpczsjz_x"
                                       << "/u/svpczsjz_x";
        QTest::newRow("not a page folder") << "notes"
                                           << "";
        QTest::newRow("the per-user folder") << "svpczsjz_x/.."
                                             << "";
        QTest::newRow("outside") << "../svpczsjz_x_.pdf_1"
                                 << "";
        QTest::newRow("deeper") << "svpczsjz_x/svpczsjz_y_.pdf_1"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void ownFolderOfAKey()
    {
        QFETCH(QString, key);
        QTEST(DocumentCacheEntry::ownFolderOf(key, QStringLiteral("/u")), "folder");
    }
};

QTEST_GUILESS_MAIN(tst_DocumentCacheEntry)
#include "tst_DocumentCacheEntry.moc"
