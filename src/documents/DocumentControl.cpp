/*
 * Builds and runs the document panel: a row of tabs for applied documents with an add button, and
 * below it a scrolling strip of the current document's page thumbnails. addDocument gives the new
 * tab the running index m_nextIndex, fills the strip from its page folder and makes that index
 * current. Tab switches, tab closes and page clicks come back as slots that reload the strip,
 * recolour the tabs and emit the picture path for the canvas. Each tab sits both in m_tabs and in
 * m_tabRow, before a trailing spacer. loadPages rebuilds the strip as a whole through clearStrip.
 */
#include "documents/DocumentControl.h"

#include "documents/DocumentShowPicWidget.h"
#include "documents/PanelParts.h"
#include "documents/ParseQImage.h"
#include "documents/TipDocumentLabel.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace
{
constexpr int kPanelWidth = 861;
constexpr int kPanelHeight = 136;
// Side of both arrow labels; updateArrows also uses it to set the right arrow flush with the bar's
// right edge.
constexpr int kArrowSize = 16;

// The arrow is a child of the panel, not of the tab bar, so once raised it floats over the bar; it
// stays hidden until updateArrows finds the tabs wider than the bar.
QLabel* makeArrow(QWidget* parent, const char* picture)
{
    auto* arrow = new QLabel(parent);
    arrow->setFixedSize(kArrowSize, kArrowSize);
    arrow->setPixmap(QPixmap(QString::fromLatin1(picture)).scaled(kArrowSize, kArrowSize));
    arrow->hide();
    return arrow;
}
} // namespace

DocumentControl::DocumentControl(QWidget* parent) : QWidget(parent)
{
    buildForm();
}

