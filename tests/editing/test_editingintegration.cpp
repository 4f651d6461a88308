// The Edit Properties dialog on real images, with the exiv2 tool as the
// independent reader of what reaches the file.

#include "editing/editmetadatapropertydlg.h"
#include "editing/editmetadatarationaltype.h"
#include "editing/onetageditors.h"
#include "editingtestsupport.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imagetestsupport.h"
#include "metadata/files/imireplace.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

using namespace ZAVEzi;
using editingtests::Control;
using imagetests::Quote;
using imagetests::RunShell;

namespace {

// Every datum exiv2 finds in the file ("exiv2 -pa"), one line each; fails the
// test loudly when the tool is missing.
std::vector<std::string> ExivAll(const std::string& path)
{
    if (!testsupport::IsToolInstalled("exiv2")) {
        ADD_FAILURE() << "the exiv2 tool is needed as the oracle of this test";
        return {};
    }
    std::vector<std::string> lines;
    std::istringstream text(RunShell("exiv2 -q -pa " + Quote(path) + " 2>/dev/null"));
    for (std::string line; std::getline(text, line);) {
        // A value with a line break goes on in the next line.
        const bool datum = line.starts_with("Exif.") || line.starts_with("Iptc.") || line.starts_with("Xmp.");
        if (datum || lines.empty())
            lines.push_back(line);
        else
            lines.back() += "\n" + line;
    }
    return lines;
}

std::string KeyOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// Offsets of directories and the thumbnail: every rewrite that changes a
// length moves them; they are layout, not data.
std::vector<std::string> WithoutOffsets(std::vector<std::string> lines)
{
    const std::set<std::string> offsets = {"Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.Photo.InteroperabilityTag",
                                           "Exif.Thumbnail.JPEGInterchangeFormat"};
    std::erase_if(lines, [&](const std::string& line) { return offsets.count(KeyOf(line)) != 0; });
    return lines;
}

// Opens, reads, merges the changed items of the block (when given) and
// rewrites the image through the library's replace.
void SaveThroughLibrary(const std::string& path, const CImiMetadata* changes)
{
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->ReadMetadata(), S_IMI_OK);
    if (changes)
        image->GetMetadata()->Apply(*changes);
    CImiReplaceRequest request;
    request.imagePath = path;
    request.save = [&](const std::string& target) { return image->SaveMetadata(target); };
    request.release = [&] { image.Release(); };
    request.moveToTrash = false;
    ASSERT_EQ(ReplaceImage(request).result, S_IMI_OK);
}

} // namespace

