/*
 * Drives the edit-properties dialog through its widgets as a user would, then checks which tags it
 * writes back into a metadata block. The fixture fills a block with a few EXIF, GPS and IPTC
 * values and marks every item modified. The dialog's OK first clears those flags and then flags
 * only what it writes, so Modified() shows exactly the dialog's output. Type and Pick set a value
 * and also emit the user signal, because a value set by code alone does not count as an edit. Tool
 * buttons that open a modal coordinate or date dialog are clicked only after
 * editingtests::OnNextModal has queued the callback that fills in and closes that modal.
 */
#include "editing/dialogtabctrl.h"
#include "editing/dlgcontainerctrl.h"
#include "editing/editgpscoorddlg.h"
#include "editing/optionaltimeedit.h"
#include "editing/editdatetimedlg.h"
#include "editing/editmetadatapropertydlg.h"
#include "editing/editmetaexifgpsdlgpage.h"
#include "editing/editmetageneraldlgpage.h"
#include "editing/editmetaiptcdlgpages.h"
#include "editingtestsupport.h"
#include "metadata/values/imivardatetime.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imivargpscoord.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTimeEdit>
#include <QToolButton>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace ZAVEzi;
using editingtests::Control;
using editingtests::Tag;

namespace {

class AnEditPropertiesDlg : public ::testing::Test {
protected:
    // Builds the block each test edits. DateTimeOriginal is stored as a typed date value rather
    // than parsed text, so the date test can compare ImiDateTime values. The final
    // SetModifiedFlags(1) marks every item, so any flag still set after OK was set by the dialog.
    void SetUp() override
    {
        editingtests::Setup();
        block.SetValueFromText(Tag("/Exif/Image/Artist"), "Jane Doe");
        block.SetValueFromText(Tag("/Exif/Image/Model"), "D70");
        block.SetValueFromText(Tag("/Exif/Gps/Altitude"), "35.5");
        block.SetValueFromText(Tag("/Exif/Gps/LatitudeRef"), "N");
        block.SetValueFromText(Tag("/Iptc/Application/Caption"), "Old caption");
        auto date = CImiAutoRef<CImiVarExifDateTime>::Make(ImiDateTime(2021, 6, 15, 12, 34, 56));
        block.SetValue(Tag("/Exif/Photo/DateTimeOriginal"), date);
        block.SetModifiedFlags(1);
    }

    //! The items of the block whose modified flag is set, as path = text.
    std::vector<std::string> Modified() const
    {
        // Items come out in block order, and tests comparing whole vectors rely on that order. An
        // item with no value, or whose tag has no registry tag node, is shown as "<deleted>".
        std::vector<std::string> out;
        for (const CImiMetadataItem& item : block.Items()) {
            if (!item.IsModified())
                continue;
            std::string text = "<deleted>";
            // GetEditText runs only when both a tag node and a value exist; otherwise text keeps
            // "<deleted>".
            if (const auto* node = ImiCast<CTagsRegNodeTag>(CImiServer::FindNode(item.GetTagId())); node && item.GetValue())
                node->GetEditText(item.GetValue(), text);
            out.push_back(CTagsRegistryServer::GetTagPath(CImiServer::FindNode(item.GetTagId())) + " = " + text);
        }
        return out;
    }

    // setText alone leaves a field unchanged, as okWithoutAChangeWritesNothingAndClearsEveryFlag
    // shows, so the textEdited signal a keystroke would send is emitted by hand.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        emit edit->textEdited(text);
    }

    //! Picks a list entry as the user does.
    static void Pick(QComboBox* list, int index)
    {
        list->setCurrentIndex(index);
        // Without the activated signal, setCurrentIndex is not taken as a user pick, so the field
        // would not be written.
        emit list->activated(index);
    }

