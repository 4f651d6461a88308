#pragma once

#include "editing/editdialoghost.h"
#include "editing/editmetadlgpage.h"

namespace ZAVEzi {

//! The "EXIF GPS" page: hemisphere references, latitude and longitude (changed
//! through the coordinate dialog only), altitude reference and altitude, and
//! the GPS time stamp.
class CEditMetaExifGpsDlgPage : public CEditMetaDlgPage {
    Q_OBJECT

public:
    //! Adds the fields and loads them from the block (not owned; it must
    //! outlive the page). The host titles the coordinate dialog's forms.
    CEditMetaExifGpsDlgPage(CImiMetadata* block, const CEditDialogHost& host, QWidget* parent = nullptr);

    //! Opens the coordinate dialog for the latitude (1060, up to 90 degrees)
    //! or the longitude (1061, up to 180); its OK sets the field ("None"
    //! empties it).
    void OnAction(int controlId) override;

protected:
    QString ActionIconName() const override { return QStringLiteral("applications-internet"); }

private:
    CEditDialogHost host_;
};

} // namespace ZAVEzi
