#pragma once

// The "Edit Coordinates" dialog of the GPS latitude and longitude: one
// unsigned coordinate in three forms kept in step, or none.

#include "metadata/values/imivar.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;

namespace ZAVEzi {

struct CEditDialogHost;

//! Edits degrees/minutes/seconds, degrees with decimal minutes, or decimal
//! degrees; the other forms follow while the user types. The hemisphere is
//! not part of it. Use: construct, SetValue, exec(); on Accepted, GetValue.
class CEditGpsCoordDlg : public QDialog {
    Q_OBJECT

public:
    enum Form { NoForm = 0, DmsForm = 1, DmForm = 2, DegreesForm = 3 };
    //! The largest degrees of a latitude (90) and of a longitude (180).
    enum Limit { Latitude = 90, Longitude = 180 };

    //! The degrees-and-minutes form is titled as the host says.
    CEditGpsCoordDlg(const CEditDialogHost& host, Limit limit, QWidget* parent = nullptr);

    //! Shows a GPS coordinate value: the degrees/minutes/seconds form when its
    //! seconds are not 0, else the decimal-minutes form; all three forms come
    //! from the value's exact total, so fractions of degrees and minutes carry
    //! down. False, with the form None, for any other value, for fewer than
    //! three elements or a non-zero element over 0; false too, with the value
    //! shown, when it lies beyond the limit.
    bool SetValue(CImiVarRef value);
    //! A new coordinate value of the chosen form; none for None or when the
    //! value cannot be made.
    CImiVarRef GetValue() const;
    int GetForm() const { return form_; }

    //! Validates the boxes of the chosen form and the total against the
    //! limit; stays open at the first box that fails.
    void accept() override;

protected:
    //! Shows a range message; a warning box (tests record it instead).
    virtual void ShowRangeMessage(const QString& text);
    //! Opens with the focus on the chosen form's button.
    void showEvent(QShowEvent* event) override;

private:
    struct Box {
        int id;
        bool whole; // an unsigned count, else a number with decimals
        double limit;
        QLineEdit* edit;
    };

    void setForm(int form);
    void enableByForm();
    bool saveBox(Box& box);
    void loadBox(const Box& box);
    bool saveChosenForm();
    void loadAll(int exceptId = 0);
    void onBoxEdited(int id);
    bool fromDms();
    bool fromDm();
    bool fromDegrees();
    //! The total degrees of the chosen form; beeps and shows the message at
    //! the form's first box when it is beyond the limit.
    bool checkLimit();
    Box& box(int id);
    double valueOf(int id) const;

    double limit_;
    int form_ = NoForm;
    bool exchanging_ = false;
    // The forms: degrees/minutes/seconds; degrees and decimal minutes; degrees.
    unsigned dmsDegrees_ = 0;
    unsigned dmsMinutes_ = 0;
    double dmsSeconds_ = 0;
    unsigned dmDegrees_ = 0;
    double dmMinutes_ = 0;
    double degrees_ = 0;

    QButtonGroup* forms_;
    std::vector<Box> boxes_;
};

} // namespace ZAVEzi
