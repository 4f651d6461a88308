#include "editing/dialogtabctrl.h"

#include "editing/dlgcontainerctrl.h"

#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

namespace ZAVEzi {

CDialogTabCtrl::CDialogTabCtrl(QWidget* parent)
    : QWidget(parent)
    , tabBar_(new QTabBar(this))
    , container_(new CDlgContainerCtrl(this))
{
    tabBar_->setObjectName(QStringLiteral("tabBar"));
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabBar_);
    layout->addWidget(container_, 1);
    connect(tabBar_, &QTabBar::currentChanged, this, &CDialogTabCtrl::onTabChanged);
}

bool CDialogTabCtrl::AddPage(int index, const QString& title, QWidget* page)
{
    container_->AddPage(page);
    // The bar selects its first tab by itself; the page follows only SetCurSel
    // or a click, so nothing is shown before the owner chooses a tab.
    const QSignalBlocker blocker(tabBar_);
    const int inserted = tabBar_->insertTab(index, title);
    return inserted >= 0 && inserted == index;
}

int CDialogTabCtrl::SetCurSel(int index)
{
    if (index < 0 || index >= tabBar_->count())
        return -1;
    const int previous = container_->GetCurrentIndex() < 0 ? -1 : tabBar_->currentIndex();
    {
        const QSignalBlocker blocker(tabBar_);
        tabBar_->setCurrentIndex(index);
    }
    onTabChanged(index);
    return previous;
}

int CDialogTabCtrl::GetCurSel() const { return tabBar_->currentIndex(); }

int CDialogTabCtrl::GetItemCount() const { return tabBar_->count(); }

QString CDialogTabCtrl::GetItemText(int index) const { return tabBar_->tabText(index); }

void CDialogTabCtrl::onTabChanged(int index)
{
    if (container_->SetActivePage(index))
        return;
    // A vetoed change keeps the tab of the visible page selected.
    const QSignalBlocker blocker(tabBar_);
    if (container_->GetCurrentIndex() >= 0)
        tabBar_->setCurrentIndex(container_->GetCurrentIndex());
}

} // namespace ZAVEzi
