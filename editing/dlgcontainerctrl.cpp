/*
 * Keeps the pages in a vector whose positions are their indices, with currentIndex_ at -1 until
 * the first page is shown. SetActivePage first lets listeners veto through currentChanging, then
 * hides the old page, fits the new one to the frame's inner rectangle, shows it and moves the
 * focus. The size hints take the largest of all the pages, so switching pages never changes the
 * pane's size.
 */
#include "editing/dlgcontainerctrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QResizeEvent>

namespace ZAVEzi {

CDlgContainerCtrl::CDlgContainerCtrl(QWidget* parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    // The pane is no focus stop of its own; focus that reaches it anyway is passed on to the page
    // in focusInEvent.
    setFocusPolicy(Qt::NoFocus);
}

int CDlgContainerCtrl::AddPage(QWidget* page)
{
    page->setParent(this);
    page->hide();
    pages_.push_back(page);
    // The hints grow with each page, so the layout must ask for them again.
    updateGeometry();
    return GetPageCount() - 1;
}

QWidget* CDlgContainerCtrl::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

bool CDlgContainerCtrl::SetActivePage(int index)
{
    QWidget* next = GetPage(index);
    if (!next)
        return false;
    // Choosing the current page again emits nothing and leaves the focus where it is.
    if (index == currentIndex_)
        return true;
    bool cancel = false;
    // With no slot connected, cancel stays false and the change goes ahead.
    emit currentChanging(index, &cancel);
    if (cancel)
        return false;

    QWidget* previous = GetCurrentPage();
    // Asked before hiding: a hidden page gives its focus away.
    const QWidget* focus = QApplication::focusWidget();
    const bool focusInPages = focus && isAncestorOf(focus);
    currentIndex_ = index;
    if (previous)
        previous->hide();
    fitPage(next);
    next->show();

    // The first page shown always gets the focus; later changes move it only when it was inside
    // the pane, so a click on a tab leaves it on the tab bar.
    if (!previous || focusInPages)
        FocusFirstTabStop();
    emit currentChanged(index);
    return true;
}

bool CDlgContainerCtrl::FocusFirstTabStop()
{
    QWidget* page = GetCurrentPage();
    if (!page)
        return false;
    // Follows the focus chain until it comes back to the page or ends, skipping widgets outside
    // the page.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w))
            continue;
        // isVisibleTo judges against the page, so a control counts even while the page itself is
        // not yet on screen.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page)) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

QSize CDlgContainerCtrl::sizeHint() const { return pagesSize(&QWidget::sizeHint); }

QSize CDlgContainerCtrl::minimumSizeHint() const { return pagesSize(&QWidget::minimumSizeHint); }

QSize CDlgContainerCtrl::pagesSize(QSize (QWidget::*hint)() const) const
{
    QSize size(0, 0);
    for (const QWidget* page : pages_)
        size = size.expandedTo((page->*hint)());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void CDlgContainerCtrl::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Hidden pages are fitted when they are next shown.
    if (QWidget* page = GetCurrentPage())
        fitPage(page);
}

void CDlgContainerCtrl::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    FocusFirstTabStop();
}

// contentsRect leaves out the frame, so the page sits inside the border.
void CDlgContainerCtrl::fitPage(QWidget* page) { page->setGeometry(contentsRect()); }

} // namespace ZAVEzi
