#include "editing/editmetaexifgpsdlgpage.h"

#include "editing/editgpscoorddlg.h"

namespace ZAVEzi {

CEditMetaExifGpsDlgPage::CEditMetaExifGpsDlgPage(CImiMetadata* block, const CEditDialogHost& host, QWidget* parent)
    : CEditMetaDlgPage(block, parent)
    , host_(host)
{
    using K = FieldKind;
    BuildFields({
        {1055, 1071, "/Exif/Gps/LatitudeRef", "LatitudeRef", K::List},
        {1060, 1072, "/Exif/Gps/Latitude", "Latitude", K::DialogEdit, 1066},
        {1056, 1073, "/Exif/Gps/LongitudeRef", "LongitudeRef", K::List},
        {1061, 1074, "/Exif/Gps/Longitude", "Longitude", K::DialogEdit, 1065},
        {1057, 1075, "/Exif/Gps/AltitudeRef", "AltitudeRef", K::List},
        {1062, 1076, "/Exif/Gps/Altitude", "Altitude"},
        {1063, 1077, "/Exif/Gps/TimeStamp", "Time Stamp", K::Time},
    });
    // Edited over several files, a number must reach each file with the
    // reference the dialog shows, never with that file's own. The altitude
    // may go without one: EXIF reads a missing reference as above sea level.
    GetFields().CoupleFields({1060, 1055, true});
    GetFields().CoupleFields({1061, 1056, true});
    GetFields().CoupleFields({1062, 1057, false});
}

void CEditMetaExifGpsDlgPage::OnAction(int controlId)
{
    const auto limit = controlId == 1060 ? CEditGpsCoordDlg::Latitude : CEditGpsCoordDlg::Longitude;
    CEditGpsCoordDlg dialog(host_, limit, window());
    const CImiVarRef current = GetFields().GetFieldValue(controlId);
    dialog.SetValue(current ? current->Clone() : CImiVarRef());
    if (dialog.exec() == QDialog::Accepted)
        SetFieldValueFromDialog(controlId, dialog.GetValue());
}

} // namespace ZAVEzi
