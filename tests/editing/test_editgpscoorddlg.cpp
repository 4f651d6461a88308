/*
 * Tests the GPS coordinate dialog, which shows one value in three forms, degrees/minutes/seconds,
 * degrees with decimal minutes and decimal degrees, beside a no-value choice, and keeps all three
 * in step as the user types. SetValue reports whether the value fits the dialog's limit and picks
 * the form; accept checks the chosen form's text against its range, and GetValue returns the
 * coordinate. Range messages go through a virtual that the tests override, so they are recorded
 * instead of shown. Latitude and longitude have different limits, and the host sets some captions.
 */
#include "editing/editdialoghost.h"
#include "editing/editgpscoorddlg.h"
#include "editingtestsupport.h"
#include "support/keyboard.h"
#include "metadata/values/imivargpscoord.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstring>

using namespace ZAVEzi;
using editingtests::Control;

namespace {

// Records range messages instead of showing a message box.
class RecordingGpsDlg : public CEditGpsCoordDlg {
public:
    // Defaults to the longitude limit and a desktop host with no parent.
    RecordingGpsDlg(Limit limit = Longitude)
        : CEditGpsCoordDlg(CEditDialogHost::Desktop(nullptr), limit)
    {
    }
    QStringList messages;

    QString Text(int id) const { return Control<QLineEdit>(this, id)->text(); }
    void Type(int id, const QString& text)
    {
        QLineEdit* edit = Control<QLineEdit>(this, id);
        edit->setText(text);
        // setText alone does not emit textEdited, so the signal is raised by hand to run the
        // dialog's typing handler.
        emit edit->textEdited(text);
    }
    // The form radio buttons are numbered from 1029, so form n is button 1029 plus n.
    void Choose(int form) { Control<QRadioButton>(this, 1029 + form)->click(); }

protected:
    // Collects each range message in order instead of showing it.
    void ShowRangeMessage(const QString& text) override { messages << text; }
};

// Packs each rational as numerator then denominator in 32-bit words and reads them through ReadRaw
// as one value of that many elements.
CImiVarRef Coord(std::initializer_list<CImiURational> elements)
{
    auto value = CImiAutoRef<CImiVarExifGpsCoord>::Make();
    std::vector<std::uint32_t> raw;
    for (const CImiURational& r : elements) {
        raw.push_back(r.numerator);
        raw.push_back(r.denominator);
    }
    // Four bytes per 32-bit word give the raw length.
    value->ReadRaw(raw.data(), raw.size() * 4, static_cast<long>(elements.size()), ImiByteOrder(1));
    return value;
}

std::string TextOf(const CImiVarRef& value)
{
    std::string text = "<none>";
    if (value)
        value->ToText(text);
    return text;
}

class AGpsCoordDlg : public ::testing::Test {
protected:
    void SetUp() override { editingtests::Setup(); }
};

// One case: the rational elements, whether SetValue accepts them, the form it picks, and the
// expected text of the DMS, DM and decimal-degree boxes.
struct FormCase {
    std::vector<CImiURational> value;
    bool accepted;
    int form;
    const char* dms[3];
    const char* dm[2];
    const char* degrees;
};

} // namespace

TEST_F(AGpsCoordDlg, showsAValueInAllThreeFormsFromItsExactTotal)
{
    // Every form comes from the exact total: 48° 51' 24" is 48 + 51/60 + 24/3600 = 48.856666…, and
    // 51' 24" is 51.4 minutes. In these cases a non-zero seconds element picks form 1 and a zero
    // one picks form 2.
    const FormCase cases[] = {
        {{{48, 1}, {51, 1}, {24, 1}}, true, 1, {"48", "51", "24"}, {"48", "51.4"}, "48.8566666666667"},
        // Fractional degrees carry down into the minutes (not 48 0').
        {{{4885, 100}, {0, 1}, {0, 1}}, true, 2, {"48", "51", "0"}, {"48", "51"}, "48.85"},
        {{{48, 1}, {5140, 100}, {0, 1}}, true, 2, {"48", "51", "24"}, {"48", "51.4"}, "48.8566666666667"},
        {{{2, 1}, {17, 1}, {4020, 100}}, true, 1, {"2", "17", "40.2"}, {"2", "17.67"}, "2.2945"},
        // A 0/0 element counts 0, as the value's own degrees do.
        {{{10, 1}, {30, 1}, {0, 0}}, true, 2, {"10", "30", "0"}, {"10", "30"}, "10.5"},
    };
    for (const FormCase& c : cases) {
        RecordingGpsDlg dialog;
        EXPECT_EQ(dialog.SetValue(Coord({c.value[0], c.value[1], c.value[2]})), c.accepted);
        EXPECT_EQ(dialog.GetForm(), c.form);
        EXPECT_EQ(dialog.Text(1034), c.dms[0]);
        EXPECT_EQ(dialog.Text(1035), c.dms[1]);
        EXPECT_EQ(dialog.Text(1036), c.dms[2]);
        EXPECT_EQ(dialog.Text(1037), c.dm[0]);
        EXPECT_EQ(dialog.Text(1038), c.dm[1]);
        // Only the leading characters are compared, since the box may show more digits than the
        // case lists.
        EXPECT_EQ(dialog.Text(1039).left(static_cast<int>(std::strlen(c.degrees))), c.degrees);
    }
}

