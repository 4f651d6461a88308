#pragma once

// A tab strip whose tabs switch between pages (any widgets), used by the Edit
// Properties and the Options dialog.

#include <QWidget>

class QString;
class QTabBar;

namespace ZAVEzi {

class CDlgContainerCtrl;

//! A tab bar over a pane of pages. Tab i shows page i: the caller adds each
//! tab together with its page, in order. Knows nothing about what the pages
//! hold. Use: construct, AddPage for every page, then SetCurSel with the
//! starting tab.
class CDialogTabCtrl : public QWidget {
    Q_OBJECT

public:
    explicit CDialogTabCtrl(QWidget* parent = nullptr);

    //! Puts the page into the pane (hidden) and inserts a tab with the title
    //! at index. True when the tab was inserted; the page stays in the pane
    //! even when it was not.
    bool AddPage(int index, const QString& title, QWidget* page);
    //! Selects a tab and shows its page. Returns the previous selection (-1
    //! when there was none), or -1 for an index out of range.
    int SetCurSel(int index);
    //! The selected tab, -1 without tabs.
    int GetCurSel() const;
    int GetItemCount() const;
    //! The text of a tab; empty for an index out of range.
    QString GetItemText(int index) const;

    CDlgContainerCtrl* GetContainer() const { return container_; }
    QTabBar* GetTabBar() const { return tabBar_; }

private:
    void onTabChanged(int index);

    QTabBar* tabBar_;
    CDlgContainerCtrl* container_;
};

} // namespace ZAVEzi
