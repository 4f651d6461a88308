#pragma once

// A time of day that may be absent: a check box that turns the value on or
// off, and a time box (QTimeEdit has no empty state of its own).

#include <QTime>
#include <QWidget>

#include <optional>

class QCheckBox;
class QTimeEdit;

namespace ZAVEzi {

//! Shows "HH:mm:ss"; the time box is enabled only while the box is checked.
class COptionalTimeEdit : public QWidget {
    Q_OBJECT

public:
    explicit COptionalTimeEdit(QWidget* parent = nullptr);

    //! The time while checked; none while unchecked.
    std::optional<QTime> GetTime() const;
    //! Checks the box and shows the time, or unchecks it for none. Emits no
    //! userEdited.
    void SetTime(std::optional<QTime> time);
    //! Names both parts for screen readers.
    void SetAccessibleNames(const QString& name);

    QCheckBox* GetCheckBox() const { return check_; }
    QTimeEdit* GetTimeEdit() const { return time_; }

signals:
    //! The user checked or cleared the box or changed the time.
    void userEdited();

private:
    QCheckBox* check_;
    QTimeEdit* time_;
    bool setting_ = false;
};

} // namespace ZAVEzi