    //! Sets the longitude through its coordinate dialog, in decimal degrees.
    static void EnterLongitude(CEditMetadataPropertyDlg& dialog, const QString& degrees)
    {
        // The callback is queued before the click because the click opens the coordinate dialog
        // modally. In that modal it clicks radio button 1032, types the degrees into edit 1039 and
        // accepts.
        editingtests::OnNextModal([degrees](QWidget* modal) {
            Control<QRadioButton>(modal, 1032)->click();
            Type(Control<QLineEdit>(modal, 1039), degrees);
            static_cast<QDialog*>(modal)->accept();
        });
        // Button 1065 opens the longitude's coordinate dialog.
        Control<QToolButton>(&dialog, 1065)->click();
    }

    // Each dialog receives this block's address and writes into it on OK.
    CImiMetadata block;
};

} // namespace

TEST_F(AnEditPropertiesDlg, showsThreeTabsWithTheirTitles)
{
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    EXPECT_EQ(dialog.windowTitle(), "Edit Properties");
    CDialogTabCtrl* tabs = dialog.GetTabCtrl();
    // The tab control's object name depends on the host: "c1006" for a desktop host and "c242" for
    // a FileManager host.
    EXPECT_EQ(tabs->objectName(), "c1006");
    ASSERT_EQ(tabs->GetItemCount(), 3);
    EXPECT_EQ(tabs->GetItemText(0), "EXIF General");
    EXPECT_EQ(tabs->GetItemText(1), "EXIF GPS");
    EXPECT_EQ(tabs->GetItemText(2), "IPTC General");
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_EQ(tabs->GetContainer()->GetCurrentPage(), dialog.GetGeneralPage());

    CEditMetadataPropertyDlg extension(&block, CEditDialogHost::FileManager());
    EXPECT_EQ(extension.GetTabCtrl()->objectName(), "c242");
}

TEST_F(AnEditPropertiesDlg, labelsEveryFieldAsWrittenAndLoadsTheBlock)
{
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    // Each pair holds a control id and the exact text expected both as its accessible name and on
    // the label whose buddy it is.
    const std::pair<int, const char*> labels[] = {
        {1018, "Camera Model"}, {1019, "Camera Manufacturer"}, {1021, "Artist"}, {1022, "Copyright"},
        {1023, "Image Description"}, {1024, "Comment"}, {1025, "Date Time"}, {1026, "Date Time Original"},
        {1027, "Date Time Digitized"}, {1055, "LatitudeRef"}, {1060, "Latitude"}, {1056, "LongitudeRef"},
        {1061, "Longitude"}, {1057, "AltitudeRef"}, {1062, "Altitude"}, {1063, "Time Stamp"},
        {1080, "Object Name"}, {1081, "Headline"}, {1082, "Byline"}, {1083, "Byline Title"}, {1084, "Credit"},
        {1085, "Copyright"}, {1086, "Writer"}, {1087, "Source"}, {1088, "Caption"},
        {1089, "Special Instructions"}};
    for (const auto& [id, text] : labels) {
        QWidget* control = Control<QWidget>(&dialog, id);
        ASSERT_TRUE(control) << id;
        EXPECT_EQ(control->accessibleName(), text) << id;
        bool labelled = false;
        // The last label found whose buddy is the control decides the result. It passes only with
        // the same text, shown as plain text.
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->buddy() == control) {
                labelled = label->text() == text && label->textFormat() == Qt::PlainText;
            }
        EXPECT_TRUE(labelled) << id;
    }
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1021)->text(), "Jane Doe");
    // The stored "N" appears as "North latitude". Entry 0 of the list is empty and stands for no
    // value, which is why the absent LongitudeRef shows index 0.
    EXPECT_EQ(Control<QComboBox>(&dialog, 1055)->currentText(), "North latitude");
    EXPECT_EQ(Control<QComboBox>(&dialog, 1055)->itemText(0), "");
    EXPECT_EQ(Control<QComboBox>(&dialog, 1056)->currentIndex(), 0);
    EXPECT_EQ(Control<QPlainTextEdit>(&dialog, 1088)->toPlainText(), "Old caption");
    // Date Time Original cannot be typed into; it changes only through its date dialog.
    EXPECT_TRUE(Control<QLineEdit>(&dialog, 1026)->isReadOnly());
    // With nothing edited yet, revert buttons 1090 to 1099 are all disabled.
    for (int revert = 1090; revert <= 1099; ++revert)
        EXPECT_FALSE(Control<QToolButton>(&dialog, revert)->isEnabled()) << revert;
}