TEST_F(AGpsCoordDlg, fractionalDegreesReopenWhereTheyWere)
{
    RecordingGpsDlg dialog;
    // 48.85 degrees given as one element comes back as 48.85 after accept, within 1e-9.
    dialog.SetValue(Coord({{4885, 100}, {0, 1}, {0, 1}}));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    double degrees = 0;
    ASSERT_TRUE(static_cast<CImiVarExifGpsCoord*>(dialog.GetValue().Get())->ToDegrees(degrees));
    EXPECT_NEAR(degrees, 48.85, 1e-9);
}

TEST_F(AGpsCoordDlg, incompleteOrUndefinedValuesOpenAsNone)
{
    // Fewer than three elements, a non-zero numerator over zero, or no value at all make SetValue
    // fail, check the no-value choice and give a null value on accept.
    const std::vector<CImiVarRef> values = {
        Coord({{48, 1}, {51, 1}}), // two elements
        Coord({{48, 0}, {51, 1}, {24, 1}}), // x/0
        Coord({{48, 1}, {51, 1}, {24, 0}}),
        CImiVarRef(),
    };
    for (const CImiVarRef& value : values) {
        RecordingGpsDlg dialog;
        EXPECT_FALSE(dialog.SetValue(value));
        EXPECT_EQ(dialog.GetForm(), CEditGpsCoordDlg::NoForm);
        EXPECT_TRUE(Control<QRadioButton>(&dialog, 1029)->isChecked());
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.GetValue());
    }
}

TEST_F(AGpsCoordDlg, typingKeepsTheOtherFormsInStepWithoutRounding)
{
    RecordingGpsDlg dialog;
    dialog.Choose(CEditGpsCoordDlg::DegreesForm);
    // Typing decimal degrees recomputes the other boxes from the double: 0.8566666666667 × 60
    // shows 51.4000000000019 minutes, with the tail kept rather than rounded away.
    dialog.Type(1039, "48.8566666666667");
    EXPECT_EQ(dialog.Text(1039), "48.8566666666667");
    EXPECT_EQ(dialog.Text(1037), "48");
    EXPECT_EQ(dialog.Text(1038), "51.4000000000019");
    EXPECT_EQ(dialog.Text(1034), "48");
    EXPECT_EQ(dialog.Text(1035), "51");
    EXPECT_EQ(dialog.Text(1036), "24.0000000001112");
    EXPECT_TRUE(dialog.messages.isEmpty());
}

TEST_F(AGpsCoordDlg, outOfRangeTextShowsTheMessageAndBadTextBeeps)
{
    RecordingGpsDlg dialog;
    dialog.Choose(CEditGpsCoordDlg::DmsForm);
    // 200 is past the longitude range of 180, so a message is recorded at once; integer text is
    // printed as typed, while 61.5 seconds is printed with six decimals against 0 and 60.
    dialog.Type(1034, "200");
    EXPECT_EQ(dialog.messages, QStringList {"Value:200 should be greater than 0 and less than 180\n"});
    dialog.Type(1036, "61.5");
    EXPECT_EQ(dialog.messages.last(), "Value:61.500000 should be greater than 0.000000 and less than 60.000000\n");
    const int shown = dialog.messages.size();
    // Empty, nan, inf, hexadecimal float, negative and comma-decimal minutes are all refused at
    // accept.
    for (const char* bad : {"", "nan", "inf", "0x1p3", "-1", "1,5"}) {
        dialog.Type(1035, bad);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << bad;
    }
    EXPECT_EQ(dialog.messages.size(), shown + 6); // the 200 is still there at each OK
}

