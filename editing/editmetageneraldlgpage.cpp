/*
 * Sets up the general EXIF page: nine rows, six plain text boxes and three read-only date-time
 * boxes. The buttons 1028 to 1030 of those three boxes open the date-and-time dialog. The dialog
 * works on a clone of the field's value, and the field takes the dialog's value only when the
 * dialog is accepted with a result.
 */
#include "editing/editmetageneraldlgpage.h"

#include "editing/editdatetimedlg.h"

namespace ZAVEzi {

CEditMetaGeneralDlgPage::CEditMetaGeneralDlgPage(CImiMetadata* block, QWidget* parent)
    : CEditMetaDlgPage(block, parent)
{
    using K = FieldKind;
    BuildFields({
        {1018, 1031, "/Exif/Image/Model", "Camera Model"},
        {1019, 1032, "/Exif/Image/Make", "Camera Manufacturer"},
        {1021, 1034, "/Exif/Image/Artist", "Artist"},
        {1022, 1035, "/Exif/Image/Copyright", "Copyright"},
        {1023, 1036, "/Exif/Image/Description", "Image Description"},
        {1024, 1037, "/Exif/Photo/UserComment", "Comment"},
        {1025, 1038, "/Exif/Image/DateTime", "Date Time", K::DialogEdit, 1028},
        {1026, 1039, "/Exif/Photo/DateTimeOriginal", "Date Time Original", K::DialogEdit, 1029},
        {1027, 1040, "/Exif/Photo/DateTimeDigitized", "Date Time Digitized", K::DialogEdit, 1030},
    });
}

void CEditMetaGeneralDlgPage::OnAction(int controlId)
{
    CEditDateTimeDlg dialog(window());
    const CImiVarRef current = GetFields().GetFieldValue(controlId);
    dialog.SetValue(current ? current->Clone() : CImiVarRef());
    // A cancelled dialog, or one without a result, leaves the field and its changed flag as they
    // were.
    if (dialog.exec() == QDialog::Accepted && dialog.HasResult())
        SetFieldValueFromDialog(controlId, dialog.GetValue());
}

} // namespace ZAVEzi
