/*
 * Tests the one-tag editors. They check which editor kind ChooseOneTagEditor picks for a tag, and
 * how the text, integer, enum and rational dialogs show a block's value, parse what is typed and
 * write it back. They also check how EditOneTag copies an image's block into a buffer and leaves
 * only the edited tag flagged. Most tests build an EditBuffer, whose items all start flagged
 * modified, open a dialog on its block, drive it by setting the edit or list and calling accept,
 * then read the result back with textOf and modifiedPaths. EditOneTag runs its dialog modally, so
 * each of those tests queues its answer first with OnNextModal or answerRationalEditor.
 */
#include "editing/editmetadataenumtype.h"
#include "editing/editmetadatarationaltype.h"
#include "editing/editmetadatatexttypes.h"
#include "editing/onetageditors.h"
#include "editingtestsupport.h"
#include "support/keyboard.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/values/imivarfactory.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <string>

using namespace ZAVEzi;

namespace {

// Runs before any widget is built or tag is looked up, either directly or through EditBuffer's
// constructor.
void application() { editingtests::Setup(); }

// The tests treat a 0 result as a path the registry does not know, and assert against it before
// using the id.
TagId idOf(const char* path) { return editingtests::Tag(path); }

std::string textOf(const CImiMetadata& block, const char* path)
{
    std::string text = "<none>";
    if (const CImiVarRef value = block.GetValue(idOf(path)))
        value->ToText(text);
    return text;
}

//! The rational editor that opens next gets the text and OK.
void answerRationalEditor(const QString& text)
{
    // The handler must be queued before the call that runs the dialog modally. An ASSERT inside
    // the lambda returns only from the lambda, not from the test.
    editingtests::OnNextModal([text](QWidget* modal) {
        auto* editor = qobject_cast<EditMetadataRationalType*>(modal);
        ASSERT_TRUE(editor);
        editor->GetEdit()->setText(text);
        editor->accept();
    });
}

//! A block as an image's copy leaves it: several tags, every item modified.
struct EditBuffer {
    CImiMetadata block;

    // Six tags are set from text and XPTitle from raw bytes, so the editors meet strings, numbers,
    // enums, rationals and a byte tag.
    EditBuffer()
    {
        application();
        set("/Exif/Image/Make", "Nikon");
        set("/Exif/Photo/ExposureTime", "1/250");
        set("/Exif/Photo/ExposureBias", "-1/3");
        set("/Exif/Photo/ExifVersion", "0230");
        set("/Exif/Photo/ExposureMode", "0");
        set("/Exif/Photo/Flash", "0");
        // "Title" in UCS-2, little-endian, with its closing zero.
        block.SetValue(idOf("/Exif/Image/XPTitle"), CImiVarRef(new CImiVarByte("T\0i\0t\0l\0e\0\0\0", 12)));
        // Every item is flagged, so when a test later finds only one modified path, that shows the
        // editor cleared the others.
        block.SetModifiedFlags(1);
    }
    // The block's own text parse is tried first. If it fails, a value of the tag's type is
    // created, filled from the text and added. An ASSERT here returns only from set.
    void set(const char* path, const char* text)
    {
        const TagId id = idOf(path);
        ASSERT_NE(id, 0u) << path;
        if (!block.SetValueFromText(id, text)) {
            CImiVarRef value = CreateVarForTag(id);
            ASSERT_TRUE(value && value->FromText(text)) << path;
            block.SetValue(id, value);
        }
    }
    // Each modified item's tag id is mapped back to its registry path, in the order Items() yields
    // them, so tests can compare against literal paths.
    std::vector<std::string> modifiedPaths() const
    {
        std::vector<std::string> paths;
        for (const CImiMetadataItem& item : block.Items())
            if (item.IsModified())
                paths.push_back(CTagsRegistryServer::GetTagPath(CImiServer::FindNode(item.GetTagId())));
        return paths;
    }
};

} // namespace