TEST_F(AnEditPropertiesDlg, okWithoutAChangeWritesNothingAndClearsEveryFlag)
{
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    // Text put in by code, even a different one, is no user edit.
    Control<QLineEdit>(&dialog, 1021)->setText("Jane Doe");
    Control<QLineEdit>(&dialog, 1022)->setText("not typed");
    // A list index set without activated is no user pick either.
    Control<QComboBox>(&dialog, 1056)->setCurrentIndex(1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The fixture set every flag, so an empty result shows that OK cleared them all and wrote
    // nothing.
    EXPECT_TRUE(Modified().empty());
}

TEST_F(AnEditPropertiesDlg, writesExactlyTheFieldsTheUserChanged)
{
    // A loaded longitude lets the test show that changing LongitudeRef also rewrites the
    // longitude.
    block.SetValueFromText(Tag("/Exif/Gps/Longitude"), "2 21 7");
    block.SetModifiedFlags(1);
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    Type(Control<QLineEdit>(&dialog, 1021), "Max Mustermann");
    Type(Control<QLineEdit>(&dialog, 1019), ""); // emptied: deletes the tag
    QComboBox* longitudeRef = Control<QComboBox>(&dialog, 1056);
    longitudeRef->setCurrentIndex(longitudeRef->findText("West longitude"));
    emit longitudeRef->activated(longitudeRef->currentIndex());
    // Revert button 1073 turns on once the pick is seen as a change.
    EXPECT_TRUE(Control<QToolButton>(&dialog, 1073)->isEnabled());
    // On this plain-text field, setPlainText alone is enough for the value to be written, unlike
    // setText on a line edit.
    Control<QPlainTextEdit>(&dialog, 1089)->setPlainText("first line\nsecond line");
    dialog.accept();
    // The expected LongitudeRef entry is built with an explicit length of 27 so that it keeps its
    // trailing NUL: 22 characters of path, 3 of " = ", the "W" and the NUL.
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // The longitude goes with its reference.
    EXPECT_EQ(Modified(), (std::vector<std::string> {"/Exif/Image/Artist = Max Mustermann",
                                                     "/Exif/Gps/Longitude = 2° 21' 7.000000\"",
                                                     "/Exif/Image/Make = <deleted>",
                                                     std::string("/Exif/Gps/LongitudeRef = W\0", 27),
                                                     "/Iptc/Application/SpecialInstructions = first line\nsecond line"}));
}

// Edited over several files, a coordinate reaches each with the reference
// the dialog shows: written alone it would keep each file's own hemisphere.
TEST_F(AnEditPropertiesDlg, writesACoordinateOrAltitudeWithItsReferenceAsShown)
{
    // Loads a western longitude and AltitudeRef 1. The test then enters 73.5 degrees and picks the
    // altitude reference whose item data is 0.
    block.SetValueFromText(Tag("/Exif/Gps/Longitude"), "74 0 21");
    block.SetValueFromText(Tag("/Exif/Gps/LongitudeRef"), "W");
    block.SetValueFromText(Tag("/Exif/Gps/AltitudeRef"), "1");
    block.SetModifiedFlags(1);
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    EnterLongitude(dialog, "73.5");
    // The altitude's reference is written with it, and the other way round.
    QComboBox* altitudeRef = Control<QComboBox>(&dialog, 1057);
    Pick(altitudeRef, altitudeRef->findData(QVariant::fromValue<qlonglong>(0)));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    std::vector<std::string> written;
    // Only the tag paths are compared, sorted, because this test is about which tags were written,
    // not their order or text.
    for (const std::string& line : Modified())
        written.push_back(line.substr(0, line.find(" = ")));
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string> {"/Exif/Gps/Altitude", "/Exif/Gps/AltitudeRef", "/Exif/Gps/Longitude",
                                                  "/Exif/Gps/LongitudeRef"}));
    std::string text;
    // rfind(..., 0) == 0 is a prefix test: LongitudeRef is written and still begins with the W the
    // dialog showed.
    EXPECT_TRUE(block.GetValueText(Tag("/Exif/Gps/LongitudeRef"), text) && text.rfind("W", 0) == 0) << text;
    std::int64_t reference = -1;
    EXPECT_TRUE(block.GetValue(Tag("/Exif/Gps/AltitudeRef"))->GetInt(reference, 0));
    EXPECT_EQ(reference, 0);
    // The altitude keeps its loaded 35.5 but is written along with its changed reference.
    EXPECT_TRUE(block.GetValueText(Tag("/Exif/Gps/Altitude"), text) && text.rfind("35.5", 0) == 0) << text;
}

