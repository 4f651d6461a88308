#pragma once

// The pane of a tab strip: holds the page widgets and shows one at a time.

#include <QFrame>
#include <vector>

namespace ZAVEzi {

//! Holds pages (any widgets) in the order they were added; the index of a
//! page is its position. Only the current page is visible; it fills the pane.
//! The caller owns the page objects: they become children of the pane and are
//! never deleted by it before the pane itself goes.
class CDlgContainerCtrl : public QFrame {
    Q_OBJECT

public:
    explicit CDlgContainerCtrl(QWidget* parent = nullptr);

    //! Appends a page, hidden; returns its index.
    int AddPage(QWidget* page);
    //! Shows the page with that index and hides the previous one. False for an
    //! index outside [0, count) or a change vetoed through currentChanging;
    //! true (and nothing else) for the current index.
    bool SetActivePage(int index);
    //! The page, or none for an index outside [0, count).
    QWidget* GetPage(int index) const;
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    //! The visible page's index; -1 until a page is shown.
    int GetCurrentIndex() const { return currentIndex_; }
    QWidget* GetCurrentPage() const { return GetPage(currentIndex_); }

    //! Gives the focus to the first control of the current page that takes it
    //! by Tab; false when there is none.
    bool FocusFirstTabStop();

    //! Large enough for every page, so that no page is cut off at any tab.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    //! Before a change of page; setting *cancel to true keeps the current page.
    void currentChanging(int index, bool* cancel);
    //! After a page was shown.
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void fitPage(QWidget* page);
    //! The largest of the pages' hints, plus the frame.
    QSize pagesSize(QSize (QWidget::*hint)() const) const;

    std::vector<QWidget*> pages_;
    int currentIndex_ = -1;
};

} // namespace ZAVEzi