// The table pins the kind for rationals, enums, strings and byte or integer tags, and None for a
// date, a group node and the file's own values.
TEST(TheOneTagEditorChoice, followsTheTagsNodeAndType)
{
    application();
    const std::pair<const char*, OneTagEditorKind> cases[] = {
        {"/Exif/Photo/ExposureTime", OneTagEditorKind::Rational},
        {"/Exif/Photo/ExposureBias", OneTagEditorKind::Rational},
        {"/Exif/Photo/Flash", OneTagEditorKind::Enum},
        {"/Exif/Photo/ExposureMode", OneTagEditorKind::Enum},
        {"/Exif/Image/Make", OneTagEditorKind::String},
        {"/Exif/Photo/ExifVersion", OneTagEditorKind::String},
        {"/Exif/Image/XPTitle", OneTagEditorKind::Integer},
        {"/Exif/Image/ImageWidth", OneTagEditorKind::Integer},
        {"/Iptc/Application/DateCreated", OneTagEditorKind::None},
        {"/Exif/Photo", OneTagEditorKind::None},
        // Not written into files: a file's own values.
        {"/File/Main/FileName", OneTagEditorKind::None},
        {"/File/Main/FileSize", OneTagEditorKind::None},
    };
    for (const auto& [path, kind] : cases) {
        const TagId id = idOf(path);
        ASSERT_NE(id, 0u) << path;
        EXPECT_EQ(ChooseOneTagEditor(id), kind) << path;
    }
    // Tag id 0 maps to None.
    EXPECT_EQ(ChooseOneTagEditor(0), OneTagEditorKind::None);
    EditBuffer buffer;
    // For a tag whose kind is None, CreateOneTagEditor returns nothing. For ExposureTime it
    // returns a rational dialog.
    EXPECT_FALSE(CreateOneTagEditor(idOf("/Iptc/Application/DateCreated"), &buffer.block));
    EXPECT_TRUE(dynamic_cast<EditMetadataRationalType*>(
        CreateOneTagEditor(idOf("/Exif/Photo/ExposureTime"), &buffer.block).get()));
}

TEST(AOneTagEditor, clearsTheChangedFlagsSoOnlyItsTagIsWritten)
{
    EditBuffer buffer;
    // Building the dialog already clears the flags that EditBuffer set, before anything is typed.
    EditMetadataStringType dialog(idOf("/Exif/Image/Make"), &buffer.block);
    EXPECT_TRUE(buffer.modifiedPaths().empty());
    dialog.GetEdit()->setText("Canon");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // After OK, only the edited tag is flagged again, holding the new text.
    EXPECT_EQ(buffer.modifiedPaths(), std::vector<std::string>{"/Exif/Image/Make"});
    EXPECT_EQ(textOf(buffer.block, "/Exif/Image/Make"), "Canon");
}

TEST(AOneTagEditor, titlesItselfWithTheTagAndShowsItsDescription)
{
    EditBuffer buffer;
    EditMetadataRationalType dialog(idOf("/Exif/Photo/ExposureTime"), &buffer.block);
    // The title names the tag inside angle brackets and gives its data type in capitals.
    EXPECT_EQ(dialog.windowTitle(), "Edit <ExposureTime> tag. The tag has a data type of RATIONAL.");
    const auto* description = dialog.findChild<QPlainTextEdit*>("c1096");
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->isReadOnly());
    EXPECT_FALSE(description->toPlainText().isEmpty());
    const auto* label = dialog.findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Input the Value of the Tag");
    // The label is tied to the edit as its buddy, and the edit carries an accessible name.
    EXPECT_EQ(label->buddy(), dialog.GetEdit());
    EXPECT_FALSE(dialog.GetEdit()->accessibleName().isEmpty());

    // The enum and integer dialogs are looked up by their own object names for their description
    // and value controls.
    EditMetadataEnumType list(idOf("/Exif/Photo/Flash"), &buffer.block);
    EXPECT_EQ(list.windowTitle(), "Edit <Flash> tag. The tag has a data type of ENUM.");
    EXPECT_TRUE(list.findChild<QPlainTextEdit*>("c1094"));
    EXPECT_TRUE(list.findChild<QComboBox*>("c1091"));
    EditMetadataIntegerType integer(idOf("/Exif/Image/XPTitle"), &buffer.block);
    EXPECT_EQ(integer.windowTitle(), "Edit <XPTitle> tag. The tag has a data type of INTEGER.");
    EXPECT_TRUE(integer.findChild<QPlainTextEdit*>("c1095"));
    EXPECT_TRUE(integer.findChild<QLineEdit*>("c1087"));
}