// Half a coordinate cannot be written: a number without its hemisphere, or a
// hemisphere that would delete every selected file's number.
TEST_F(AnEditPropertiesDlg, okStopsAtTheEmptyHalfOfACoordinate)
{
    // name labels the case in the trace, edit makes the one-sided change, and failing is the
    // control id OK must stop on.
    struct Case {
        const char* name;
        std::function<void(CEditMetadataPropertyDlg&)> edit;
        int failing;
    };
    const Case cases[] = {
        {"a longitude without its reference",
         [](CEditMetadataPropertyDlg& dialog) { EnterLongitude(dialog, "10"); }, 1056},
        {"a latitude's reference without the latitude",
         [](CEditMetadataPropertyDlg& dialog) {
             QComboBox* latitudeRef = Control<QComboBox>(&dialog, 1055);
             // The fixture has no latitude, so picking South stops on the latitude field, 1060.
             Pick(latitudeRef, latitudeRef->findText("South latitude"));
         },
         1060},
        {"an altitude's reference without the altitude",
         [](CEditMetadataPropertyDlg& dialog) {
             // Emptying the altitude and then picking reference 1 stops on the altitude field,
             // 1062.
             Type(Control<QLineEdit>(&dialog, 1062), "");
             QComboBox* altitudeRef = Control<QComboBox>(&dialog, 1057);
             Pick(altitudeRef, altitudeRef->findData(QVariant::fromValue<qlonglong>(1)));
         },
         1062},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy with every flag cleared, so any flag seen afterwards would
        // come from the refused OK.
        CImiMetadata copy(block);
        copy.SetModifiedFlags(0);
        CEditMetadataPropertyDlg dialog(&copy, CEditDialogHost::Desktop(nullptr));
        // The dialog is shown because the test then checks where a refused OK put the focus.
        dialog.show();
        c.edit(dialog);
        dialog.accept();
        // A refused OK leaves the result Rejected, switches to tab 1 (EXIF GPS), records the
        // failing control and gives it focus.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.GetTabCtrl()->GetCurSel(), 1);
        EXPECT_EQ(dialog.GetGpsPage()->GetFailingControl(), c.failing);
        EXPECT_EQ(dialog.focusWidget(), dialog.GetGpsPage()->GetControl(c.failing));
        for (const CImiMetadataItem& item : copy.Items())
            EXPECT_FALSE(item.IsModified());
    }
}

