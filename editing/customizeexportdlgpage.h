#pragma once

// The "Customize Export" page of the Options dialog, and the export template
// file it saves and loads.

#include <QWidget>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "editing/settingsrecords.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace ZAVEzi {

//! The largest template file read (1 MB, some ten thousand tag lines).
inline constexpr std::size_t ExportTemplateFileLimit = 1024 * 1024;

//! What a template file holds.
struct ExportTemplateText {
    std::string comment;
    std::vector<TagId> tagIds;
};

//! The file's text: "//" and the comment, then the path of each tag the
//! registry knows, each line ended by CR LF. Unknown ids are left out.
std::string FormatExportTemplateFile(const std::string& comment, const std::vector<TagId>& tagIds);
//! Reads a template file's text: lines end at CR or LF, empty lines are
//! skipped; the first line less its first two characters is the comment;
//! each further line names a tag by path or column name. Lines that name no
//! tag and repeated tags are skipped.
ExportTemplateText ParseExportTemplateFile(std::string_view text);

//! The ids with repeats and ids the registry does not know left out.
std::vector<TagId> KnownUniqueTagIds(const std::vector<TagId>& tagIds);

class CCustomizeExportDlgPage : public QWidget {
    Q_OBJECT

public:
    //! exportTemplate is the main window's record.
    explicit CCustomizeExportDlgPage(ExportTemplate* exportTemplate, QWidget* parent = nullptr);

    //! Writes the use flag, the chosen tags and the comment into the record.
    //! Returns 1.
    int Apply();
    //! Asks for a file, writes the template into it and applies the page at
    //! once; a file that cannot be written is reported and nothing applied.
    void SaveTemplate();
    //! Asks for a file and shows the template it holds; Cancel or a file that
    //! cannot be read leaves the page as it was.
    void LoadTemplate();
    //! The folder of the images shown, where the file dialogs open when
    //! they have no folder of their own yet.
    void SetImagesFolder(const QString& folder) { imagesFolder_ = folder; }

private:
    void showChosen(const std::vector<TagId>& tagIds);
    void putFilePathFirst();

    ExportTemplate* template_;
    TagId filePathId_ = 0;
    QCheckBox* useTemplate_;
    QComboBox* filter_;
    QListWidget* all_;
    QLineEdit* comment_;
    QListWidget* chosen_;
    QString imagesFolder_;
};

} // namespace ZAVEzi