TEST(TheTextEditors, leaveValuesUnchangedAfterOkWithoutAnEdit)
{
    const char* paths[] = {"/Exif/Photo/ExifVersion", "/Exif/Image/XPTitle", "/Exif/Image/Make"};
    for (const char* path : paths) {
        // Each path gets a fresh buffer, so flags left by one case never reach the next.
        EditBuffer buffer;
        const std::string before = textOf(buffer.block, path);
        auto dialog = CreateOneTagEditor(idOf(path), &buffer.block);
        ASSERT_TRUE(dialog) << path;
        dialog->accept();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << path;
        EXPECT_EQ(textOf(buffer.block, path), before) << path;
        // Flagged, so that OK alone copies the value to the other files.
        EXPECT_EQ(buffer.modifiedPaths(), std::vector<std::string>{path});
    }
}

TEST(TheTextEditors, openOnTheWholeEditText)
{
    EditBuffer buffer;
    EditMetadataStringType version(idOf("/Exif/Photo/ExifVersion"), &buffer.block);
    // ExifVersion opens on its text "0230", not on its bytes.
    EXPECT_EQ(version.GetEdit()->text(), "0230");
    // More than 16 bytes: the display text would be cut with " ...".
    EditMetadataIntegerType title(idOf("/Exif/Image/XPTitle"), &buffer.block);
    EXPECT_FALSE(title.GetEdit()->text().contains("..."));
    // The 12 bytes of XPTitle appear as 12 space-separated items, with none dropped.
    EXPECT_EQ(title.GetEdit()->text().split(' ', Qt::SkipEmptyParts).size(), 12);
}

TEST(TheTextEditors, writeThroughTheTagsParseAndRefuseWhatItCannotTake)
{
    struct Case {
        const char* path;
        const char* text;
        bool accepted;
        const char* stored;
    };
    const Case cases[] = {
        {"/Exif/Photo/ExifVersion", "0231", true, "30 32 33 31"},
        {"/Exif/Photo/ExifVersion", "023", false, "30 32 33 30"},
        {"/Exif/Photo/ExposureMode", "1", true, "1"},
        {"/Exif/Image/ImageWidth", "70000", true, "70000"},
        {"/Exif/Image/ImageWidth", "4294967296", false, "<none>"},
        {"/Exif/Photo/ExposureMode", "70000", false, "0"},
        {"/Exif/Photo/ExposureMode", "", false, "0"},
    };
    for (const Case& c : cases) {
        EditBuffer buffer;
        const TagId id = idOf(c.path);
        EditMetadataIntegerType integer(id, &buffer.block);
        EditMetadataStringType text(id, &buffer.block);
        // ChooseOneTagEditor picks which of the two dialogs, both built on the same block, takes
        // the text. String tags go to the text dialog and the rest go to the integer dialog.
        CEditMetadataTextTypeBase& dialog = ChooseOneTagEditor(id) == OneTagEditorKind::String
                                                ? static_cast<CEditMetadataTextTypeBase&>(text)
                                                : integer;
        // The dialog is shown so that isVisible tells whether accept closed it. A refused text
        // leaves it open.
        dialog.show();
        dialog.GetEdit()->setText(c.text);
        dialog.accept();
        // The same 70000 is taken for ImageWidth but refused for ExposureMode, so the range
        // follows the tag. The empty text and a three-character ExifVersion are refused too, with
        // the stored value and flags left alone.
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.path << " " << c.text;
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.path << " " << c.text;
        EXPECT_EQ(textOf(buffer.block, c.path), c.stored) << c.path << " " << c.text;
        if (!c.accepted) {
            EXPECT_TRUE(buffer.modifiedPaths().empty()) << c.path;
        }
    }
}