TEST_F(AnEditPropertiesDlg, revertingAFieldLeavesItUnchanged)
{
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    QLineEdit* model = Control<QLineEdit>(&dialog, 1018);
    // Button 1031 reverts the Camera Model field, 1018. Reverting restores the loaded text and
    // disables the button again.
    QToolButton* revert = Control<QToolButton>(&dialog, 1031);
    Type(model, "D80");
    EXPECT_TRUE(revert->isEnabled());
    revert->click();
    EXPECT_EQ(model->text(), "D70");
    EXPECT_FALSE(revert->isEnabled());
    // A field the block lacks reverts to empty.
    QLineEdit* copyright = Control<QLineEdit>(&dialog, 1022);
    Type(copyright, "(c) Someone");
    Control<QToolButton>(&dialog, 1035)->click();
    EXPECT_EQ(copyright->text(), "");
    dialog.accept();
    // Both fields are back at their loaded state, so OK writes nothing.
    EXPECT_TRUE(Modified().empty());
}

TEST_F(AnEditPropertiesDlg, aBadAltitudeStopsOkOnTheGpsTabBeforeAnyPageIsWritten)
{
    // Every one of these texts is refused as an altitude: letters, nan, inf, a negative number, a
    // hex float and a comma decimal.
    for (const char* bad : {"abc", "nan", "inf", "-1", "0x1p3", "1,5"}) {
        CImiMetadata copy(block);
        copy.SetModifiedFlags(0);
        CEditMetadataPropertyDlg dialog(&copy, CEditDialogHost::Desktop(nullptr));
        dialog.show();
        // The artist is changed too, to show that OK checks every page before it writes any. The
        // General tab passes, yet none of it reaches the block.
        Type(Control<QLineEdit>(&dialog, 1021), "Changed Artist");
        Type(Control<QLineEdit>(&dialog, 1062), bad);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << bad;
        EXPECT_TRUE(dialog.isVisible()) << bad;
        EXPECT_EQ(dialog.GetTabCtrl()->GetCurSel(), 1) << bad;
        QLineEdit* altitude = Control<QLineEdit>(&dialog, 1062);
        EXPECT_EQ(dialog.focusWidget(), altitude) << bad;
        // The whole bad text is selected, so typing replaces it.
        EXPECT_EQ(altitude->selectedText(), bad) << bad;
        // The General page passed, but nothing of it reached the block.
        std::string artist;
        copy.GetValueText(Tag("/Exif/Image/Artist"), artist);
        EXPECT_EQ(artist, "Jane Doe") << bad;
        for (const CImiMetadataItem& item : copy.Items())
            EXPECT_FALSE(item.IsModified()) << bad;

        // Reverting the artist and mending the altitude: OK writes only
        // that, with its (empty) reference.
        Control<QToolButton>(&dialog, 1034)->click();
        Type(altitude, "12.25");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << bad;
        copy.GetValueText(Tag("/Exif/Image/Artist"), artist);
        EXPECT_EQ(artist, "Jane Doe") << bad;
        // After the revert, the artist keeps its ASCII value type.
        EXPECT_EQ(copy.GetValue(Tag("/Exif/Image/Artist"))->GetType().GetCode(), ImiTypeAscii);
        int modified = 0;
        for (const CImiMetadataItem& item : copy.Items())
            modified += item.IsModified();
        // Two items: the altitude and the AltitudeRef written with it.
        EXPECT_EQ(modified, 2) << bad;
    }
}

TEST_F(AnEditPropertiesDlg, aDateFromTheDialogIsKeptAsTheDialogGaveIt)
{
    // The default locale is fixed for this test and set back to C at its end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    editingtests::OnNextModal([](QWidget* modal) {
        Control<QDateEdit>(modal, 1032)->setDate(QDate(1905, 3, 4));
        Control<QTimeEdit>(modal, 1033)->setTime(QTime(5, 6, 59));
        static_cast<QDialog*>(modal)->accept();
    });
    // Button 1029 opens the date dialog for Date Time Original (field 1026). Accepting it sets the
    // changed flag to 1 and enables revert button 1039.
    Control<QToolButton>(&dialog, 1029)->click();
    EXPECT_TRUE(Control<QToolButton>(&dialog, 1039)->isEnabled());
    EXPECT_EQ(dialog.GetGeneralPage()->GetFields().GetChanged(1026), 1);
    // A date dialog left with Cancel changes nothing.
    editingtests::OnNextModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    // Button 1028 opens the dialog for Date Time (field 1025); cancelling it leaves the changed
    // flag at 0.
    Control<QToolButton>(&dialog, 1028)->click();
    EXPECT_EQ(dialog.GetGeneralPage()->GetFields().GetChanged(1025), 0);
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const auto* date = ImiCast<CImiVarExifDateTime>(block.GetValue(Tag("/Exif/Photo/DateTimeOriginal")).Get());
    ASSERT_TRUE(date);
    // The stored value matches the date and time from the modal down to the second, and only this
    // one tag was written.
    EXPECT_EQ(date->GetDateTime(), ImiDateTime(1905, 3, 4, 5, 6, 59));
    EXPECT_EQ(Modified().size(), 1u);
    QLocale::setDefault(QLocale::c());
}

