// Every writer of the program goes through the one atomic writer: a failure
// at any step (making the temporary file, writing, flushing, renaming) leaves
// the previous file as it was and no temporary file behind.

#include "imagetestsupport.h"
#include "metadata/files/imireplace.h"
#include "metadata/registry/tagtextsfile.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"
#include "platform/xlsdriver/xlsworkbook.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace ZAVEzi;
using namespace ZAVEzi::imagetests;
namespace fs = std::filesystem;

namespace {

enum class Step { Create, Write, Flush, Rename };

const char* StepName(Step step)
{
    switch (step) {
    case Step::Create:
        return "create";
    case Step::Write:
        return "write";
    case Step::Flush:
        return "flush";
    default:
        return "rename";
    }
}

//! File operations that fail one step with a full disk (or a busy target).
class FailingStep : public CImiFileOps {
public:
    explicit FailingStep(Step step)
        : step_(step)
    {
    }
    int Mkstemp(char* pathTemplate) override
    {
        return fail(Step::Create) ? -1 : CImiFileOps::Mkstemp(pathTemplate);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        return fail(Step::Write) ? -1 : CImiFileOps::Write(fd, data, size);
    }
    int Fdatasync(int fd) override { return fail(Step::Flush) ? -1 : CImiFileOps::Fdatasync(fd); }
    int Rename(const char* from, const char* to) override
    {
        return fail(Step::Rename) ? -1 : CImiFileOps::Rename(from, to);
    }
    // An export over an existing file swaps the names in place of a rename.
    int Exchange(const char* from, const char* to) override
    {
        return fail(Step::Rename) ? -1 : CImiFileOps::Exchange(from, to);
    }
    bool Reached() const { return reached_; }

private:
    bool fail(Step step)
    {
        if (step != step_)
            return false;
        reached_ = true;
        errno = step == Step::Rename ? EBUSY : ENOSPC;
        return true;
    }
    Step step_;
    bool reached_ = false;
};

class EveryWriter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new CImiServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static inline CImiServer* server = nullptr;
    TempFolder folder;
    testsupport::ScopedEnv dataHome { "XDG_DATA_HOME", folder.File("data") };
};

struct Writer {
    const char* name;
    //! The file it replaces (made before the write).
    const char* target;
    //! Whether it flushes (exports do not).
    bool flushes;
    //! Writes the target; true on success.
    std::function<bool(const TempFolder&, const std::string& target)> write;
};

std::vector<Writer> Writers()
{
    return {
        { "the image replace", "photo.jpg", true,
            [](const TempFolder&, const std::string& target) {
                CImiAutoRef<CImiImage> image = OpenAndReadImage(target);
                image->GetMetadata()->SetValueFromText(
                    CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Artist"), "New Artist");
                return ImiSucceeded(ReplaceImage(ReplaceRequestForImage(image, true)).result);
            } },
        { "the XML export", "photo.jpg.xml", false,
            [](const TempFolder& folder, const std::string& target) {
                return ImiSucceeded(OpenAndReadImage(folder.File("photo.jpg"))->ExportXml(target));
            } },
        { "the CSV export", "photo.jpg.txt", false,
            [](const TempFolder& folder, const std::string& target) {
                return ImiSucceeded(OpenAndReadImage(folder.File("photo.jpg"))->ExportCsv(target));
            } },
        { "the tag texts file", "tags.xml", true,
            [](const TempFolder&, const std::string& target) {
                return CTagTextsFile::Save(*CTagsRegistryServer::GetInstance(), target);
            } },
        { "the spreadsheet workbook", "photo.jpg.xls", true,
            [](const TempFolder&, const std::string& target) {
                xlsdriver::XlsWorkbook workbook;
                xlsdriver::XlsRow row;
                row.Set(0, "/Exif/Image/Artist");
                row.Set(1, "x");
                workbook.sheets.push_back({ "Tagsmith", { "Tag", "ValueOfTag" }, { row } });
                std::string error;
                return xlsdriver::SaveWorkbook(target, workbook, error);
            } },
    };
}

} // namespace

TEST_F(EveryWriter, leavesThePreviousFileAndNoTemporaryFileWhenAStepFails)
{
    for (const Writer& writer : Writers()) {
        for (Step step : { Step::Create, Step::Write, Step::Flush, Step::Rename }) {
            if (step == Step::Flush && !writer.flushes)
                continue;
            SCOPED_TRACE(std::string(writer.name) + ", failing " + StepName(step));
            const std::string image = folder.CopyFixture("exif.jpg", "photo.jpg");
            const std::string target = folder.File(writer.target);
            if (target != image)
                testsupport::WriteFile(target, { 'o', 'l', 'd' });
            const std::string previous = ReadBytes(target);
            FailingStep failing(step);
            bool written = false;
            {
                CImiFileOpsOverride override(failing);
                written = writer.write(folder, target);
            }
            EXPECT_FALSE(written);
            EXPECT_TRUE(failing.Reached()) << "the writer goes through the file-operations seam";
            EXPECT_EQ(ReadBytes(target), previous);
            EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
            EXPECT_FALSE(fs::exists(folder.File("data/Trash/files/photo.jpg")));
        }
    }
}

TEST_F(EveryWriter, keepsThePreviousModeAndWritesNewFilesWithTheUsualOne)
{
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        const std::string image = folder.CopyFixture("exif.jpg", "photo.jpg");
        const std::string target = folder.File(writer.target);
        if (target != image)
            fs::remove(target);
        else
            fs::permissions(target, fs::perms(0640));
        if (target != image) {
            ASSERT_TRUE(writer.write(folder, target));
            EXPECT_EQ(fs::status(target).permissions(), fs::perms(0666 & ~CurrentUmask()));
            fs::permissions(target, fs::perms(0640));
        }
        ASSERT_TRUE(writer.write(folder, target));
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640)) << "kept, never forced to 0644";
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
    }
}