TEST(TheIntegerEditor, takesOnlyTheCharactersOfItsType)
{
    EditBuffer buffer;
    EditMetadataIntegerType ushortBox(idOf("/Exif/Photo/ExposureMode"), &buffer.block);
    // validate needs a cursor position. It is shared by the three checks.
    int pos = 0;
    QString minus = "-1";
    // The ExposureMode box refuses a minus sign, but accepts several numbers separated by commas
    // or spaces.
    EXPECT_EQ(ushortBox.GetEdit()->validator()->validate(minus, pos), QValidator::Invalid);
    QString list = "1, 2 3";
    EXPECT_EQ(ushortBox.GetEdit()->validator()->validate(list, pos), QValidator::Acceptable);
    EditMetadataIntegerType bytes(idOf("/Exif/Image/XPTitle"), &buffer.block);
    QString hex = "4f 00";
    // The byte tag accepts hexadecimal pairs.
    EXPECT_EQ(bytes.GetEdit()->validator()->validate(hex, pos), QValidator::Acceptable);
}

TEST(TheEnumEditor, opensOnTheEntryOfTheValueItself)
{
    struct Case {
        const char* path;
        const char* value;
        const char* label;
    };
    // "Auto bracket" and "No flash function" begin like the right labels;
    // of two labels of one value, the one the tag shows is chosen.
    const Case cases[] = {
        {"/Exif/Photo/ExposureMode", "0", "Auto"},
        {"/Exif/Photo/ExposureMode", "2", "Auto bracket"},
        {"/Exif/Photo/Flash", "0", "No flash"},
        {"/Exif/Photo/Flash", "32", "No, no flash function"},
        {"/Exif/Photo/Flash", "2", ""},
    };
    for (const Case& c : cases) {
        EditBuffer buffer;
        // The value is set before the dialog is built, because the dialog picks its entry when it
        // is constructed.
        buffer.set(c.path, c.value);
        EditMetadataEnumType dialog(idOf(c.path), &buffer.block);
        // Flash value "2" has no entry, so the list opens with empty text.
        EXPECT_EQ(dialog.GetList()->currentText(), c.label) << c.path << " " << c.value;
        // Opening an enum dialog writes nothing and clears the flags EditBuffer set.
        EXPECT_TRUE(buffer.modifiedPaths().empty());
    }
}

TEST(TheEnumEditor, writesANewSelectionAndNothingForTheSameOne)
{
    EditBuffer buffer;
    EditMetadataEnumType dialog(idOf("/Exif/Photo/ExposureMode"), &buffer.block);
    QComboBox* list = dialog.GetList();
    ASSERT_EQ(list->itemText(0), "Auto");
    list->setCurrentIndex(1);
    // Going to 1 and back to 0 writes each new selection, ending at "0".
    list->setCurrentIndex(0);
    EXPECT_EQ(textOf(buffer.block, "/Exif/Photo/ExposureMode"), "0");
    // The flags are cleared here so that the check below sees only what the next selections flag.
    buffer.block.SetModifiedFlags(0);
    list->setCurrentIndex(1);
    // Setting the index the list already has does not emit a change in QComboBox. The tag is still
    // flagged once, from the first move to 1.
    list->setCurrentIndex(1);
    EXPECT_EQ(textOf(buffer.block, "/Exif/Photo/ExposureMode"), "1");
    EXPECT_EQ(buffer.modifiedPaths(), std::vector<std::string>{"/Exif/Photo/ExposureMode"});
}