TEST_F(AGpsCoordDlg, latitudeStopsAtNinetyDegrees)
{
    RecordingGpsDlg latitude(CEditGpsCoordDlg::Latitude);
    // 91 degrees is past latitude's 90, so SetValue returns false and accept is refused with the
    // message.
    EXPECT_FALSE(latitude.SetValue(Coord({{91, 1}, {0, 1}, {0, 1}})));
    latitude.accept();
    EXPECT_EQ(latitude.result(), QDialog::Rejected);
    EXPECT_EQ(latitude.messages.last(), "Value:91 should be greater than 0 and less than 90\n");

    RecordingGpsDlg total(CEditGpsCoordDlg::Latitude);
    total.Choose(CEditGpsCoordDlg::DmsForm);
    // 90 degrees and 30 minutes total 90.5, so the limit is checked on the total and not on each
    // box.
    total.Type(1034, "90");
    total.Type(1035, "30");
    total.accept();
    EXPECT_EQ(total.result(), QDialog::Rejected);
    EXPECT_EQ(total.messages.last(), "Value:90.500000 should be greater than 0.000000 and less than 90.000000\n");

    RecordingGpsDlg longitude(CEditGpsCoordDlg::Longitude);
    // Longitude accepts 91, and the value comes back in degrees and decimal minutes.
    EXPECT_TRUE(longitude.SetValue(Coord({{91, 1}, {0, 1}, {0, 1}})));
    longitude.accept();
    EXPECT_EQ(longitude.result(), QDialog::Accepted);
    EXPECT_EQ(TextOf(longitude.GetValue()), "91° 0.000000'");
}

TEST_F(AGpsCoordDlg, okGivesTheValueOfTheChosenForm)
{
    RecordingGpsDlg dialog;
    dialog.SetValue(Coord({{48, 1}, {51, 1}, {24, 1}}));
    dialog.accept();
    // The DMS form gives three elements, so seconds show; the DM form gives decimal minutes.
    EXPECT_EQ(TextOf(dialog.GetValue()), "48° 51' 24.000000\"");

    RecordingGpsDlg decimal;
    decimal.Choose(CEditGpsCoordDlg::DmForm);
    decimal.Type(1037, "12");
    decimal.Type(1038, "30.5");
    decimal.accept();
    EXPECT_EQ(TextOf(decimal.GetValue()), "12° 30.500000'");
}

TEST_F(AGpsCoordDlg, opensWithTheFocusOnTheChosenForm)
{
    // The chosen form's radio button gets the focus and shows its focus frame at once.
    const struct {
        const char* what;
        CImiVarRef value;
        int button;
    } cases[] = {
        {"seconds", Coord({{48, 1}, {51, 1}, {24, 1}}), 1030},
        {"decimal minutes", Coord({{12, 1}, {305, 10}, {0, 1}}), 1031},
        {"no value", CImiVarRef(), 1029},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingGpsDlg dialog;
        dialog.SetValue(c.value);
        ASSERT_TRUE(testsupport::ShowActive(dialog));
        QRadioButton* chosen = Control<QRadioButton>(&dialog, c.button);
        EXPECT_TRUE(chosen->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), chosen)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        // Its focus frame shows before any key is pressed.
        EXPECT_TRUE(dialog.testAttribute(Qt::WA_KeyboardFocusChange));
        // The arrow keys then move from the chosen form, as in any group.
        if (c.button == 1030) {
            // Down from DMS moves to the next choice, the minutes form.
            testsupport::PressKey(dialog, Qt::Key_Down);
            EXPECT_EQ(dialog.GetForm(), CEditGpsCoordDlg::DmForm);
        }
        dialog.close();
    }
}

TEST_F(AGpsCoordDlg, titlesTheMinutesFormAsTheHostSays)
{
    // The two hosts differ in the caption of the minutes form, Gps against GPS.
    CEditGpsCoordDlg desktop(CEditDialogHost::Desktop(nullptr), CEditGpsCoordDlg::Latitude);
    CEditGpsCoordDlg extension(CEditDialogHost::FileManager(), CEditGpsCoordDlg::Latitude);
    EXPECT_EQ(desktop.windowTitle(), "Edit Coordinates");
    EXPECT_EQ(Control<QRadioButton>(&desktop, 1031)->text(), "Gps Coordinates");
    EXPECT_EQ(Control<QRadioButton>(&extension, 1031)->text(), "GPS Coordinates");
    EXPECT_EQ(Control<QRadioButton>(&desktop, 1030)->text(), "Degrees/Minutes/Seconds");
    EXPECT_EQ(Control<QRadioButton>(&desktop, 1032)->text(), "Decimal Degrees");
}
