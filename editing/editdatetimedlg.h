#pragma once

// The "Edit Date and Time" dialog of the EXIF date fields: set a date and
// time, or add or subtract a span (a time shift of every selected image).

#include "metadata/values/imivar.h"
#include "platform/datetime/imidatetime.h"

#include <QDialog>

class QButtonGroup;
class QDateEdit;
class QLineEdit;
class QTimeEdit;

namespace ZAVEzi {

//! Edits one EXIF date-time value in one of three modes. Use: construct,
//! SetValue, exec(); on Accepted with HasResult, GetValue.
class CEditDateTimeDlg : public QDialog {
    Q_OBJECT

public:
    enum Mode { SetMode = 0, AddMode = 1, SubtractMode = 2 };

    explicit CEditDateTimeDlg(QWidget* parent = nullptr);

    //! Takes the mode and date-time or span of an EXIF date-time value; any
    //! other value (or none) leaves the dialog in the set mode at
    //! 30 December 1899 00:00:00.
    void SetValue(CImiVarRef value);
    //! Whether OK read a valid value of the chosen mode.
    bool HasResult() const { return hasResult_; }
    //! A new EXIF date-time value of the chosen mode; none without a result.
    CImiVarRef GetValue() const;
    int GetMode() const { return mode_; }

    //! The largest day count a days box takes: the span from 1 January 100
    //! to 31 December 9999, so that no shift can leave the calendar.
    static unsigned MaxDays();

    void accept() override;

private:
    QLineEdit* makeDaysBox(int id, int stepperId, const QString& name);
    void loadControls();
    void enableByMode();
    //! The days of a box; beeps, focuses and selects the box when it holds no
    //! count or one above MaxDays.
    bool readDays(QLineEdit* box, unsigned& days);

    ImiDateTime dateTime_;
    ImiTimeSpan span_;
    bool hasResult_ = false;
    int mode_ = SetMode;

    QButtonGroup* modes_;
    QDateEdit* date_;
    QTimeEdit* time_;
    QLineEdit* addDays_;
    QTimeEdit* addTime_;
    QLineEdit* subtractDays_;
    QTimeEdit* subtractTime_;
};

} // namespace ZAVEzi