TEST(TheRationalEditor, roundTripsASignedRational)
{
    EditBuffer buffer;
    EditMetadataRationalType dialog(idOf("/Exif/Photo/ExposureBias"), &buffer.block);
    // -1/3 is shown as a decimal with fifteen significant digits.
    EXPECT_EQ(dialog.GetEdit()->text(), "-0.333333333333333");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Accepting the untouched decimal stores "-1/3" again, not a fraction of the rounded decimal.
    EXPECT_EQ(textOf(buffer.block, "/Exif/Photo/ExposureBias"), "-1/3");
    EXPECT_EQ(buffer.modifiedPaths(), std::vector<std::string>{"/Exif/Photo/ExposureBias"});
}

TEST(TheRationalEditor, storesNumbersAsReducedFractions)
{
    struct Case {
        const char* path;
        const char* text;
        const char* stored;
    };
    // Spaces around the text are ignored: " 0.004 " gives 1/250. A whole number keeps the
    // denominator 1: "-2" gives "-2/1". Typed 99999999.9 is accepted yet stored as 100000000/1,
    // while a typed 100000000 is refused in the next test.
    const Case cases[] = {
        {"/Exif/Photo/ExposureTime", "0.5", "1/2"},
        {"/Exif/Photo/ExposureTime", " 0.004 ", "1/250"},
        {"/Exif/Photo/ExposureBias", "-0.5", "-1/2"},
        {"/Exif/Photo/ExposureBias", "-2", "-2/1"},
        {"/Exif/Photo/ExposureTime", "99999999.9", "100000000/1"},
    };
    for (const Case& c : cases) {
        EditBuffer buffer;
        EditMetadataRationalType dialog(idOf(c.path), &buffer.block);
        dialog.GetEdit()->setText(c.text);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.text;
        EXPECT_EQ(textOf(buffer.block, c.path), c.stored) << c.text;
    }
}

TEST(TheRationalEditor, refusesTextsThatAreNoNumberOfItsRange)
{
    struct Case {
        const char* path;
        const char* text;
        bool rangeMessage;
    };
    // A negative exposure time, fraction text, letters, an exponent and a doubled sign are refused
    // without a range box. Values past the limit in either direction show one.
    const Case cases[] = {
        {"/Exif/Photo/ExposureTime", "-0.5", false}, {"/Exif/Photo/ExposureTime", "1/2", false},
        {"/Exif/Photo/ExposureTime", "abc", false},  {"/Exif/Photo/ExposureTime", "1e3", false},
        {"/Exif/Photo/ExposureTime", "100000000", true}, {"/Exif/Photo/ExposureBias", "-100000000", true},
        {"/Exif/Photo/ExposureBias", "--1", false},
    };
    for (const Case& c : cases) {
        EditBuffer buffer;
        const std::string before = textOf(buffer.block, c.path);
        EditMetadataRationalType dialog(idOf(c.path), &buffer.block);
        dialog.show();
        dialog.GetEdit()->setText(c.text);
        QString message;
        // The timer is queued before accept. If accept opens a message box, the box's own event
        // loop runs the timer, which reads the box's text and closes it.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                box->accept();
            }
        });
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << c.text;
        EXPECT_EQ(textOf(buffer.block, c.path), before) << c.text;
        // When no box opened, the timer has not fired yet. processEvents runs it, finds no modal
        // widget, and leaves message empty.
        if (!c.rangeMessage)
            QApplication::processEvents();
        EXPECT_EQ(message.startsWith("Value:"), c.rangeMessage) << c.text << " " << message.toStdString();
    }
    // The message prints each number with six decimals and ends with a newline.
    EXPECT_EQ(EditMetadataRationalType::RangeMessage(100000000, 0, 99999999.9),
              "Value:100000000.000000 should be greater than 0.000000 and less than 99999999.900000\n");
}