void DocumentControl::buildForm()
{
    setObjectName("DocumentControl");
    resize(kPanelWidth, kPanelHeight);
    setMinimumSize(kPanelWidth, kPanelHeight);
    // Width may grow past the minimum, height never changes.
    setMaximumHeight(kPanelHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    column->addLayout(top);
    m_tabBar = new QScrollArea(this);
    m_tabBar->setObjectName("scrollArea_2");
    // updateArrows falls back on this minimum as the bar's width before the first layout.
    m_tabBar->setMinimumWidth(712);
    m_tabBar->setFixedHeight(28);
    m_tabBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // With both bars off the tabs never scroll by themselves; only the arrow presses in
    // eventFilter move m_tabContent.
    m_tabBar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabBar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabBar->setFrameShape(QFrame::NoFrame);
    m_tabBar->setStyleSheet("QScrollArea{background:transparent;border:none;}");
    m_tabBar->setWidgetResizable(true);
    m_tabContent = new QWidget;
    m_tabContent->setObjectName("scrollAreaWidgetContents_2");
    m_tabContent->setStyleSheet("#scrollAreaWidgetContents_2{background:transparent;}");
    m_tabRow = new QHBoxLayout(m_tabContent);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(8);
    // The trailing spacer keeps the tabs packed to the left; addTab inserts before it, so count()
    // - 1 is always its slot.
    m_tabRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_tabBar->setWidget(m_tabContent);
    top->addWidget(m_tabBar);
    top->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_addButton = panelparts::makeAddButton(this, "add_doc_btn", QString::fromUtf8("添加文档"));
    connect(m_addButton, &QToolButton::clicked, this, &DocumentControl::sendAddDoc);
    top->addWidget(m_addButton);

    // makeScrollingRow hands back the strip's row through m_pageRow; the strip's widget is what
    // wheelEvent moves.
    m_strip = panelparts::makeScrollingRow(this, "#7D81AF", &m_pageRow);
    m_stripContent = m_strip->widget();
    column->addWidget(m_strip);

    m_leftArrow = makeArrow(this, ":/images/live/arrow_left.png");
    m_rightArrow = makeArrow(this, ":/images/live/arrow_right.png");
    // A QLabel has no click signal, so presses on the arrows are caught here in eventFilter.
    m_leftArrow->installEventFilter(this);
    m_rightArrow->installEventFilter(this);
}

// The spacer items have no widget, and qobject_cast of a null pointer gives null, so only page
// widgets are collected, in strip order.
QList<DocumentShowPicWidget*> DocumentControl::thumbnails() const
{
    QList<DocumentShowPicWidget*> pages;
    for (int i = 0; i < m_pageRow->count(); ++i)
        if (auto* page = qobject_cast<DocumentShowPicWidget*>(m_pageRow->itemAt(i)->widget()))
            pages << page;
    return pages;
}

// Order matters: addTab takes m_nextIndex as the new tab's index and colours it selected before
// the counter moves. With two documents already added, the third gets index 2, becomes current,
// and the counter goes to 3.
void DocumentControl::addDocument(QString pageFolder, QString name)
{
    addTab(pageFolder, name);
    loadPages(pageFolder);
    updateArrows();
    m_currentIndex = m_nextIndex;
    ++m_nextIndex;
}

void DocumentControl::addTab(QString pageFolder, QString name)
{
    auto* tab = new TipDocumentLabel(name, pageFolder, m_nextIndex, m_tabContent);
    m_tabRow->insertWidget(m_tabRow->count() - 1, tab); // before the trailing spacer
    m_tabs.append(tab);
    connect(tab, &TipDocumentLabel::sendCloseClicksig, this, &DocumentControl::rectTipCloseslot);
    connect(tab, &TipDocumentLabel::sendSwitchDocSig, this, &DocumentControl::recvTipSwitchslot);
    colourTabs(tab->index());
}

void DocumentControl::loadPages(QString folder)
{
    m_pageEntries.clear();
    // Only files are read, and name order is only a first pass.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    // Pages are "pic<N>.png": ordered by N, since name order puts pic10 before pic2.
    for (const QFileInfo& file : files)
        m_pageEntries.append({file.baseName().mid(3).toInt(), file.filePath()});
    // Example: pic0, pic1, pic10, pic2 arrive in name order; mid(3) of their base names gives 0,
    // 1, 10, 2, and the sort makes it 0, 1, 2, 10. A name that does not parse gives 0, and a
    // stable sort keeps equal numbers in name order.
    std::stable_sort(
        m_pageEntries.begin(), m_pageEntries.end(),
        [](const QPair<int, QString>& a, const QPair<int, QString>& b) { return a.first < b.first; });

    // This also removes the old trailing spacer, so exactly one new spacer is added after the
    // pages.
    clearStrip();
    // Shown page numbers start at 1 whatever N the files carry; recvSharePicslot compares against
    // these numbers.
    int pageNumber = 1;
    for (const auto& entry : qAsConst(m_pageEntries)) {
        auto* page = new DocumentShowPicWidget(pageNumber++, entry.second, m_stripContent);
        connect(page, &DocumentShowPicWidget::share_sig, this, &DocumentControl::recvSharePicslot);
        m_pageRow->addWidget(page);
    }
    m_pageRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    const QList<DocumentShowPicWidget*> pages = thumbnails();
    // An empty folder leaves only the spacer and nothing selected.
    if (!pages.isEmpty())
        pages.first()->setSelected(true);
}

// Every loader is interrupted before any widget is deleted, so later deletions do not wait on
// loaders that are still working.
void DocumentControl::clearStrip()
{
    // All loaders are told first: each one waiting for its turn then ends at once.
    for (DocumentShowPicWidget* page : thumbnails())
        page->loader()->requestInterruption();
    // takeAt(0) runs until the row is empty; for the spacer item, widget() is null and deleting
    // null does nothing.
    while (QLayoutItem* item = m_pageRow->takeAt(0)) {
        delete item->widget(); // its loader thread is waited for
        delete item;
    }
}

// Lights the tab whose index matches and dims every other one.
void DocumentControl::colourTabs(int selectedIndex)
{
    for (TipDocumentLabel* tab : qAsConst(m_tabs))
        tab->setSelected(tab->index() == selectedIndex);
}

// The camera position request goes out before the picture path. nIndex is the 1-based page number
// given in loadPages.
void DocumentControl::recvSharePicslot(QString strpath, int nIndex)
{
    emit sigGetCameraPos();
    emit sendDocumentSharePicSig(strpath);
    for (DocumentShowPicWidget* page : thumbnails())
        page->setSelected(page->pageNumber() == nIndex);
}

void DocumentControl::recvTipSwitchslot(QString strfilepath, int index)
{
    // Clicking the tab already current keeps the strip and its selection, but still sends that
    // document's first page to the canvas.
    if (index != m_currentIndex) {
        loadPages(strfilepath);
        m_currentIndex = index;
    }
    colourTabs(index);
    for (TipDocumentLabel* tab : qAsConst(m_tabs))
        if (tab->index() == index) {
            // The path is taken from the tab's own folder, not from strfilepath.
            emit sendDocumentSharePicSig(tab->pageFolder() + "/pic0.png");
            break;
        }
}

// Closing a tab that is not current leaves the strip and the canvas as they are.
void DocumentControl::rectTipCloseslot(QString strfilepath, int index)
{
    Q_UNUSED(strfilepath)
    auto found = std::find_if(m_tabs.begin(), m_tabs.end(),
                              [index](const TipDocumentLabel* tab) { return tab->index() == index; });
    if (found == m_tabs.end())
        return;
    TipDocumentLabel* tab = *found;
    // Sent while the tab is still in m_tabs, so the list can reset the document's state by folder
    // and name.
    emit sendResetStatusSig(tab->pageFolder(), tab->name());
    takeTab(tab);
    if (index == m_currentIndex)
        afterCurrentTabLeft();
    updateArrows();
}

void DocumentControl::removeDocument(QString pageFolder, QString name)
{
    auto found = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const TipDocumentLabel* tab) {
        return tab->pageFolder() == pageFolder && tab->name() == name;
    });
    // A document without a tab, or another than the one on show, leaves the canvas as it is: a
    // delete in the list must not switch the page on air.
    if (found == m_tabs.end())
        return;
    TipDocumentLabel* tab = *found;
    // Read before takeTab takes the tab out of m_tabs.
    const bool wasCurrent = tab->index() == m_currentIndex;
    tab->close();
    takeTab(tab);
    if (wasCurrent)
        afterCurrentTabLeft();
    updateArrows();
}

