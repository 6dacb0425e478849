// test-label: unit
// test-timeout: 1200
// The document list offscreen: upload checks, tiles and their overlay, paging, filters and search,
// save and restore, deletes and retries. Uploads run the real conversion worker on generated PDFs
// and pictures; an Office file that must stay converting goes to a fake soffice that never ends.
#include "documents/DocumentShareWidget.h"

#include "core/DataCenter.h"
#include "core/SaveFailures.h"
#include "core/UntrustedText.h"
#include "documents/DocumentCacheEntry.h"
#include "documents/DocumentCreateWidget.h"
#include "documents/DocumentDialogs.h"
#include "documents/DocumentFolders.h"
#include "documents/DocumentSandbox.h"
#include "documents/FileAnalysisFaildWidget.h"
#include "documents/analysisPdfThread.h"
#include "support/DocumentFixtures.h"
#include "support/OtherCopy.h"
#include "support/SmallDisk.h"
#include "support/StoreRuns.h"
#include "widgets/LogoutDialog.h"
#include "widgets/PopTipDlg.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::bytesOf;
using testsupport::namesOf;
using testsupport::writeBytes;

namespace
{

constexpr int kConversionMs = 60000;

QLabel* overlayButton(DocumentCreateWidget* tile, const char* name)
{
    return tile->findChild<QLabel*>(QLatin1String(name));
}

// The overlay's button texts, left to right.
QStringList overlayTexts(DocumentCreateWidget* tile)
{
    QStringList texts;
    QLayout* row = tile->findChild<QFrame*>("overlayFrame")->layout();
    for (int i = 0; i < row->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(row->itemAt(i)->widget()))
            texts << label->text();
    return texts;
}

int overlayWidth(DocumentCreateWidget* tile)
{
    return tile->findChild<TransparentLabel*>("overlay")->width();
}

int failurePopups()
{
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        count += qobject_cast<FileAnalysisFaildWidget*>(w) && w->isVisible();
    return count;
}

} // namespace