TEST(TheRationalEditor, closesAtOnceOnAnInfiniteValueAndStartsAtZeroWithout)
{
    EditBuffer buffer;
    buffer.set("/Exif/Photo/ExposureTime", "<infinite>");
    EditMetadataRationalType infinite(idOf("/Exif/Photo/ExposureTime"), &buffer.block);
    // On an infinite value, DoModal returns Rejected without waiting for input.
    EXPECT_EQ(infinite.DoModal(), QDialog::Rejected);

    CImiMetadata empty;
    // A tag the block lacks opens on "0", and accepting 2.8 stores 14/5.
    EditMetadataRationalType none(idOf("/Exif/Photo/FNumber"), &empty);
    EXPECT_EQ(none.GetEdit()->text(), "0");
    none.GetEdit()->setText("2.8");
    none.accept();
    EXPECT_EQ(textOf(empty, "/Exif/Photo/FNumber"), "14/5");
}

TEST(EditingOneTag, copiesTheImagesBlockAndLeavesOnlyTheEditedTagModified)
{
    EditBuffer image;
    CImiMetadata buffer;
    buffer.AddItem(idOf("/Exif/Image/Model"), new CImiVarByte(1, 0));
    // For a tag with no editor, EditOneTag returns false and leaves the buffer's single item in
    // place.
    EXPECT_FALSE(EditOneTag(idOf("/Iptc/Application/DateCreated"), &image.block, buffer));
    EXPECT_EQ(buffer.CountItems(), 1);

    answerRationalEditor("0.5");
    ASSERT_TRUE(EditOneTag(idOf("/Exif/Photo/ExposureTime"), &image.block, buffer));
    // On success, the buffer holds a copy of the whole image block, and the edited value lands in
    // the copy only.
    EXPECT_EQ(buffer.CountItems(), image.block.CountItems());
    EXPECT_EQ(textOf(buffer, "/Exif/Photo/ExposureTime"), "1/2");
    EXPECT_EQ(textOf(image.block, "/Exif/Photo/ExposureTime"), "1/250");
    // Every copied item is unflagged except the edited tag.
    for (const CImiMetadataItem& item : buffer.Items())
        EXPECT_EQ(item.IsModified(), item.GetTagId() == idOf("/Exif/Photo/ExposureTime"));
}

// Written into several files, an altitude goes with the reference shown (one
// file's "below sea level" must not turn another's height into a depth); a
// reference goes with the image's number only when it has one.
TEST(EditingOneTag, writesAGpsNumberWithItsReferenceAsTheImageHoldsThem)
{
    // The image has an altitude with reference "1" and a latitude reference with no latitude.
    EditBuffer image;
    image.set("/Exif/Gps/Altitude", "35.5");
    image.set("/Exif/Gps/AltitudeRef", "1");
    image.set("/Exif/Gps/LatitudeRef", "S");
    ASSERT_NE(textOf(image.block, "/Exif/Gps/AltitudeRef"), "<none>");
    CImiMetadata buffer;
    answerRationalEditor("12");
    ASSERT_TRUE(EditOneTag(idOf("/Exif/Gps/Altitude"), &image.block, buffer));
    std::vector<std::string> modified;
    for (const CImiMetadataItem& item : buffer.Items())
        if (item.IsModified())
            modified.push_back(CTagsRegistryServer::GetTagPath(CImiServer::FindNode(item.GetTagId())));
    // Editing the altitude flags its reference too, carrying the image's reference value.
    EXPECT_EQ(modified, (std::vector<std::string>{"/Exif/Gps/Altitude", "/Exif/Gps/AltitudeRef"}));
    EXPECT_EQ(textOf(buffer, "/Exif/Gps/AltitudeRef"), textOf(image.block, "/Exif/Gps/AltitudeRef"));

    // The image has no latitude: its reference goes alone.
    editingtests::OnNextModal([](QWidget* modal) {
        auto* editor = qobject_cast<EditMetadataEnumType*>(modal);
        ASSERT_TRUE(editor);
        // The entry is chosen by its label text rather than by index.
        editor->GetList()->setCurrentIndex(editor->GetList()->findText("North latitude"));
        editor->accept();
    });
    ASSERT_TRUE(EditOneTag(idOf("/Exif/Gps/LatitudeRef"), &image.block, buffer));
    for (const CImiMetadataItem& item : buffer.Items())
        EXPECT_EQ(item.IsModified(), item.GetTagId() == idOf("/Exif/Gps/LatitudeRef"));
}