TEST(TheEditPropertiesDialog, writesOnlyTheChangedFieldsIntoAnotherImage)
{
    editingtests::Setup();
    imagetests::TempFolder folder;
    const std::string fixture = std::string(TAGSMITH_FIXTURES) + "/exif.jpg";
    const std::string target = folder.File("other.jpg");
    std::filesystem::copy_file(fixture, target);
    // The second image differs from the first in the fields we change.
    RunShell("exiv2 -q -M'set Exif.Image.Artist Someone Else' -M'set Iptc.Application2.Caption Other caption' mo " +
             Quote(target));

    // The first image's block, edited in the dialog.
    CImiAutoRef<CImiImage> source = CImiServer::OpenImage(fixture);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->ReadMetadata(), S_IMI_OK);
    CImiMetadata block(*source->GetMetadata());
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::Desktop(nullptr));
    QLineEdit* artist = Control<QLineEdit>(&dialog, 1021);
    artist->setText("Max Mustermann");
    emit artist->textEdited(artist->text());
    editingtests::OnNextModal([](QWidget* modal) {
        Control<QRadioButton>(modal, 1032)->click();
        QLineEdit* degrees = Control<QLineEdit>(modal, 1039);
        degrees->setText("47.5");
        emit degrees->textEdited(degrees->text());
        static_cast<QDialog*>(modal)->accept();
    });
    Control<QToolButton>(&dialog, 1066)->click();
    Control<QPlainTextEdit>(&dialog, 1088)->setPlainText("Line one\nLine two");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    // Only the changed items move into the other image, which is rewritten
    // through the library's replace. The baseline is the same image saved by
    // the library without them (which adds nothing); the GPS value written
    // takes the map datum default with it.
    const std::string baseline = folder.File("baseline.jpg");
    std::filesystem::copy_file(target, baseline);
    SaveThroughLibrary(baseline, nullptr);
    SaveThroughLibrary(target, &block);
    const std::vector<std::string> before = WithoutOffsets(ExivAll(baseline));
    ASSERT_FALSE(before.empty());

    const std::vector<std::string> after = WithoutOffsets(ExivAll(target));
    const std::vector<std::string> gone = imagetests::LinesWithout(before, after);
    const std::vector<std::string> added = imagetests::LinesWithout(after, before);
    ASSERT_EQ(gone.size(), 3u) << ::testing::PrintToString(gone) << ::testing::PrintToString(added);
    ASSERT_EQ(added.size(), 4u) << ::testing::PrintToString(added);
    std::set<std::string> keys;
    for (const std::string& line : added)
        keys.insert(KeyOf(line));
    EXPECT_EQ(keys, (std::set<std::string> {"Exif.Image.Artist", "Exif.GPSInfo.GPSLatitude",
                                            "Exif.GPSInfo.GPSMapDatum", "Iptc.Application2.Caption"}));
    EXPECT_EQ(RunShell("exiv2 -q -Pv -K Exif.GPSInfo.GPSMapDatum " + Quote(target)), "WGS-84\n");
    for (const std::string& line : gone)
        EXPECT_TRUE(keys.count(KeyOf(line))) << line;
    EXPECT_EQ(RunShell("exiv2 -q -Pv -K Exif.GPSInfo.GPSLatitude " + Quote(target)), "47/1 30000/1000 0/1\n");
    EXPECT_EQ(RunShell("exiv2 -q -Pv -K Iptc.Application2.Caption " + Quote(target)), "Line one\nLine two\n");
    EXPECT_EQ(RunShell("exiv2 -q -Pv -K Exif.Image.Artist " + Quote(target)), "Max Mustermann\n");
}

TEST(AOneTagEdit, changesOnlyThatTagInEverySelectedFile)
{
    editingtests::Setup();
    imagetests::TempFolder folder;
    const std::string fixture = std::string(TAGSMITH_FIXTURES) + "/exif.jpg";
    std::vector<std::string> files;
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
        files.push_back(folder.File(name));
        std::filesystem::copy_file(fixture, files.back());
        // Each file differs from the current image in other tags.
        RunShell("exiv2 -q -M" + Quote(std::string("set Exif.Image.Artist ") + name) + " mo " + Quote(files.back()));
    }

    // The current image is the second file; its metadata goes into the
    // buffer, and the rational editor of ExposureTime edits it.
    CImiAutoRef<CImiImage> current = CImiServer::OpenImage(files[1]);
    ASSERT_TRUE(current);
    ASSERT_EQ(current->ReadMetadata(), S_IMI_OK);
    CImiMetadata buffer;
    editingtests::OnNextModal([](QWidget* modal) {
        auto* editor = qobject_cast<EditMetadataRationalType*>(modal);
        ASSERT_TRUE(editor);
        editor->GetEdit()->setText("0.008");
        editor->accept();
    });
    ASSERT_TRUE(EditOneTag(editingtests::Tag("/Exif/Photo/ExposureTime"), current->GetMetadata().Get(), buffer));
    current.Release();

    for (const std::string& file : files) {
        const std::string baseline = file + ".baseline.jpg";
        std::filesystem::copy_file(file, baseline);
        SaveThroughLibrary(baseline, nullptr);
        SaveThroughLibrary(file, &buffer);
        const std::vector<std::string> before = WithoutOffsets(ExivAll(baseline));
        const std::vector<std::string> after = WithoutOffsets(ExivAll(file));
        ASSERT_FALSE(before.empty());
        const std::vector<std::string> gone = imagetests::LinesWithout(before, after);
        const std::vector<std::string> added = imagetests::LinesWithout(after, before);
        ASSERT_EQ(gone.size(), 1u) << file << ::testing::PrintToString(gone);
        ASSERT_EQ(added.size(), 1u) << file << ::testing::PrintToString(added);
        EXPECT_EQ(KeyOf(gone[0]), "Exif.Photo.ExposureTime");
        EXPECT_EQ(KeyOf(added[0]), "Exif.Photo.ExposureTime");
        EXPECT_EQ(RunShell("exiv2 -q -Pv -K Exif.Photo.ExposureTime " + Quote(file)), "1/125\n");
    }
}