TEST_F(AnEditPropertiesDlg, aCoordinateDialogsOkMarksTheFieldEvenForTheSameValue)
{
    block.SetValueFromText(Tag("/Exif/Gps/Latitude"), "48 51 24");
    // A FileManager host is used here; in its coordinate dialog radio button 1031 reads "GPS
    // Coordinates".
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::FileManager());
    editingtests::OnNextModal([](QWidget* modal) {
        EXPECT_EQ(Control<QRadioButton>(modal, 1031)->text(), "GPS Coordinates");
        static_cast<QDialog*>(modal)->accept();
    });
    Control<QToolButton>(&dialog, 1066)->click();
    // Accepting the latitude's dialog without touching it still flags field 1060 as changed and
    // enables revert button 1072.
    EXPECT_EQ(dialog.GetGpsPage()->GetFields().GetChanged(1060), 1);
    EXPECT_TRUE(Control<QToolButton>(&dialog, 1072)->isEnabled());
    // "None" empties the longitude field.
    editingtests::OnNextModal([](QWidget* modal) {
        Control<QRadioButton>(modal, 1029)->click();
        static_cast<QDialog*>(modal)->accept();
    });
    Control<QToolButton>(&dialog, 1065)->click();
    dialog.accept();
    // Each coordinate goes with its reference as the dialog shows it.
    EXPECT_EQ(Modified(), (std::vector<std::string> {"/Exif/Gps/LatitudeRef = N", "/Exif/Gps/Latitude = 48° 51' 24.000000\"",
                                                     "/Exif/Gps/LongitudeRef = <deleted>",
                                                     "/Exif/Gps/Longitude = <deleted>"}));
}

TEST_F(AnEditPropertiesDlg, theTimeStampIsOptional)
{
    block.SetValueFromText(Tag("/Exif/Gps/TimeStamp"), "12:34:56");
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    // Field 1063 loads the stored 12:34:56. Clicking its check box turns the time off, and OK then
    // deletes the tag.
    auto* stamp = Control<COptionalTimeEdit>(&dialog, 1063);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->GetTime(), QTime(12, 34, 56));
    stamp->GetCheckBox()->click(); // cleared: no time
    dialog.accept();
    EXPECT_EQ(Modified(), std::vector<std::string> {"/Exif/Gps/TimeStamp = <deleted>"});
}

TEST_F(AnEditPropertiesDlg, showsTagValuesAsPlainText)
{
    // Markup-like text stays literal in the edit. Every label uses plain text, so no tag value is
    // rendered as rich text.
    block.SetValueFromText(Tag("/Exif/Image/Artist"), "<b>x</b>.jpg");
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1021)->text(), "<b>x</b>.jpg");
    for (QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(AnEditPropertiesDlg, bringsTheHostsWindowForwardWhenActivated)
{
    QWidget mainWindow;
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(&mainWindow));
    EXPECT_FALSE(mainWindow.isVisible());
    // Activating the dialog shows the main window it was given through the desktop host.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&dialog, &activate);
    EXPECT_TRUE(mainWindow.isVisible());
}