TEST(AOneTagEditor, opensWithTheFocusInTheValueAndTabsOnToTheDescriptionAndButtons)
{
    struct Case {
        const char* path;
        int valueId;
        int descriptionId;
    };
    const Case cases[] = {
        {"/Exif/Photo/Flash", 1091, 1094},
        {"/Exif/Image/Make", 1087, 1097},
        {"/Exif/Image/XPTitle", 1087, 1095},
        {"/Exif/Photo/ExposureTime", 1092, 1096},
    };
    // Each case gives the control ids of the value and description widgets, looked up through
    // editingtests::Control.
    for (const Case& c : cases) {
        EditBuffer buffer;
        auto dialog = CreateOneTagEditor(idOf(c.path), &buffer.block);
        ASSERT_TRUE(dialog) << c.path;
        // The dialog must be shown and active before focus and key presses mean anything.
        ASSERT_TRUE(testsupport::ShowActive(*dialog)) << c.path;
        QWidget* value = editingtests::Control<QWidget>(dialog.get(), c.valueId);
        QWidget* description = editingtests::Control<QWidget>(dialog.get(), c.descriptionId);
        ASSERT_TRUE(value && description) << c.path;
        EXPECT_EQ(QApplication::focusWidget(), value) << c.path;

        testsupport::PressKey(*dialog, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), description) << c.path;
        testsupport::PressKey(*dialog, Qt::Key_Tab);
        // Then the buttons, in the order the desktop lays them out.
        const QWidget* button = QApplication::focusWidget();
        EXPECT_TRUE(button == editingtests::Control<QPushButton>(dialog.get(), 1)
            || button == editingtests::Control<QPushButton>(dialog.get(), 2))
            << c.path;
        // Two Shift+Tab presses from the button go back through the description to the value.
        testsupport::PressKey(*dialog, Qt::Key_Backtab, Qt::ShiftModifier);
        testsupport::PressKey(*dialog, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), value) << c.path;

        // A window frame's bold title shows whole.
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        // The dialog must be wider than its title set in the application's bold font.
        EXPECT_GT(dialog->width(), QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle())) << c.path;
        dialog->close();
    }
}

TEST(EditingOneTag, takesWhatTheUserTypesAtOnceAndEnter)
{
    EditBuffer image;
    CImiMetadata buffer;
    editingtests::OnNextModal([](QWidget* modal) {
        // The handler types only once the modal takes keyboard input.
        if (!testsupport::AwaitKeyboard(*modal))
            return;
        // The value shown is replaced by what is typed.
        testsupport::TypeText(*modal, "Canon");
        // Return accepts with the typed text, and "Canon" replaces the shown value rather than
        // being appended to it.
        testsupport::PressKey(*modal, Qt::Key_Return);
    });
    ASSERT_TRUE(EditOneTag(idOf("/Exif/Image/Make"), &image.block, buffer));
    EXPECT_EQ(textOf(buffer, "/Exif/Image/Make"), "Canon");
    for (const CImiMetadataItem& item : buffer.Items())
        EXPECT_EQ(item.IsModified(), item.GetTagId() == idOf("/Exif/Image/Make"));
}
