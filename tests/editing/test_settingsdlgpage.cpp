/*
 * Tests the settings dialog page against a Settings value it is given. Each check box is found by
 * the object name "c" plus a numeric id. The tests check that every box mirrors one member when
 * the page is built, and that toggling a box leaves the Settings alone until Apply. They also
 * check that stored values outside 0 and 1 are handled when the page is built. Application() comes
 * first in each test because the widgets need a Qt application.
 */
#include "editing/settingsdlgpage.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include "tests/editing/editingtestsupport.h"

using namespace ZAVEzi;

namespace {

// findChild returns null when no child has that name, so callers must check the result before they
// dereference it.
QCheckBox* Box(const CSettingsDlgPage& page, int id)
{
    return page.findChild<QCheckBox*>(QStringLiteral("c%1").arg(id));
}

} // namespace

TEST(TheSettingsPage, showsEachMemberInItsBoxAndWritesOnlyOnApply)
{
    editingtests::Application();
    Settings settings{1, 0, 1, 0, 1, 0, 1, 1, 3};
    CSettingsDlgPage page(&settings);
    const std::pair<int, bool> expected[] = {
        {1041, true}, {1042, false}, {1043, true}, {1050, false}, {1044, true}, {1081, false}, {1082, true}};
    for (const auto& [id, checked] : expected) {
        ASSERT_TRUE(Box(page, id)) << id;
        EXPECT_EQ(Box(page, id)->isChecked(), checked) << id;
        EXPECT_FALSE(Box(page, id)->isTristate()) << id;
    }
    EXPECT_EQ(Box(page, 1081)->text(), "Export/Import  to/from single File");

    for (const auto& [id, checked] : expected)
        Box(page, id)->setChecked(!checked);
    // The seven flipped boxes change the first seven members from 1,0,1,0,1,0,1 to 0,1,0,1,0,1,0;
    // the last two, 1 and 3, have no box here.
    EXPECT_EQ(settings, (Settings{1, 0, 1, 0, 1, 0, 1, 1, 3})) << "nothing before Apply";
    EXPECT_EQ(page.Apply(), 1);
    EXPECT_EQ(settings, (Settings{0, 1, 0, 1, 0, 1, 0, 1, 3})) << "CustomView and LastCategory untouched";
}

TEST(TheSettingsPage, showsAStoredTwoCheckedAndResetsValuesOutOfRange)
{
    editingtests::Application();
    // The first member's 2 shows as a plain check and Apply writes it back as 1; the 5 and the -1
    // are already reset to 0 by the constructor.
    Settings settings{2, 5, -1, 0, 0, 0, 0, 0, 1};
    CSettingsDlgPage page(&settings);
    EXPECT_TRUE(Box(page, 1041)->isChecked());
    EXPECT_EQ(Box(page, 1041)->checkState(), Qt::Checked);
    EXPECT_FALSE(Box(page, 1042)->isChecked());
    EXPECT_EQ(settings.FitThumbnail, 0) << "a damaged value is mended at once";
    EXPECT_EQ(settings.ShowNonExifThumbnail, 0);
    page.Apply();
    EXPECT_EQ(settings.MoveToRecycleBin, 1);
}