void DocumentControl::takeTab(TipDocumentLabel* tab)
{
    m_tabs.removeOne(tab);
    m_tabRow->removeWidget(tab);
    // Also called from rectTipCloseslot, which runs in answer to the tab's own close signal.
    tab->deleteLater(); // may be the sender of the signal being handled
}

void DocumentControl::afterCurrentTabLeft()
{
    // With no tabs left the counter goes back to 0, so the next document gets index 0;
    // m_currentIndex is left as it is until addDocument sets it.
    if (m_tabs.isEmpty()) {
        emit sendDelDocumentClear();
        clearStrip();
        m_nextIndex = 0;
        return;
    }
    TipDocumentLabel* first = m_tabs.first();
    m_currentIndex = first->index();
    loadPages(first->pageFolder());
    emit sendDocumentSharePicSig(first->pageFolder() + "/pic0.png");
    colourTabs(first->index());
}

// Example: 11 tabs count 770 px, more than the 712 px minimum, so the arrows show; 10 tabs count
// 700 px and both arrows hide.
void DocumentControl::updateArrows()
{
    m_tabWidthSum = kTabStep * m_tabs.size();
    // Before the first layout the bar has not its width yet; it never gets less than its minimum.
    const int barWidth = qMax(m_tabBar->width(), m_tabBar->minimumWidth());
    if (m_tabWidthSum <= barWidth) {
        m_leftArrow->hide();
        m_rightArrow->hide();
        return;
    }
    m_leftArrow->move(m_tabBar->x(), m_tabBar->y() + 5);
    // Left arrow at the bar's left edge, right arrow kArrowSize in from its right edge, both 5 px
    // down.
    m_rightArrow->move(m_tabBar->x() + barWidth - kArrowSize, m_tabBar->y() + 5);
    for (QLabel* arrow : {m_leftArrow, m_rightArrow}) {
        arrow->show();
        arrow->raise();
    }
}

bool DocumentControl::eventFilter(QObject* watched, QEvent* event)
{
    // Every press on either arrow is consumed; other events go to the base filter.
    if (event->type() == QEvent::MouseButtonPress && (watched == m_leftArrow || watched == m_rightArrow)) {
        const int x = m_tabContent->x();
        if (watched == m_leftArrow) {
            // Example: starting at x = 0, two right presses take the content to -160; one left
            // press brings it back to -80.
            if (x != 0)
                m_tabContent->move(x + kArrowStep, m_tabContent->y());
        } else if (m_tabBar->horizontalScrollBar()->maximum() >= qAbs(x)) {
            m_tabContent->move(x - kArrowStep, m_tabContent->y());
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width changes the comparison in updateArrows.
    updateArrows();
}

void DocumentControl::wheelEvent(QWheelEvent* event)
{
    // Wheel events over the tab row do nothing.
    if (event->position().y() < kTabAreaHeight) {
        qDebug() << "wheel over the document tabs";
        return;
    }
    event->accept();
    QScrollBar* bar = m_strip->horizontalScrollBar();
    const int range = bar->maximum();
    if (range <= 0)
        return;
    const QPoint angle = event->angleDelta();
    // The vertical delta counts first; a purely horizontal wheel uses x.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const int x = m_stripContent->x();
    int target = x;
    if (delta < 0) {
        if (-x > range)
            return;
        // Example with range 500 and x = -400: the target is max(-580, -500) = -500, and the bar's
        // value becomes 500.
        target = qMax(x - kWheelStep, -range);
    } else if (delta > 0) {
        if (x >= 0)
            return;
        // Example: from x = -100, min(80, 0) gives 0, the left end.
        target = qMin(x + kWheelStep, 0);
    } else {
        return;
    }
    m_stripContent->move(target, m_stripContent->y());
    // The scroll bar is kept at the negated offset so it agrees with the moved content.
    bar->setValue(-target);
}
