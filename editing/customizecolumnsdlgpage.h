#pragma once

// The "Customize Columns" page of the Options dialog: which tags the file
// list shows as columns, and in which order.

#include <QListWidget>
#include <QWidget>

#include <vector>

#include "metadata/registry/tagid.h"

class QComboBox;
class QPushButton;

namespace ZAVEzi {

//! The list of chosen columns: Shift or Ctrl with Up, Down or Delete asks
//! the page to move or delete the current row; focus makes the first row
//! current when none is.
class CSelectedListBox : public QListWidget {
    Q_OBJECT

public:
    using QListWidget::QListWidget;

signals:
    void moveUpRequested();
    void moveDownRequested();
    void deleteRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

class CCustomizeColumnsDlgPage : public QWidget {
    Q_OBJECT

public:
    //! columnIds is the main window's working array of column tags.
    explicit CCustomizeColumnsDlgPage(std::vector<TagId>* columnIds, QWidget* parent = nullptr);

    //! Replaces the array by the chosen list, top to bottom. Returns 1.
    int Apply();

    void MoveUp();
    void MoveDown();
    void DeleteCurrent();
    //! Writes the five default columns into the array at once and shows them.
    void RestoreDefault();

private:
    void refillChosen();
    void moveCurrent(int step);

    std::vector<TagId>* columnIds_;
    QComboBox* filter_;
    QListWidget* all_;
    CSelectedListBox* chosen_;
};

} // namespace ZAVEzi
