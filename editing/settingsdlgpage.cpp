/*
 * Shows seven options of a Settings record as check boxes under four group titles. Each box is
 * tied to its record member through boxes_, a table of control ids and member pointers. The
 * constructor builds the widgets, attaches each box to its table entry by id, then loads the
 * values from the record; Apply writes them back.
 */
#include "editing/settingsdlgpage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "editing/editdialoghost.h"

namespace ZAVEzi {

CSettingsDlgPage::CSettingsDlgPage(Settings* settings, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    // The order in which the boxes are read and written.
    , boxes_{{{1041, &Settings::MoveToRecycleBin}, {1042, &Settings::FitThumbnail},
          {1043, &Settings::ShowNonExifThumbnail}, {1050, &Settings::CreateExifThumbnail},
          {1044, &Settings::ShowSystemTags}, {1081, &Settings::SingleFileTransfer},
          {1082, &Settings::ExcelColumnsLayout}}}
{
    setObjectName(ControlName(104));
    struct Group {
        const char* title;
        std::vector<std::pair<int, const char*>> boxes;
    };
    const Group groups[] = {
        {"Updating", {{1041, "Move original Image to Recycle Bin"}, {1050, "Create EXIF Thumbnail (if not exist)"}}},
        {"Image Preview", {{1042, "Resize Thumbnail to fit Window"}, {1043, "Show non-EXIF Thumbnail"}}},
        {"Property View", {{1044, "Show system and unknown Tags"}}},
        {"Export and Import",
            {{1081, "Export/Import  to/from single File"},
                {1082, "Export to MS Excel File(At the level of Tag-Names in the table)"}}},
    };
    auto* layout = new QVBoxLayout(this);
    for (const Group& group : groups) {
        auto* box = new QGroupBox(tr(group.title), this);
        auto* boxLayout = new QVBoxLayout(box);
        for (const auto& [id, text] : group.boxes) {
            auto* check = new QCheckBox(tr(text), box);
            check->setObjectName(ControlName(id));
            boxLayout->addWidget(check);
            // Every table id appears in the groups, so each entry gets its box before the loops
            // below dereference check.
            for (Box& entry : boxes_) {
                if (entry.id == id)
                    entry.check = check;
            }
        }
        layout->addWidget(box);
    }
    layout->addStretch(1);

    for (Box& box : boxes_) {
        std::int32_t& value = settings_->*box.member;
        // A negative or above-2 value, for example 5, is reset to 0 in the record itself, before
        // any Apply.
        if (value < 0 || value > 2)
            value = 0;
        // The boxes have two states: a stored 2 (the third state) shows as checked.
        box.check->setChecked(value != 0);
    }
}

int CSettingsDlgPage::Apply()
{
    for (const Box& box : boxes_)
        settings_->*box.member = box.check->isChecked() ? 1 : 0;
    return 1;
}

} // namespace ZAVEzi
