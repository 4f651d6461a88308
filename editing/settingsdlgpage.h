#pragma once

// The "Settings" page of the Options dialog: seven check boxes over the
// first seven members of the main window's Settings record.

#include <QWidget>

#include <array>
#include <cstdint>

#include "editing/settingsrecords.h"

class QCheckBox;

namespace ZAVEzi {

class CSettingsDlgPage : public QWidget {
    Q_OBJECT

public:
    //! Shows the record's values; a value outside 0 to 2 is set to 0 in the
    //! record at once, 2 shows as checked.
    explicit CSettingsDlgPage(Settings* settings, QWidget* parent = nullptr);

    //! Writes the boxes into the record (0 or 1 each). Returns 1.
    int Apply();

private:
    struct Box {
        int id;
        std::int32_t Settings::*member;
        QCheckBox* check = nullptr;
    };

    Settings* settings_;
    std::array<Box, 7> boxes_;
};

} // namespace ZAVEzi
