#pragma once

#include "editing/editmetadlgpage.h"

namespace ZAVEzi {

//! The "EXIF General" page: camera model and maker, artist, copyright,
//! description, comment, and the three date-times, which change only through
//! the date-and-time dialog.
class CEditMetaGeneralDlgPage : public CEditMetaDlgPage {
    Q_OBJECT

public:
    //! Adds the fields and loads them from the block (not owned; it must
    //! outlive the page).
    explicit CEditMetaGeneralDlgPage(CImiMetadata* block, QWidget* parent = nullptr);

    //! Opens the date-and-time dialog for a date field (1025, 1026, 1027); its
    //! OK with a result sets the field.
    void OnAction(int controlId) override;

protected:
    QString ActionIconName() const override { return QStringLiteral("x-office-calendar"); }
};

} // namespace ZAVEzi