class tst_DocumentShareWidget : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root; // this test's store: config.ini and the per-user folder "user"
    QString m_user;
    QString m_pdf;       // a one-page PDF
    QString m_next;      // what the file dialog returns
    QStringList m_boxes; // "title|text" of every message box run
    int m_answer = QDialog::Accepted;
    QByteArray m_path;
    std::unique_ptr<DocumentShareWidget> m_list;

    QString in(const QString& name) const { return m_root + QStringLiteral("/in/") + name; }
    QString sparse(const QString& name, qint64 size)
    {
        QFile f(in(name));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            return QString();
        return f.fileName();
    }
    QString pdfNamed(const QString& name) { return pdfNamedFrom(m_pdf, name); }
    QString pdfNamedFrom(const QString& source, const QString& name)
    {
        QFile::remove(in(name));
        return QFile::copy(source, in(name)) ? in(name) : QString();
    }
    QString pictureNamed(const QString& name, const QSize& size = QSize(64, 36))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image.save(in(name), "PNG") ? in(name) : QString();
    }
    // A picture of one colour at `relPath` in the input folder, padded after its end to `bytes`
    // so that two such files have one size.
    QString colouredPicture(const QString& relPath, const QColor& colour, qint64 bytes = 4096)
    {
        const QString path = in(relPath);
        QImage image(QSize(64, 36), QImage::Format_RGB32);
        image.fill(colour);
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG") ||
            !file.open(QIODevice::ReadWrite) || file.size() > bytes || !file.resize(bytes))
            return QString();
        return path;
    }
    // The colour of a tile's first page on disk; invalid when it has none.
    static QColor pageColour(const DocumentCreateWidget* tile)
    {
        const QImage page(DocumentCacheEntry::pagePath(tile->pageDir(), 0));
        return page.isNull() ? QColor() : page.pixelColor(page.rect().center());
    }
    void restart()
    {
        QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        testsupport::installDocumentStore(m_root);
        freshList();
    }
    // A converted document as an earlier session left it in the cache; returns its key.
    QString cached(const QString& name, const QSize& page = QSize(16, 9))
    {
        QString base, extension;
        DocumentCacheEntry::splitSourcePath(name, &base, &extension);
        const QString key = DocumentCacheEntry::makeKey(base, extension, 1000 + name.size());
        return testsupport::writeCachedDocument(m_user, key, page) ? key : QString();
    }
    // A store whose settings file is `settings` over this test's per-user folder, installed.
    std::shared_ptr<CDataCenter> installStoreAt(const QString& settings)
    {
        auto store = std::make_shared<CDataCenter>(settings);
        store->uidText = QStringLiteral("42");
        store->userDocDir = m_user;
        store->screenWidth = 1920;
        store->screenHeight = 1080;
        CDataCenter::setInstanceForTesting(store);
        return store;
    }
    // The names the list shows on a fresh sign-in over the store installed.
    QStringList signIn() { return namesOf(freshList().tiles()); }
    QStringList savedList() const { return CDataCenter::getInstance()->readDocInfo(true).keys; }
    bool pagesThere(const QStringList& keys) const
    {
        testsupport::filesUnder(m_user); // once the removals handed over are done
        return std::all_of(keys.cbegin(), keys.cend(), [&](const QString& key) {
            return QFileInfo(DocumentCacheEntry::pagePath(m_user + '/' + key, 0)).isFile();
        });
    }
    // The list as an earlier session saved it.
    void saveKeys(const QStringList& keys) { QVERIFY(CDataCenter::getInstance()->saveDocInfoList(keys)); }
    DocumentShareWidget& freshList() { return testsupport::openList(m_list); }
    void upload(const QString& path)
    {
        m_next = path;
        QTest::mouseClick(m_list->findChild<QPushButton*>("loadFile_btn"), Qt::LeftButton);
    }
    QString countText() const { return m_list->findChild<QLabel*>("PageNumLable")->text(); }
    // The tiles of the shown page in grid order.
    QList<DocumentCreateWidget*> shown() const
    {
        auto* grid = static_cast<QGridLayout*>(m_list->findChild<QFrame*>("frame")->layout());
        QList<DocumentCreateWidget*> tiles;
        for (int k = 0; k < 8; ++k)
            if (QLayoutItem* item = grid->itemAtPosition(k / 4, k % 4))
                tiles << qobject_cast<DocumentCreateWidget*>(item->widget());
        return tiles;
    }
    QSize area() const { return m_list->findChild<QFrame*>("frame")->size(); }
    DocumentCreateWidget* tileNamed(const QString& name) const
    {
        for (DocumentCreateWidget* tile : m_list->tiles())
            if (tile->fileName() == name)
                return tile;
        return nullptr;
    }
    void pressPageButton(const QString& text)
    {
        for (QPushButton* button : m_list->findChild<QWidget*>("pageBar")->findChildren<QPushButton*>())
            if (button->text() == text && button->isVisible())
                return QTest::mouseClick(button, Qt::LeftButton);
        QFAIL(qPrintable("no page button " + text));
    }
    void press(DocumentCreateWidget* tile, const char* button)
    {
        QLabel* label = overlayButton(tile, button);
        QVERIFY2(label, button);
        QTest::mousePress(label, Qt::LeftButton);
    }
    // An Office file of `size` bytes whose content is what its name says.
    QString officeNamed(const QString& name, qint64 size)
    {
        const QString path = sparse(name, size);
        QFile f(path);
        if (path.isEmpty() || !f.open(QIODevice::ReadWrite))
            return QString();
        f.write(name.endsWith(".ppt") || name.endsWith(".doc")
                    ? QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)
                    : QByteArray("PK\x03\x04", 4));
        return path;
    }
    // The fake soffice reads and writes outside any sandbox: it runs where the sandbox is missing.
    void useFakeSoffice(const char* mode)
    {
        DocumentSandbox::setProgramForTesting(m_dir.filePath("no-bwrap"));
        QVERIFY(
            testsupport::writeFakeSoffice(m_dir.filePath("bin"), mode, m_dir.filePath("fake-log"), m_pdf));
        qputenv("PATH", (m_dir.filePath("bin") + ':').toUtf8() + m_path);
        QDir().mkpath(m_dir.filePath("fake-log"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("XDG_DATA_HOME",
                m_dir.filePath("data").toUtf8()); // where an unusable settings file's saves go
        m_pdf = m_dir.filePath("one.pdf");
        QVERIFY(testsupport::writePdf(m_pdf, {{QSizeF(842, 595)}}));
        m_path = qgetenv("PATH");
        DocumentDialogs::chooseFile = [this](QWidget*, const QString& caption, const QString& filter) {
            if (caption != QStringLiteral("选择文件") || filter != DocumentShareWidget::fileFilter())
                return QString();
            return m_next;
        };
        DocumentDialogs::runModal = [this](QDialog& dialog) {
            auto* box = qobject_cast<LogoutDialog*>(&dialog);
            if (!box || box->windowModality() != Qt::ApplicationModal)
                return int(QDialog::Rejected);
            m_boxes << box->findChild<QLabel*>("label")->text() + '|' +
                           box->findChild<QLabel*>("label_2")->text();
            return m_answer;
        };
    }
    void init()
    {
        m_root = testsupport::installRowStore(m_dir);
        QVERIFY(!m_root.isEmpty());
        m_user = CDataCenter::getInstance()->userDocDir;
        m_boxes.clear();
        m_answer = QDialog::Accepted;
        QDir(m_dir.filePath("data/solvek/settings")).removeRecursively();
        SaveFailures::resetForTesting();
        SaveFailures::setTeller({});
    }
    void cleanup()
    {
        m_list.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<FileAnalysisFaildWidget*>(w))
                w->close();
        qputenv("PATH", m_path);
        DocumentSandbox::setProgramForTesting(QString());
        DocumentSandbox::setLandlockForTesting(true);
        analysisPdfThread::setRenderTimeoutMs(analysisPdfThread::kRenderTimeoutMs);
    }

    void uploadChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("box");  // "title|text" of the message box
        QTest::addColumn<QString>("hint"); // the hint popup's text
        QTest::newRow("picture at the limit") << "big.png" << 52429824LL << ""
                                              << "请上传50M以内的图片";
        QTest::newRow("picture a byte below") << "big.png" << 52429823LL << ""
                                              << "";
        QTest::newRow("document at the limit") << "big.pdf" << 104858624LL << ""
                                               << "请上传100M以内的文档";
        QTest::newRow("empty") << "empty.pdf" << 0LL << "内容为空|内容为空，请检查后重试"
                               << "";
    }
    void uploadChecks()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, box);
        QFETCH(QString, hint);
        DocumentShareWidget& list = freshList();
        list.move(100, 50);
        upload(sparse(name, size));
        QCOMPARE(m_boxes, box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(list.hint()->isVisible(), !hint.isEmpty());
        const bool accepted = box.isEmpty() && hint.isEmpty();
        QCOMPARE(list.tiles().size(), accepted ? 1 : 0);
        QCOMPARE(countText(), accepted ? QString("1/50") : QString("0/50"));
        if (!hint.isEmpty()) {
            QCOMPARE(list.hint()->textLabel()->text(), hint);
            QCOMPARE(list.hint()->pos(), QPoint(100 + (800 - 266) / 2, 50 + 12));
        }
        if (accepted) {
            DocumentCreateWidget* tile = list.tiles().first();
            QCOMPARE(tile->fileName(), name);
            QCOMPARE(tile->kind(), 2);
            QCOMPARE(tile->findChild<QLabel*>("sizeLabel")->text(), QString("50MB"));
            // Sparse zeros are no picture: the conversion fails.
            QTRY_COMPARE_WITH_TIMEOUT(tile->state(), 1, kConversionMs);
        }
    }

    void fiftyFilesAndNames()
    {
        QStringList keys;
        for (int i = 0; i < 49; ++i)
            keys << cached(QString("doc%1.pdf").arg(i));
        keys << cached("report.pdf");
        saveKeys(keys);
        DocumentShareWidget& list = freshList();
        QCOMPARE(countText(), QString("50/50"));

        upload(pictureNamed("more.png"));
        QCOMPARE(m_boxes, QStringList{"数量过大|上传总数超过50,请删除不使用的文件后重试"});
        QCOMPARE(list.tiles().size(), 50);

        press(list.tiles().first(), "lblDel");
        QCOMPARE(m_boxes.last(), QString("删除文件|您确定要删除 doc0.pdf 吗？"));
        QCOMPARE(countText(), QString("49/50"));

        m_boxes.clear();
        upload(pdfNamed("report.pdf"));
        QCOMPARE(m_boxes, QStringList{"已存在|存在同名文件，请修改文件名称后重试"});
        upload(pdfNamed("Report.pdf"));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(countText(), QString("50/50"));
        DocumentCreateWidget* upper = tileNamed("Report.pdf");
        QVERIFY(upper);
        QTRY_COMPARE_WITH_TIMEOUT(upper->state(), 2, kConversionMs);
        QCOMPARE(upper->getSaveFilePath(), QString("svpczsjz_Report_.pdf_%1").arg(QFileInfo(m_pdf).size()));
    }

    void paging()
    {
        QStringList keys;
        for (int i = 1; i <= 9; ++i)
            keys << cached(QString("d%1.pdf").arg(i));
        saveKeys(keys);
        DocumentShareWidget& list = freshList();
        QCOMPARE(namesOf(shown()), (QStringList{"d9.pdf", "d8.pdf", "d7.pdf", "d6.pdf", "d5.pdf", "d4.pdf",
                                                "d3.pdf", "d2.pdf"}));
        QCOMPARE(area(), QSize(760, 286));
        QStringList buttons;
        for (QPushButton* b : list.findChild<QWidget*>("pageBar")->findChildren<QPushButton*>())
            buttons << b->text();
        QCOMPARE(buttons, (QStringList{"<", "1", ">", "2"})); // creation order; "2" sits before ">"
        QCOMPARE(list.lastPage(), QString("2"));

        pressPageButton(">");
        QCOMPARE(namesOf(shown()), QStringList{"d1.pdf"});
        QCOMPARE(area(), QSize(182, 138));
        QCOMPARE(list.currentPage(), QString("2"));
        pressPageButton(">"); // the last page: nothing
        QCOMPARE(list.currentPage(), QString("2"));
        pressPageButton("<");
        QCOMPARE(shown().size(), 8);
        pressPageButton("<"); // the first page: nothing
        QCOMPARE(list.currentPage(), QString("1"));
        pressPageButton("2");
        QCOMPARE(namesOf(shown()), QStringList{"d1.pdf"});

        // A delete lays out page 1 again, and paging follows the count.
        press(tileNamed("d9.pdf"), "lblDel");
        QCOMPARE(shown().size(), 8);
        QCOMPARE(list.lastPage(), QString("1"));
    }

    void filtersAndSearch()
    {
        saveKeys({cached(".x.pdf"), cached("xABy.pdf"), cached("x.ab.pdf"), cached("photo.png"),
                  cached("xab2.docx")});
        DocumentShareWidget& list = freshList();
        QTest::mousePress(list.findChild<QLabel*>("docLabel"), Qt::LeftButton);
        QCOMPARE(list.filter(), 1);
        QVERIFY(list.findChild<QFrame*>("line_2")->isVisible());
        QVERIFY(!list.findChild<QFrame*>("line")->isVisible());
        const QStringList documents{"xab2.docx", "x.ab.pdf", "xABy.pdf", ".x.pdf"};
        QCOMPARE(namesOf(shown()), documents);

        // A picture upload leaves the documents' page; a document upload lays out all tiles.
        upload(pictureNamed("new.png"));
        QCOMPARE(namesOf(shown()), documents);
        upload(pdfNamed("new.pdf"));
        QCOMPARE(namesOf(shown()), (QStringList{"new.pdf", "new.png", "xab2.docx", "photo.png", "x.ab.pdf",
                                                "xABy.pdf", ".x.pdf"}));

        // The search looks before the first dot only; a name without anything there ends nothing.
        auto* search = list.findChild<QLineEdit*>("lineEdit");
        search->setText("ab");
        QCOMPARE(namesOf(shown()), (QStringList{"xab2.docx", "xABy.pdf"}));
        search->setText("x");
        QCOMPARE(namesOf(shown()), (QStringList{"xab2.docx", "x.ab.pdf", "xABy.pdf"}));
        QTest::mousePress(list.findChild<QLabel*>("picLabel"), Qt::LeftButton);
        QCOMPARE(search->text(), QString());
        QCOMPARE(namesOf(shown()), (QStringList{"new.png", "photo.png"}));
        search->setText("PHO");
        QCOMPARE(namesOf(shown()), QStringList{"photo.png"});
        QTRY_COMPARE_WITH_TIMEOUT(tileNamed("new.pdf")->state(), 2, kConversionMs);
    }

    void identifiersNameTheTileClicked()
    {
        saveKeys({cached("r1.pdf"), cached("r2.pdf"), cached("r3.pdf")});
        DocumentShareWidget& list = freshList();
        upload(pictureNamed("u1.png"));
        upload(pictureNamed("u2.png"));
        press(tileNamed("r1.pdf"), "lblDel");
        QCOMPARE(namesOf(list.tiles()), (QStringList{"r2.pdf", "r3.pdf", "u1.png", "u2.png"}));
        upload(pictureNamed("u3.png"));
        press(tileNamed("u3.png"), "lblDel");
        QCOMPARE(namesOf(list.tiles()), (QStringList{"r2.pdf", "r3.pdf", "u1.png", "u2.png"}));
        QSet<int> ids;
        for (DocumentCreateWidget* tile : list.tiles())
            ids << tile->identifier();
        QCOMPARE(ids.size(), 4);
        for (DocumentCreateWidget* tile : list.tiles())
            QTRY_COMPARE_WITH_TIMEOUT(tile->state(), 2, kConversionMs);
    }

    void saveAndRestore()
    {
        DocumentShareWidget& list = freshList();
        upload(pdfNamed("one plan.pdf"));
        upload(pictureNamed("b.png"));
        upload(pdfNamed("c_d.pdf"));
        for (DocumentCreateWidget* tile : list.tiles())
            QTRY_COMPARE_WITH_TIMEOUT(tile->state(), 2, kConversionMs);
        useFakeSoffice("hang");
        upload(officeNamed("slow.docx", 10));
        const QStringList keys{list.tiles()[0]->getSaveFilePath(), list.tiles()[1]->getSaveFilePath(),
                               list.tiles()[2]->getSaveFilePath()};
        QCOMPARE(keys[1], QString("svpczsjz_b_.png_%1").arg(QFileInfo(in("b.png")).size()));

        QTest::mouseClick(list.findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        QVERIFY(list.isHidden());
        QCOMPARE(CDataCenter::getInstance()->documentWidgets, list.tiles());
        QSettings file(m_root + "/config.ini", QSettings::IniFormat);
        QCOMPARE(file.value("42/count").toString(), QString("4"));
        QCOMPARE(file.value("42/3").toString(), QString(""));
        QCOMPARE(file.value("42/1").toString(), keys[1]);

        // A fresh store and list on the same file, as after a restart.
        testsupport::installDocumentStore(m_root);
        DocumentShareWidget& restored = freshList();
        QCOMPARE(namesOf(restored.tiles()), (QStringList{"one plan.pdf", "b.png", "c_d.pdf"}));
        QCOMPARE(countText(), QString("3/50"));
        for (DocumentCreateWidget* tile : restored.tiles()) {
            QCOMPARE(tile->state(), 2);
            QCOMPARE(overlayTexts(tile), (QStringList{"应用", "删除"}));
        }
        QCOMPARE(restored.tiles()[1]->kind(), 2);
        QCOMPARE(restored.tiles()[2]->pageDir(), m_user + '/' + keys[2]);
        QCOMPARE(restored.tiles()[2]->fileSize(), QFileInfo(m_pdf).size());
        QCOMPARE(namesOf(shown()), (QStringList{"c_d.pdf", "b.png", "one plan.pdf"}));

        // Pages gone from the disk, and a key that would name a folder outside: both skipped.
        QVERIFY(QFile::remove(m_user + '/' + keys[0] + "/pic0.png"));
        QVERIFY(QDir().mkpath(m_user + "/svpczsjz_x_.pdf_1"));
        QFile::copy(m_user + '/' + keys[1] + "/pic0.png", m_user + "/pic0.png");
        saveKeys(keys + QStringList{"", "svpczsjz_x_.pdf_1/..", "plain"});
        DocumentShareWidget& again = freshList();
        QCOMPARE(namesOf(again.tiles()), (QStringList{"b.png", "c_d.pdf"}));
        QCOMPARE(CDataCenter::getInstance()->documentWidgets, again.tiles());
    }

    // Names legal here that the key must carry safely: converted, listed, listed again after a
    // restart (under the name its key keeps), then deleted with nothing left on disk.
    void unusualNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("restoredName");
        QTest::newRow("backslash") << "slides\\page1.png"
                                   << "slides_page1.png";
        QTest::newRow("leading dot") << ".hidden.png"
                                     << ".hidden.png";
        QTest::newRow("only dots") << "...png"
                                   << "...png";
        QTest::newRow("newline") << "line\nbreak.png"
                                 << "line\nbreak.png";
        QTest::newRow("settings file marks") << "a,b;c=d\"e #f.png"
                                             << "a,b;c=d\"e #f.png";
        QTest::newRow("blanks around") << " spaced .png"
                                       << " spaced .png";
        // 240 bytes of name: with the key's other parts it would pass the file system's 255.
        QTest::newRow("very long name") << QString(80, QChar(0x9875)) + ".png" << QString();
    }
    void unusualNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, restoredName);
        DocumentShareWidget& list = freshList();
        upload(pictureNamed(name));
        QCOMPARE(namesOf(list.tiles()), QStringList{name});
        QTRY_COMPARE_WITH_TIMEOUT(list.tiles().at(0)->state(), 2, kConversionMs);
        const QString key = list.tiles().at(0)->getSaveFilePath();
        QVERIFY(QFileInfo(m_user + '/' + key + "/pic0.png").isFile());
        QTest::mouseClick(list.findChild<QPushButton*>("close_btn"), Qt::LeftButton);

        testsupport::installDocumentStore(m_root);
        DocumentShareWidget& restored = freshList();
        QCOMPARE(restored.tiles().size(), 1);
        DocumentCreateWidget* tile = restored.tiles().at(0);
        QCOMPARE(tile->getSaveFilePath(), key);
        if (restoredName.isEmpty()) { // cut, at a character, to a name the file system takes
            QVERIFY(name.startsWith(tile->fileName().chopped(4)) && tile->fileName().endsWith(".png"));
            QVERIFY(key.toUtf8().size() <= 255);
        } else {
            QCOMPARE(tile->fileName(), restoredName);
        }
        QCOMPARE(tile->pageDir(), m_user + '/' + key);

        press(tile, "lblDel");
        QVERIFY(restored.tiles().isEmpty());
        QCOMPARE(testsupport::filesUnder(m_user), QStringList{"pdf/"});
    }

    // Files of one size whose names the key must keep apart, and one name from two folders:
    // converted, listed, listed again after a restart, then one deleted. Each document shows its
    // own colour throughout.
    void namePairsKeepTheirPages_data()
    {
        QTest::addColumn<QString>("first"); // in the input folder
        QTest::addColumn<QString>("second");
        const QString longName(70, QChar(0x8BA1));
        QTest::newRow("backslash against underscore") << "plan\\a.png"
                                                      << "plan_a.png";
        QTest::newRow("long names differing at the end") << longName + "-v1.png" << longName + "-v2.png";
        // The list takes one file of a name; the second is refused and changes nothing.
        QTest::newRow("one name from two folders") << "one/same.png"
                                                   << "two/same.png";
    }
    void namePairsKeepTheirPages()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        DocumentShareWidget& list = freshList();
        upload(colouredPicture(first, Qt::red));
        QTRY_COMPARE_WITH_TIMEOUT(list.tiles().value(0)->state(), 2, kConversionMs);
        upload(colouredPicture(second, Qt::blue));
        QList<QColor> colours{Qt::red};
        if (QFileInfo(first).fileName() == QFileInfo(second).fileName()) {
            QCOMPARE(m_boxes, QStringList{"已存在|存在同名文件，请修改文件名称后重试"});
        } else {
            QCOMPARE(m_boxes, QStringList());
            colours << Qt::blue;
            QTRY_COMPARE_WITH_TIMEOUT(list.tiles().value(1)->state(), 2, kConversionMs);
            QVERIFY(list.tiles().at(0)->pageDir() != list.tiles().at(1)->pageDir());
        }
        QCOMPARE(list.tiles().size(), colours.size());
        for (int i = 0; i < colours.size(); ++i)
            QCOMPARE(pageColour(list.tiles().at(i)), colours.at(i));

        restart();
        QCOMPARE(m_list->tiles().size(), colours.size());
        for (int i = 0; i < colours.size(); ++i)
            QCOMPARE(pageColour(m_list->tiles().at(i)), colours.at(i));

        const QString gone = m_list->tiles().at(0)->pageDir();
        press(m_list->tiles().at(0), "lblDel");
        QCOMPARE(m_list->tiles().size(), colours.size() - 1);
        QVERIFY(!QDir(gone).exists());
        if (colours.size() == 2)
            QCOMPARE(pageColour(m_list->tiles().at(0)), QColor(Qt::blue));
        restart();
        QCOMPARE(m_list->tiles().size(), colours.size() - 1);
    }

    // Tiles of one key share its page folder: a delete leaves it to a listed tile that still uses it.
    // A name the key had to change reads back changed after a restart, so the same file added
    // again is no duplicate by name and converts into the same folder.
    void deleteLeavesAFolderInUse()
    {
        DocumentShareWidget& list = freshList();
        upload(colouredPicture("plan\\a.png", Qt::red));
        QTRY_COMPARE_WITH_TIMEOUT(list.tiles().value(0)->state(), 2, kConversionMs);
        restart();
        QCOMPARE(namesOf(m_list->tiles()), QStringList{"plan_a.png"});
        upload(in("plan\\a.png"));
        QCOMPARE(namesOf(m_list->tiles()), (QStringList{"plan_a.png", "plan\\a.png"}));
        DocumentCreateWidget* restored = m_list->tiles().at(0);
        DocumentCreateWidget* added = m_list->tiles().at(1);
        QTRY_COMPARE_WITH_TIMEOUT(added->state(), 2, kConversionMs);
        QCOMPARE(added->pageDir(), restored->pageDir());

        press(restored, "lblDel");
        QCOMPARE(m_list->tiles(), QList<DocumentCreateWidget*>{added});
        QCOMPARE(pageColour(added), QColor(Qt::red));
        press(added, "lblDel");
        QVERIFY(!QDir(restored->pageDir()).exists());

        // The other tile may still be converting into the folder.
        const QString key = DocumentCacheEntry::makeKey("a\\b", ".pptx", 10);
        QVERIFY(testsupport::writeCachedDocument(m_user, key));
        saveKeys({key});
        freshList();
        useFakeSoffice("hang");
        upload(officeNamed("a\\b.pptx", 10));
        QCOMPARE(namesOf(m_list->tiles()), (QStringList{"a_b.pptx", "a\\b.pptx"}));
        QTRY_VERIFY_WITH_TIMEOUT(!testsupport::conversionProcesses("soffice").isEmpty(), kConversionMs);
        press(m_list->tiles().at(0), "lblDel");
        QVERIFY(QFileInfo::exists(m_user + '/' + key + "/pic0.png"));
    }

    // A saved entry refused at restore still takes its own folder with it, when that folder is one
    // of the per-user folder's own; nothing else is touched.
    void refusedEntriesLeaveNothing()
    {
        const QString kept = cached("kept.pdf");
        const QString backslash = "svpczsjz_a\\b_.png_5";
        const QString noSize = "svpczsjz_x";
        QVERIFY(testsupport::writeCachedDocument(m_user, backslash));
        QVERIFY(testsupport::writeCachedDocument(m_user, noSize));
        QVERIFY(QDir().mkpath(m_root + "/outside"));
        QVERIFY(QDir().mkpath(m_user + "/notes"));
        saveKeys({kept, backslash, noSize, "../outside", "notes", "..", "", kept + "/"});
        DocumentShareWidget& list = freshList();
        QCOMPARE(namesOf(list.tiles()), QStringList{"kept.pdf"});
        QVERIFY(!QFileInfo::exists(m_user + '/' + backslash));
        QVERIFY(!QFileInfo::exists(m_user + '/' + noSize));
        QVERIFY(QFileInfo(m_user + '/' + kept + "/pic0.png").isFile());
        QVERIFY(QDir(m_root + "/outside").exists());
        QVERIFY(QDir(m_user + "/notes").exists());
    }

    void thumbnails_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QRect>("thumbnail");
        QTest::newRow("landscape") << QSize(1920, 1080) << QRect(0, 17, 180, 101);
        QTest::newRow("square") << QSize(500, 500) << QRect(22, 0, 136, 136);
        QTest::newRow("portrait") << QSize(1080, 1920) << QRect(52, 0, 76, 136);
    }
    void thumbnails()
    {
        QFETCH(QSize, page);
        saveKeys({cached("p.pdf", page)});
        DocumentShareWidget& list = freshList();
        auto* label = list.tiles().first()->findChild<QLabel*>("thumbnail");
        QTEST(label->geometry(), "thumbnail");
        QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), label->size());
        QVERIFY(label->isVisibleTo(list.tiles().first()));
    }

    void failureAndRetry()
    {
        DocumentShareWidget& list = freshList();
        QFile broken(in("broken.pdf"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("no pdf at all");
        broken.close();
        upload(broken.fileName());
        DocumentCreateWidget* tile = list.tiles().first();
        QCOMPARE(overlayTexts(tile), QStringList{"删除"});
        QCOMPARE(overlayWidth(tile), 44);
        QTRY_COMPARE_WITH_TIMEOUT(tile->state(), 1, kConversionMs);
        QVERIFY(tile->findChild<QLabel*>("failText")->isVisibleTo(tile));
        QCOMPARE(tile->findChild<QLabel*>("failText")->text(), QString("转码失败"));
        QVERIFY(!tile->findChild<QProgressBar*>()->isVisibleTo(tile));
        QCOMPARE(overlayTexts(tile), (QStringList{"重新上传", "删除"}));
        QCOMPARE(overlayWidth(tile), 117);
        QCOMPARE(failurePopups(), 1);

        // The file is mended; the retry comes at once, while the worker may still be winding down.
        QVERIFY(QFile::remove(broken.fileName()));
        QVERIFY(QFile::copy(m_pdf, broken.fileName()));
        press(tile, "lblRetry");
        QCOMPARE(tile->state(), 0);
        QVERIFY(tile->findChild<QLabel*>("progressText")->isVisibleTo(tile));
        QVERIFY(!tile->findChild<QLabel*>("failText")->isVisibleTo(tile));
        QTRY_COMPARE_WITH_TIMEOUT(tile->state(), 2, kConversionMs);
        QCOMPARE(overlayTexts(tile), (QStringList{"应用", "删除"}));
        QCOMPARE(overlayWidth(tile), 89);
        QCOMPARE(failurePopups(), 1);
    }

    void useAndReset()
    {
        saveKeys({cached("a.pdf"), cached("b.pdf")});
        DocumentShareWidget& list = freshList();
        QSignalSpy used(&list, &DocumentShareWidget::sendUseSig);
        DocumentCreateWidget* tile = tileNamed("a.pdf");
        press(tile, "lblUse");
        QCOMPARE(used.size(), 1);
        QCOMPARE(used.first(), (QVariantList{tile->pageDir(), QString("a.pdf")}));
        QCOMPARE(tile->state(), 3);
        QCOMPARE(overlayTexts(tile), QStringList{"删除"});
        list.resetUseState(tile->pageDir(), "b.pdf"); // another name: nothing
        QCOMPARE(tile->state(), 3);
        list.resetUseState(tile->pageDir(), "a.pdf");
        QCOMPARE(tile->state(), 2);
        QCOMPARE(overlayTexts(tile), (QStringList{"应用", "删除"}));
    }

    void nameAndSizeLabels()
    {
        saveKeys({cached("<b>ab.pdf"), cached("a very long name of a quarterly plan.pptx")});
        DocumentShareWidget& list = freshList();
        QCOMPARE(namesOf(list.tiles()),
                 (QStringList{"<b>ab.pdf", "a very long name of a quarterly plan.pptx"}));
        QLabel* name = list.tiles()[0]->findChild<QLabel*>("nameLabel");
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->toolTip(), solvek::plainToolTip("<b>ab.pdf"));
        const QFontMetrics metrics(name->font());
        QCOMPARE(name->size(), metrics.horizontalAdvance("<b>ab.pdf") <= 64
                                   ? QSize(metrics.horizontalAdvance("<b>ab.pdf") + 8, 18)
                                   : QSize(120, 18));
        QLabel* longName = list.tiles()[1]->findChild<QLabel*>("nameLabel");
        QCOMPARE(longName->size(), QSize(120, 18));
        QCOMPARE(longName->text(),
                 metrics.elidedText("a very long name of a quarterly plan.pptx", Qt::ElideMiddle, 118));
        QCOMPARE(list.tiles()[1]->findChild<QLabel*>("sizeLabel")->text(), QString("1KB"));
    }

    void deletes()
    {
        saveKeys({cached("kept.pdf"), cached("gone.pdf")});
        DocumentShareWidget& list = freshList();
        QSignalSpy cleared(&list, &DocumentShareWidget::sendDelClearSig);
        DocumentCreateWidget* gone = tileNamed("gone.pdf");
        const QString pageDir = gone->pageDir();
        // Where an older version converted it.
        const QString workDir = m_user + '/' + analysisPdfThread::olderWorkFolderOf(gone->getSaveFilePath());
        QVERIFY(QDir().mkpath(workDir));

        m_answer = QDialog::Rejected;
        press(gone, "lblDel");
        QCOMPARE(list.tiles().size(), 2);
        QVERIFY(QDir(pageDir).exists());

        m_answer = QDialog::Accepted;
        press(gone, "lblDel");
        QCOMPARE(namesOf(list.tiles()), QStringList{"kept.pdf"});
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(cleared.first(), (QVariantList{pageDir, QString("gone.pdf")}));
        QVERIFY(!QDir(pageDir).exists());
        QVERIFY(!QDir(workDir).exists());
        QVERIFY(QDir(tileNamed("kept.pdf")->pageDir()).exists());
        QVERIFY(gone->isHidden()); // alive, out of the list
        QVERIFY(CDataCenter::getInstance()->documentWidgets.contains(gone));

        // A tile still converting has no page folder yet; its work folder goes with its worker.
        useFakeSoffice("hang");
        upload(officeNamed("slow.pptx", 10));
        DocumentCreateWidget* converting = tileNamed("slow.pptx");
        const QString key = DocumentCacheEntry::makeKey("slow", ".pptx", 10);
        QTRY_VERIFY_WITH_TIMEOUT(!testsupport::conversionProcesses("soffice").isEmpty(), kConversionMs);
        const QString convertingWork = m_user + '/' + converting->worker()->workFolder();
        QVERIFY(QDir(convertingWork).exists());
        press(converting, "lblDel");
        QCOMPARE(namesOf(list.tiles()), QStringList{"kept.pdf"});
        QVERIFY(QDir(tileNamed("kept.pdf")->pageDir()).exists());
        QCOMPARE(cleared.last(), (QVariantList{QString(), QString("slow.pptx")}));
        QTRY_VERIFY_WITH_TIMEOUT(!converting->worker()->isRunning(), kConversionMs);
        QVERIFY(!QFileInfo::exists(m_user + '/' + key));
        QVERIFY(!QFileInfo::exists(convertingWork));
    }

    // Where a conversion runs with neither the sandbox nor Landlock (switched off here), the list
    // tells the host once, as the first such conversion starts; the documents convert all the same,
    // and the next upload is not told again.
    void unconfinedConversionIsToldOnce()
    {
        DocumentShareWidget& list = freshList();
        list.move(100, 50);
        useFakeSoffice("ok");
        DocumentSandbox::setLandlockForTesting(false);
        DocumentSandbox::resetNoticeForTesting();
        upload(officeNamed("first.docx", 10));
        QTRY_VERIFY_WITH_TIMEOUT(list.hint()->isVisible(), kConversionMs);
        QCOMPARE(list.hint()->textLabel()->text(), DocumentShareWidget::unconfinedText());
        QCOMPARE(list.hint()->pos(), QPoint(100 + (800 - 266) / 2, 50 + 12));
        QTRY_COMPARE_WITH_TIMEOUT(tileNamed("first.docx")->state(), int(DocumentCreateWidget::StateDone),
                                  kConversionMs);
        QTRY_VERIFY_WITH_TIMEOUT(!list.hint()->isVisible(), 2 * DocumentShareWidget::kHintMs);
        upload(officeNamed("second.docx", 10));
        QTRY_COMPARE_WITH_TIMEOUT(tileNamed("second.docx")->state(), int(DocumentCreateWidget::StateDone),
                                  kConversionMs);
        QCoreApplication::processEvents();
        DocumentSandbox::setLandlockForTesting(true);
        QVERIFY(!list.hint()->isVisible());
    }

    // A document deleted while it converts and added again at once converts: the deleted tile's
    // conversion ends a moment later beside the new one, and takes nothing of it along. Several
    // times over, each through the list's own buttons.
    void addedAgainRightAfterItsDelete()
    {
        DocumentShareWidget& list = freshList();
        useFakeSoffice("slow");
        const QString path = officeNamed("deck.pptx", 10);
        QStringList outcomes, wanted;
        for (int round = 0; round < 4; ++round) {
            upload(path);
            DocumentCreateWidget* deleted = tileNamed("deck.pptx");
            QVERIFY(deleted);
            QTRY_VERIFY_WITH_TIMEOUT(!testsupport::conversionProcesses("soffice").isEmpty(), kConversionMs);
            press(deleted, "lblDel");
            upload(path);
            DocumentCreateWidget* added = tileNamed("deck.pptx");
            QVERIFY(added && added != deleted);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return added->state() == DocumentCreateWidget::StateDone ||
                           added->state() == DocumentCreateWidget::StateFailed;
                },
                kConversionMs));
            outcomes << QString::number(added->state());
            wanted << QString::number(DocumentCreateWidget::StateDone);
            if (added->state() == DocumentCreateWidget::StateDone)
                QVERIFY(QFileInfo(DocumentCacheEntry::pagePath(added->pageDir(), 0)).isFile());
            QTRY_VERIFY_WITH_TIMEOUT(!deleted->worker()->isRunning(), kConversionMs);
            press(added, "lblDel");
            QCOMPARE(list.tiles().size(), 0);
        }
        QCOMPARE(outcomes.join(QLatin1Char(' ')), wanted.join(QLatin1Char(' ')));
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::conversionProcesses().isEmpty(), kConversionMs);
        QCOMPARE(testsupport::filesUnder(m_user), QStringList{"pdf/"});
    }

    // Nothing of a failed conversion stays: once its tile is deleted, no file of it is left.
    void failedTileLeavesNoFile_data()
    {
        QTest::addColumn<int>("renderTimeoutMs"); // 0: the last page has no size
        QTest::newRow("last page without size") << 0;
        QTest::newRow("pages over their time") << 1500;
    }
    void failedTileLeavesNoFile()
    {
        QFETCH(int, renderTimeoutMs);
        DocumentShareWidget& list = freshList();
        const QString path = in("failing.pdf");
        if (renderTimeoutMs > 0) {
            // Four hundred pages of about a tenth of a second each.
            QVERIFY(testsupport::writeNestedFormsPdf(path, 5, 8, 400));
            analysisPdfThread::setRenderTimeoutMs(renderTimeoutMs);
        } else {
            QVERIFY(testsupport::writeRawPdf(path, {QSizeF(842, 595), QSizeF(842, 595), QSizeF(0.5, 100)}));
        }
        upload(path);
        DocumentCreateWidget* tile = list.tiles().first();
        QTRY_COMPARE_WITH_TIMEOUT(tile->state(), 1, kConversionMs);
        press(tile, "lblDel");
        QTRY_VERIFY_WITH_TIMEOUT(!tile->worker()->isRunning(), kConversionMs);
        QCOMPARE(testsupport::filesUnder(m_user), QStringList{"pdf/"});
    }

    // At start, the page folders no saved list ever named and the work folders of conversions that
    // ended with the program are removed: only folders of the key form, only directly inside the
    // per-user folder and its "pdf" folder. A named one stays.
    void orphanFoldersGoAtStart()
    {
        const QString named = cached("named.pdf");
        saveKeys({named});
        freshList(); // an earlier session of the same user
        const QString orphan = DocumentCacheEntry::makeKey("orphan", ".pdf", 3);
        QVERIFY(testsupport::writeCachedDocument(m_user, orphan));
        for (const QString& work : {m_user + '/' + analysisPdfThread::olderWorkFolderOf(orphan),
                                    m_user + "/pdf/0123456789abcdef0123456789abcdef",
                                    m_user + "/pdf/" + orphan}) { // as an older version named it
            QVERIFY(QDir().mkpath(work + "/pages"));
            QVERIFY(testsupport::backdate(work));
        }
        QVERIFY(testsupport::writeCachedDocument(m_user, "svpczsjz_other"));
        QVERIFY(QDir().mkpath(m_user + "/notes"));
        QFile file(m_user + "/svpczsjz_file_.pdf_9");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(testsupport::writeCachedDocument(m_root, "outside"));
        QVERIFY(QFile::link(m_root + "/outside", m_user + "/svpczsjz_link_.pdf_9"));
        saveKeys({named});
        DocumentShareWidget& list = freshList();
        QCOMPARE(namesOf(list.tiles()), QStringList{"named.pdf"});
        QStringList kept{"notes/",
                         "pdf/",
                         named + '/',
                         named + "/pic0.png",
                         "svpczsjz_file_.pdf_9",
                         "svpczsjz_link_.pdf_9/",
                         "svpczsjz_other/",
                         "svpczsjz_other/pic0.png"};
        kept.sort();
        QCOMPARE(testsupport::filesUnder(m_user), kept);
        QVERIFY(QFileInfo(m_root + "/outside/pic0.png").isFile());
    }

    // A list that reads short removes no document: the program started from another working
    // folder, a settings file it cannot read, a folder in its place, a list cut short or with a
    // damaged count, a file too large to read. Two sign-ins in the damaged place keep every page on
    // disk (a list read whole there, and saved there, is not the list that named them), and once
    // the file is back the documents show again.
    void damagedListKeepsThePages_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("shown"); // at the sign-in in the damaged place
        QTest::newRow("another working folder") << "elsewhere" << QStringList();
        QTest::newRow("another working folder with a list of its own")
            << "elsewhere, listed" << QStringList{"c.pdf"};
        QTest::newRow("file unreadable") << "unreadable" << QStringList();
        QTest::newRow("a folder in its place") << "folder" << QStringList();
        QTest::newRow("cut inside the list") << "cut" << QStringList{"a.pdf"};
        QTest::newRow("count negative") << "count=-1" << QStringList{"a.pdf", "b.png"};
        QTest::newRow("count past the int range") << "count=4294967298" << QStringList{"a.pdf", "b.png"};
        QTest::newRow("file too large to read") << "too large" << QStringList();
    }
    void damagedListKeepsThePages()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, shown);
        const QString a = cached("a.pdf");
        const QString b = cached("b.png");
        const QString c = cached("c.pdf");
        saveKeys({a, b});
        freshList(); // an earlier session of this version
        m_list.reset();
        const QString file = m_root + "/config.ini";
        const QByteArray good = bytesOf(file);
        QVERIFY(good.contains("count=2"));
        QString used = file;
        if (damage.startsWith("elsewhere")) {
            used = m_root + "/elsewhere/config.ini";
            QVERIFY(QDir().mkpath(m_root + "/elsewhere"));
            if (damage.endsWith("listed"))
                QVERIFY(writeBytes(used, "[42]\n0=" + c.toUtf8() + "\ncount=1\n"));
        } else if (damage == "unreadable") {
            // Root reads any mode: another account's file is unreadable by the program's own rule.
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0) == 0);
            QVERIFY(::geteuid() != 0 || ::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
        } else if (damage == "folder") {
            QVERIFY(QFile::remove(file) && QDir().mkdir(file));
        } else if (damage == "cut") {
            QVERIFY(writeBytes(file, good.left(good.indexOf(b.toUtf8()) + 5)));
        } else if (damage.startsWith("count=")) {
            QVERIFY(writeBytes(file, QByteArray(good).replace("count=2", damage.toUtf8())));
        } else {
            QVERIFY(writeBytes(
                file, good + "[padding]\nx=" + QByteArray(CDataCenter::kMaxSettingsBytes, 'x') + "\n"));
        }
        for (int run = 1; run <= 2; ++run) {
            installStoreAt(used);
            QCOMPARE(signIn(), shown);
            QVERIFY2(pagesThere({a, b, c}), qPrintable(testsupport::filesUnder(m_user).join(' ')));
            QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
            m_list.reset();
        }
        // The file is back.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QDir().rmdir(file);
        QVERIFY(!::lchown(QFile::encodeName(file).constData(), ::geteuid(), ::getegid()) ||
                !QFileInfo::exists(file));
        QVERIFY(writeBytes(file, good));
        installStoreAt(file);
        QCOMPARE(signIn(), (QStringList{"a.pdf", "b.png"}));
        QVERIFY(pagesThere({a, b, c}));
    }

    // A document added where config.ini cannot take the saves (a folder open to all) is saved in
    // that folder's stand-in, and the host told where: a start in another folder does not show it
    // (nor take it), and the next start in the first folder does.
    void aDocumentSavedInAFoldersStandInStaysWithIt()
    {
        const QString open = m_root + "/open";
        QVERIFY(QDir().mkpath(open) && QFile::setPermissions(open, QFileDevice::Permissions(0x7777)));
        QStringList told;
        SaveFailures::setTeller([&told](const QString& text, bool) { told << text; });
        const auto quiet = qScopeGuard([] { SaveFailures::setTeller({}); });
        installStoreAt(open + "/config.ini");
        QCOMPARE(signIn(), QStringList());
        upload(pictureNamed("b.png"));
        QTRY_COMPARE_WITH_TIMEOUT(m_list->tiles().value(0)->state(), 2, kConversionMs);
        QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        m_list.reset();
        const QString standIn = CDataCenter::standInFor(open + "/config.ini");
        QCOMPARE(told, QStringList{"设置保存在" + standIn});
        const QByteArray saved = bytesOf(standIn);
        QVERIFY(QDir().mkpath(m_root + "/elsewhere"));
        installStoreAt(m_root + "/elsewhere/config.ini");
        QCOMPARE(signIn(), QStringList());
        QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        m_list.reset();
        QCOMPARE(bytesOf(standIn), saved);
        installStoreAt(open + "/config.ini");
        QCOMPARE(signIn(), QStringList{"b.png"});
    }

    // Two copies of the program on one home: the second one's sign-in removes nothing the first
    // has just converted and not yet saved, and each one's save keeps what the other added.
    void twoCopiesKeepEachOthersDocuments()
    {
        const QString a = cached("a.pdf");
        saveKeys({a});
        freshList(); // an earlier session of this version
        m_list.reset();

        testsupport::installDocumentStore(m_root);
        const auto firstStore = CDataCenter::getInstance();
        auto first = std::make_unique<DocumentShareWidget>();
        first->loadSavedDocuments();
        m_list = std::move(first);
        upload(pictureNamed("x.png"));
        QTRY_COMPARE_WITH_TIMEOUT(m_list->tiles().value(1)->state(), 2, kConversionMs);
        const QString x = m_list->tiles().at(1)->getSaveFilePath();
        QVERIFY(testsupport::backdate(m_user + '/' + x)); // its age alone would not keep it
        first = std::move(m_list);

        testsupport::installDocumentStore(m_root);
        const auto secondStore = CDataCenter::getInstance();
        m_list = std::make_unique<DocumentShareWidget>();
        m_list->loadSavedDocuments();
        QCOMPARE(namesOf(m_list->tiles()), QStringList{"a.pdf"});
        QVERIFY(pagesThere({a, x}));
        upload(pictureNamed("y.png"));
        QTRY_COMPARE_WITH_TIMEOUT(m_list->tiles().value(1)->state(), 2, kConversionMs);
        const QString y = m_list->tiles().at(1)->getSaveFilePath();

        // The second saves first, then the first, which read the list before the second saved.
        QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        QCOMPARE(savedList(), (QStringList{a, y}));
        CDataCenter::setInstanceForTesting(firstStore);
        QTest::mouseClick(first->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        QCOMPARE(savedList(), (QStringList{a, x, y}));
        // And the second again, after the first.
        CDataCenter::setInstanceForTesting(secondStore);
        QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        QCOMPARE(savedList(), (QStringList{a, y, x}));
        first.reset();
        m_list.reset();

        testsupport::installDocumentStore(m_root);
        QCOMPARE(signIn(), (QStringList{"a.pdf", "y.png", "x.png"}));
        QVERIFY(pagesThere({a, x, y}));
    }

    // Another copy stopped inside its list save (a debugger, SIGSTOP: it holds the settings file's
    // lock, the list read): closing this copy's list does not wait for it and writes nothing then;
    // once that copy has written its list, this one's save is made from it, read anew. No document
    // leaves the list (the list of three does not become two).
    void aCopyStoppedInItsSaveLosesNothing()
    {
        const QString a = cached("a.pdf");
        const QString c = cached("c.pdf");
        saveKeys({a});
        freshList();
        upload(pictureNamed("b.png"));
        QTRY_COMPARE_WITH_TIMEOUT(m_list->tiles().value(1)->state(), 2, kConversionMs);
        const QString b = m_list->tiles().at(1)->getSaveFilePath();
        const QString file = m_root + "/config.ini";
        const QByteArray theirs = "[42]\n0=" + a.toUtf8() + "\n1=" + c.toUtf8() + "\ncount=2\n";
        testsupport::OtherCopy other(m_root, LOCK_EX, [file, theirs] { writeBytes(file, theirs); });
        QVERIFY(other.locked());
        const QByteArray before = bytesOf(file);
        QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        // Closed while the other copy still holds the lock: nothing waited for it.
        QVERIFY(!m_list->isVisible());
        QCOMPARE(bytesOf(file), before);
        other.letGo();
        QTRY_VERIFY_WITH_TIMEOUT(!CDataCenter::getInstance()->savePending(), 10000);
        QCOMPARE(savedList(), (QStringList{a, b, c}));
        testsupport::installDocumentStore(m_root);
        QCOMPARE(signIn(), (QStringList{"a.pdf", "b.png", "c.pdf"}));
    }

    // A list save that does not reach the disk is said once, and removes nothing: the document
    // added meanwhile keeps its pages, and the next start shows what the file held.
    void unsavedListRemovesNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("read-only file system") << "read-only";
        QTest::newRow("full disk") << "full";
        // Room for a small file: the settings' lock file takes it, and the save's new file is left
        // empty.
        QTest::newRow("nearly full disk") << "nearly full";
        // The record of listed documents on the disk too: neither save reaches it.
        QTest::newRow("full disk, the pages on it too") << "full, pages";
        QTest::newRow("nearly full disk, the pages on it too") << "nearly full, pages";
    }
    void unsavedListRemovesNothing()
    {
        QFETCH(QString, damage);
        SmallDisk disk(m_root + "/small");
        if (!disk.mounted())
            QSKIP("mounting a small file system needs root");
        const QString file = m_root + "/small/config.ini";
        // The user's data folder on that disk too: the folder's stand-in cannot take the list either.
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([data] { qputenv("XDG_DATA_HOME", data); });
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root + "/small/data"));
        if (damage.endsWith("pages")) {
            m_user = m_root + "/small/user";
            QVERIFY(QDir().mkpath(m_user));
        }
        installStoreAt(file);
        const QString a = cached("a.pdf");
        saveKeys({a});
        QStringList told;
        // Each message stays on screen a minute: the record's and the list's failures are one.
        SaveFailures::setTeller([&told](const QString& text, bool) { told << text; }, 60000);
        QCOMPARE(signIn(), QStringList{"a.pdf"});
        upload(pictureNamed("b.png"));
        QTRY_COMPARE_WITH_TIMEOUT(m_list->tiles().value(1)->state(), 2, kConversionMs);
        const QString b = m_list->tiles().at(1)->getSaveFilePath();
        QVERIFY(testsupport::backdate(m_user + '/' + b));
        const QByteArray before = bytesOf(file);
        const bool full = damage.contains("full");
        // The conversion's work folder gone (it goes once the worker ends), its room free again.
        QTRY_VERIFY_WITH_TIMEOUT(
            (testsupport::filesUnder(m_user),
             QDir(m_user + "/pdf").entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()),
            kConversionMs);
        QVERIFY(full ? disk.fill(damage.startsWith("nearly") ? 4096 : 0) : disk.setReadOnly(true));
        QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
        QCOMPARE(told, QStringList{"文档列表保存失败"});
        m_list.reset();
        QVERIFY(full ? disk.free() : disk.setReadOnly(false));
        QCOMPARE(bytesOf(file), before);

        // The next start, in a process of its own: from the file's bytes (settings objects of this
        // process share what they hold of one file, unsaved changes included).
        const QString next = m_root + "/next/config.ini";
        QVERIFY(QDir().mkpath(m_root + "/next") && writeBytes(next, before));
        installStoreAt(next);
        QCOMPARE(signIn(), QStringList{"a.pdf"});
        QVERIFY(pagesThere({a, b}));
        QCOMPARE(told.size(), 1);
    }

    // Pages out of reach (the per-user folder a file, or another account's) show nothing, and the
    // list keeps naming them through two runs; they show again once the folder is back.
    void unreachablePagesStayListed_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("a file in the folder's place") << "file";
        QTest::newRow("another account's folder") << "foreign";
    }
    void unreachablePagesStayListed()
    {
        QFETCH(QString, damage);
        if (damage == "foreign" && ::geteuid() != 0)
            QSKIP("giving a folder to another account needs root");
        const QString a = cached("a.pdf");
        const QString b = cached("b.png");
        saveKeys({a, b});
        const QByteArray user = QFile::encodeName(m_user);
        if (damage == "file") {
            QVERIFY(QDir().rename(m_user, m_user + ".away") && writeBytes(m_user, "not a folder"));
        } else {
            QVERIFY(::chown(user.constData(), 65534, 65534) == 0);
        }
        for (int run = 1; run <= 2; ++run) {
            testsupport::installDocumentStore(m_root);
            QCOMPARE(signIn(), QStringList());
            QTest::mouseClick(m_list->findChild<QPushButton*>("close_btn"), Qt::LeftButton);
            QCOMPARE(savedList(), (QStringList{a, b}));
            m_list.reset();
        }
        if (damage == "file")
            QVERIFY(QFile::remove(m_user) && QDir().rename(m_user + ".away", m_user));
        else
            QVERIFY(::chown(user.constData(), ::geteuid(), ::getegid()) == 0);
        testsupport::installDocumentStore(m_root);
        QCOMPARE(signIn(), (QStringList{"a.pdf", "b.png"}));
    }

    // A link where a page folder or a work folder belongs (as an older version could leave one)
    // is never followed: a saved entry whose page folder is a link is not restored, and the link
    // goes; deleting a tile whose work folder is a link removes the link alone.
    void linksInPlaceOfFoldersAreNotFollowed()
    {
        QVERIFY(testsupport::writeCachedDocument(m_root, "outside"));
        QFile notes(m_root + "/outside/notes.txt");
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("the host's") > 0);
        notes.close();
        const QString linked = DocumentCacheEntry::makeKey("linked", ".pdf", 9);
        QVERIFY(QFile::link(m_root + "/outside", m_user + '/' + linked));
        QVERIFY(testsupport::backdate(m_user + '/' + linked));
        const QString kept = cached("kept.pdf");
        QVERIFY(QDir().mkpath(m_user + "/pdf"));
        QVERIFY(QFile::link(m_root + "/outside", m_user + '/' + analysisPdfThread::olderWorkFolderOf(kept)));
        saveKeys({linked, kept});
        DocumentShareWidget& list = freshList();
        QCOMPARE(namesOf(list.tiles()), QStringList{"kept.pdf"});
        press(tileNamed("kept.pdf"), "lblDel");
        QCOMPARE(namesOf(list.tiles()), QStringList());
        QCOMPARE(testsupport::filesUnder(m_user), QStringList{"pdf/"});
        QCOMPARE(testsupport::filesUnder(m_root + "/outside"), (QStringList{"notes.txt", "pic0.png"}));
    }

    // However much is to be removed, the window's thread goes on at once: the list's load, a tile's
    // delete and the list closing while a conversion runs hand their folders to the removal thread.
    // Its first step waits for the window's thread to handle an event sent once the window's part
    // was over; a removal on the window's thread, or one the closing waited for, would never see it.
    void removalsLeaveTheWindowFree_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("the list loads") << "load";
        QTest::newRow("a tile is deleted") << "delete";
        QTest::newRow("the list closes while converting") << "close";
    }
    void removalsLeaveTheWindowFree()
    {
        QFETCH(QString, when);
        struct Step {
            QThread* window = QThread::currentThread();
            std::atomic<bool> entered{false}, turned{false}, offWindow{false}, sawTurn{false}, done{false};
        };
        auto step = std::make_shared<Step>();
        DocumentFolders::setRemovalStepForTesting([step] {
            if (step->entered.exchange(true))
                return;
            step->offWindow = QThread::currentThread() != step->window;
            QDeadlineTimer limit(kConversionMs);
            while (step->offWindow && !step->turned && !limit.hasExpired())
                QThread::msleep(1);
            step->sawTurn = step->turned.load();
            step->done = true;
        });
        // A folder of many subfolders, each with a file and a link to a folder of the host's.
        QVERIFY(testsupport::writeCachedDocument(m_root, "outside"));
        const auto fill = [&](const QString& folder) {
            for (int i = 0; i < 200; ++i) {
                const QString sub = folder + QStringLiteral("/%1").arg(i);
                if (!QDir().mkpath(sub) || !QFile::link(m_root + "/outside", sub + "/pages") ||
                    !QFile::copy(m_pdf, sub + "/document.pdf"))
                    return false;
            }
            return true;
        };
        QString gone; // the folder that goes
        if (when == "load") {
            saveKeys({});
            freshList(); // an earlier session of the same user
            const QString orphan = DocumentCacheEntry::makeKey("orphan", ".pdf", 3);
            QVERIFY(testsupport::writeCachedDocument(m_user, orphan));
            gone = m_user + '/' + orphan;
            QVERIFY(fill(gone) && testsupport::backdate(gone));
            freshList();
        } else if (when == "delete") {
            saveKeys({cached("gone.pdf")});
            freshList();
            gone = tileNamed("gone.pdf")->pageDir();
            QVERIFY(fill(gone));
            press(tileNamed("gone.pdf"), "lblDel");
        } else {
            freshList();
            useFakeSoffice("hang");
            upload(officeNamed("slow.pptx", 10));
            QTRY_VERIFY_WITH_TIMEOUT(!testsupport::conversionProcesses("soffice").isEmpty(), kConversionMs);
            gone = m_user + '/' + tileNamed("slow.pptx")->worker()->workFolder();
            QVERIFY(fill(gone + "/convert"));
            m_list.reset(); // as the program's windows go at its end
        }
        QVERIFY(!QFileInfo::exists(gone) && !QFileInfo(gone).isSymLink());
        QTimer::singleShot(0, [step] { step->turned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(step->done, kConversionMs);
        DocumentFolders::setRemovalStepForTesting({});
        QVERIFY(step->offWindow);
        QVERIFY(step->sawTurn);
        QCOMPARE(testsupport::filesUnder(m_user), QStringList{"pdf/"});
        QCOMPARE(testsupport::filesUnder(m_root + "/outside"), QStringList{"pic0.png"});
    }

    // Deleting a tile or closing the list while a page is being rendered ends the rendering at
    // once: nobody waits for the page.
    void renderingEndsPromptly()
    {
        DocumentShareWidget& list = freshList();
        const QString nested = in("nested.pdf");
        QVERIFY(testsupport::writeNestedFormsPdf(nested, 8, 8));
        const auto midPage = [&](const QString& path) {
            upload(path);
            const analysisPdfThread* worker = tileNamed(QFileInfo(path).fileName())->worker();
            QTRY_VERIFY_WITH_TIMEOUT(!worker->workFolder().isEmpty() &&
                                         QDir(m_user + '/' + worker->workFolder()).exists(),
                                     kConversionMs);
            QTest::qWait(1000); // well inside the first page
        };
        midPage(nested);
        DocumentCreateWidget* tile = list.tiles().first();
        QElapsedTimer clock;
        clock.start();
        press(tile, "lblDel");
        QTRY_VERIFY_WITH_TIMEOUT(!tile->worker()->isRunning(), 300000);
        const qint64 deleteMs = clock.elapsed();

        midPage(pdfNamedFrom(nested, "nested again.pdf"));
        clock.restart();
        m_list.reset(); // the program's windows closing: the list goes with its tiles
        const qint64 closeMs = clock.elapsed();
        qInfo("in the middle of a page: the tile's worker ended %lld ms after the delete; closing the list "
              "took "
              "%lld ms",
              deleteMs, closeMs);
        const QList<qint64> left = testsupport::conversionProcesses();
        QCOMPARE(left, QList<qint64>());
        QCOMPARE(testsupport::filesUnder(m_user), QStringList{"pdf/"});
        // Runaway bounds: a page of this document costs a renderer far longer.
        QVERIFY2(deleteMs < 5000, qPrintable(QString::number(deleteMs)));
        QVERIFY2(closeMs < 5000, qPrintable(QString::number(closeMs)));
    }

    void windowDragsAndTipShows()
    {
        DocumentShareWidget& list = freshList();
        list.move(100, 50);
        // The pointer's screen positions; the window follows it.
        const auto send = [&](QEvent::Type type, const QPoint& global) {
            QMouseEvent event(type, list.mapFromGlobal(global), global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(&list, &event);
        };
        // Anywhere in the window, not only a top band.
        send(QEvent::MouseButtonPress, QPoint(500, 350));
        send(QEvent::MouseMove, QPoint(530, 390));
        send(QEvent::MouseButtonRelease, QPoint(530, 390));
        QCOMPARE(list.pos(), QPoint(130, 90));

        QLabel* tip = list.findChild<QLabel*>("tipLabel");
        QVERIFY(!tip->isVisible());
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(list.findChild<QPushButton*>("pushButton"), &enter);
        QVERIFY(tip->isVisible());
        QCOMPARE(tip->geometry(), QRect(89, 19, 450, 68));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(list.findChild<QPushButton*>("pushButton"), &leave);
        QVERIFY(!tip->isVisible());
    }

    void clearTilesEmptiesTheList()
    {
        saveKeys({cached("a.pdf")});
        DocumentShareWidget& list = freshList();
        list.clearTiles();
        QVERIFY(list.tiles().isEmpty());
        QCOMPARE(countText(), QString("0/50"));
        QVERIFY(list.findChild<QWidget*>("placeholder")->isVisible());
        QCOMPARE(CDataCenter::getInstance()->documentWidgets.size(), 1); // still alive for the store
    }
};

QTEST_MAIN(tst_DocumentShareWidget)
#include "tst_DocumentShareWidget.moc"
