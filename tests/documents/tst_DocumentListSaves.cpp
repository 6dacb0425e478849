// test-label: unit
// test-timeout: 600
// The document list's saves and the record of listed documents: a document is recorded as listed
// only once a list that names it is saved. A document whose list the settings bound refused (a
// refusal for good: that list is never saved as it is) keeps no pages past the run, while one whose
// list did not reach the disk (a failure the disk may mend) keeps them, and one listed later in the
// run, once the host made room, keeps them too.
#include "documents/DocumentShareWidget.h"

#include "core/DataCenter.h"
#include "core/SaveFailures.h"
#include "core/SettingsBound.h"
#include "documents/DocumentCacheEntry.h"
#include "documents/DocumentCreateWidget.h"
#include "documents/DocumentDialogs.h"
#include "documents/ListedDocuments.h"
#include "support/DocumentFixtures.h"
#include "support/StoreRuns.h"
#include "widgets/LogoutDialog.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::bytesOf;
using testsupport::namesOf;
using testsupport::writeBytes;

namespace
{

constexpr int kConversionMs = 60000;

} // namespace

class tst_DocumentListSaves : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;
    QString m_user;
    QString m_next; // what the file dialog returns
    QStringList m_told;
    std::unique_ptr<DocumentShareWidget> m_list;

    QString pictureNamed(const QString& name)
    {
        QImage image(QSize(64, 36), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = m_root + "/in/" + name;
        return image.save(path, "PNG") ? path : QString();
    }
    DocumentShareWidget& signIn()
    {
        m_list.reset();
        testsupport::installDocumentStore(m_root);
        return testsupport::openList(m_list);
    }
    void upload(const QString& path)
    {
        m_next = path;
        QTest::mouseClick(m_list->findChild<QPushButton*>("loadFile_btn"), Qt::LeftButton);
    }
    void closeList() { QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton); }
    bool pagesOf(const QString& key) const
    {
        testsupport::filesUnder(m_user); // once the removals handed over are done
        return QFileInfo(DocumentCacheEntry::pagePath(m_user + '/' + key, 0)).isFile();
    }
    // Pads config.ini with another group so that the list as it is fits the settings bound and one
    // entry more does not.
    bool fillToTheBound()
    {
        const QString file = m_root + "/config.ini";
        QMap<QString, QString> keys;
        QString why;
        if (!SaveFailures::readSettingsFile(file, QSettings::IniFormat, "utf-8", SettingsBound::kMaxBytes,
                                            &keys, &why))
            return false;
        QMap<QString, QVariant> now;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            now.insert(it.key(), it.value());
        const qint64 room = SettingsBound::kMaxBytes - SettingsBound::bytesAtMost(now);
        now.insert("padding/x", QString());
        const qint64 line = SettingsBound::bytesAtMost(now) - (SettingsBound::kMaxBytes - room);
        // Room left for 10 bytes: a listed key takes more.
        return writeBytes(file,
                          bytesOf(file) + "\n[padding]\nx=" + QByteArray(int(room - line - 10), 'x') + "\n");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
        DocumentDialogs::chooseFile = [this](QWidget*, const QString&, const QString&) { return m_next; };
        DocumentDialogs::runModal = [](QDialog&) { return int(QDialog::Accepted); };
    }
    void init()
    {
        m_root = testsupport::installRowStore(m_dir);
        QVERIFY(!m_root.isEmpty());
        m_user = CDataCenter::getInstance()->userDocDir;
        m_told.clear();
        SaveFailures::resetForTesting();
        SaveFailures::setTeller([this](const QString& text, bool) { m_told << text; });
    }
    void cleanup()
    {
        m_list.reset();
        SaveFailures::setTeller({});
    }

    // A document added to a list the settings bound refuses: said, its pages kept for the run, and
    // taken for no one's at the next sign-in; the document listed before keeps its pages. Where the
    // host makes room in the same run (a document deleted), the list is saved with it, and its pages
    // stay.
    void aListTheBoundRefusedKeepsNoPagesForGood_data()
    {
        QTest::addColumn<bool>("roomMade");
        QTest::newRow("refused, the run ends") << false;
        QTest::newRow("refused, then saved once a document is deleted") << true;
    }
    void aListTheBoundRefusedKeepsNoPagesForGood()
    {
        QFETCH(bool, roomMade);
        const QString a = DocumentCacheEntry::makeKey("a", ".pdf", 11);
        const QString c = DocumentCacheEntry::makeKey("c", ".pdf", 12);
        QVERIFY(testsupport::writeCachedDocument(m_user, a) && testsupport::writeCachedDocument(m_user, c));
        QVERIFY(CDataCenter::getInstance()->saveDocInfoList({a, c}));
        QCOMPARE(namesOf(signIn().tiles()), (QStringList{"a.pdf", "c.pdf"}));
        closeList();
        QVERIFY(fillToTheBound());
        signIn();
        upload(pictureNamed("b.png"));
        QTRY_COMPARE_WITH_TIMEOUT(m_list->tiles().value(2)->state(), 2, kConversionMs);
        const QString b = m_list->tiles().at(2)->getSaveFilePath();
        QVERIFY(ListedDocuments::read(m_user).keys.contains(b)); // recorded as its pages took their place
        QVERIFY(testsupport::backdate(m_user + '/' + b));
        closeList();
        QCOMPARE(m_told, QStringList{"文档列表保存失败"});
        QVERIFY(!ListedDocuments::read(m_user).keys.contains(b));
        QVERIFY(pagesOf(b)); // in use this run
        if (roomMade) {
            // The host opens the list again, deletes a document and closes it.
            m_list->show();
            QLabel* remove = m_list->tiles().at(0)->findChild<QLabel*>("lblDel");
            QVERIFY(remove);
            QTest::mousePress(remove, Qt::LeftButton);
            QCOMPARE(namesOf(m_list->tiles()), (QStringList{"c.pdf", "b.png"}));
            closeList();
            QCOMPARE(m_told, QStringList{"文档列表保存失败"});
            QVERIFY(ListedDocuments::read(m_user).listed.contains(b));
        }
        m_list.reset();
        const QStringList shown = namesOf(signIn().tiles());
        QCOMPARE(shown, roomMade ? (QStringList{"c.pdf", "b.png"}) : (QStringList{"a.pdf", "c.pdf"}));
        QVERIFY(pagesOf(c));
        QCOMPARE(pagesOf(b), roomMade);
    }
};

QTEST_MAIN(tst_DocumentListSaves)
#include "tst_DocumentListSaves.moc"
