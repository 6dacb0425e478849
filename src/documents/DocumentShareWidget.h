#pragma once
// The document list "共享文档": the host uploads documents and pictures, watches their conversion,
// applies one to the canvas and deletes them. Made once after login without a parent, it lives
// for the run; its close button saves the list and only hides it.
//
// Tiles (DocumentCreateWidget) are kept oldest first and shown newest first, eight a page in two
// rows of four, filtered by kind ("全部", "文档", "图片") and by a name search. A deleted tile
// leaves the list but stays alive, hidden: the settings store keeps pointers to the tiles it was
// given (CDataCenter::documentWidgets). Identifiers come from one counter for restored and
// uploaded tiles and are never reused, so a delete always removes the tile that asked.
//
// The converted documents are saved per user in the settings file as their cache keys (see
// DocumentCacheEntry) and restored once after login. An entry whose pages are gone is skipped and
// left out of the next save; one whose pages cannot be reached now (the per-user folder is out of
// reach, or a page refused) is kept in the list without a tile. Other copies of the program may
// run beside this one (the per-user folder's lock tells, UserFolderLock): a save reads the list
// in the file again and keeps what another copy added since this one read it (doclist::listToSave),
// and every saved key is recorded in the per-user folder (ListedDocuments) before it is listed. While
// another copy saves, the save is made a moment later, read anew then; the window does not wait.
//
// Nothing the host keeps is removed because a list read short: at the sign-in, only a copy alone on
// the per-user folder removes what is provably no one's, folders older than the sign-in: page
// folders no list ever named (none when the list was not read whole from the file the saves go
// to), the folder an entry that is no key names, work folders of conversions that ended with the
// program, and the folders an earlier run set aside for removal. Removals run on the removal
// thread (see DocumentFolders), as does a deleted tile's, so the window never waits for one.
// The file dialog and the message boxes go through DocumentDialogs.

#include "core/DataCenter.h"
#include "core/UserFolderLock.h"
#include "documents/DraggableRoundedWidget.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <memory>

class DocumentCreateWidget;
class PopTipDlg;
class QButtonGroup;
class QGridLayout;
class QLabel;

namespace Ui
{
class DocumentShareWidget;
}

class DocumentShareWidget : public DraggableRoundedWidget
{
    Q_OBJECT
public:
    // Filters; refreshFilter takes them or kSearch.
    enum { kFilterAll = 0, kFilterDocuments = 1, kFilterPictures = 2, kSearch = 3 };
    static constexpr int kPrevButtonId = 0;
    static constexpr int kNextButtonId = 8;
    static constexpr int kHintMs = 3000;
    static QString fileFilter(); // "all(*.pdf *.docx *.doc *.ppt *.pptx *.png *.jpg)"
    // The hint shown once where documents are converted out of the sandbox's and Landlock's reach.
    static QString unconfinedText() { return QStringLiteral("文档转换未隔离，请只上传可信文档"); }

    explicit DocumentShareWidget(QWidget* parent = nullptr);
    ~DocumentShareWidget() override;

    // Makes a converted tile for every saved key of the current user whose pages are on disk, and,
    // alone on the per-user folder, removes what is provably no one's (see above).
    void loadSavedDocuments();
    // Page 1 of all tiles, whatever the filter; the caller then shows the window.
    void showFirstPage();
    // Tiles of that page folder and name go back to converted (their tab in the panel closed).
    void resetUseState(QString pageFolder, QString name);
    // Empties the tile list without saving it (the logout, before the restart).
    void clearTiles();

    void refreshFilter(int type);
    void showPage(int page);
    void rebuildPageButtons(int tiles);

    QList<DocumentCreateWidget*> tiles() const { return m_tiles; }
    int fileCount() const { return m_fileCount; }
    int filter() const { return m_filter; }
    QString currentPage() const { return m_currentPage; }
    QString lastPage() const { return m_lastPage; }
    PopTipDlg* hint() const { return m_hint; }

signals:
    void sendUseSig(QString strfilePath, QString strfileName);
    void sendDelClearSig(QString strfilePath, QString strfileName);

public slots:
    void on_loadFile_btn_clicked();
    void on_close_btn_clicked();
    void on_RecvDelslot(int nIndex);
    void on_RecvUseslot(QString strfilePath, QString strfileName);
    void on_RecvFileFaildslot(QString strerror);
    void onBtnFunc(int id);
    void onBtnPress(int id);
    void on_RecvReLoadslot() {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DocumentCreateWidget* makeTile(const QString& path, int kind);
    // Saves the list (see CDataCenter::saveDocInfoList): what another copy added since this one read
    // the list is kept.
    void saveList();
    void sweep(const CDataCenter::DocInfoRead& read, const QStringList& refused, bool converting,
               const timespec& signIn);
    void showMessage(const QString& title, const QString& text);
    void showHint(const QString& text);
    void chooseFilter(int filter);
    // Tiles that pass the filter and, when there is one, the search text.
    QList<DocumentCreateWidget*> filteredTiles(bool withSearch) const;
    // Page `page` of `tiles` (oldest first) into the tile area; the placeholder when there are none.
    void layOut(const QList<DocumentCreateWidget*>& tiles, int page);
    void updateCountLabel();
    void colourPageButtons();

    Ui::DocumentShareWidget* ui;
    QList<DocumentCreateWidget*> m_tiles;
    int m_fileCount = 0;
    int m_filter = kFilterAll;
    int m_nextId = 0;
    QString m_currentPage = QStringLiteral("1");
    QString m_lastPage = QStringLiteral("1");
    QButtonGroup* m_pageButtons;
    QGridLayout* m_grid;
    QWidget* m_placeholder;
    PopTipDlg* m_hint;
    QTimer m_hintTimer;
    QStringList m_baseline; // the list as last read or saved
    QStringList m_kept;     // entries kept without a tile
    std::unique_ptr<UserFolderLock> m_running;
};
