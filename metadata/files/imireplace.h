#pragma once

// Replacing an image file by a rewritten copy. Nothing writes into an image in
// place: the image is saved into a temporary "IMI" file in the folder of the
// file it replaces, that file is written fully, flushed to the disk and
// checked, and then renamed over the image in one step, so the image path
// always holds the old or the new content. With the Trash choice the previous
// version is put into the Trash (as a hard link, before the rename) without
// the path ever being empty. After any failure the image is byte-identical to
// what it was and no temporary file is left behind.
//
// The scheme runs in two halves because callers release their image (and may
// read it again) in between: SaveToTempFile, then ReplaceWithTempFile. The
// four ReplaceImageFor... functions run both halves for their callers.

#include "metadata/files/imiresult.h"
#include "metadata/files/imisavecheck.h"
#include "metadata/values/imiautoref.h"
#include "platform/fileops/imiatomicwrite.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>

namespace ZAVEzi {

class CImiImage;
class CImiWriteRun;

//! Writes the image with its changes into the file at the given path (which
//! exists, empty) and returns the save's result.
using ImiSaveToFile = std::function<ImiResult(const std::string& path)>;

//! The file that a rewrite of imagePath replaces, by the rule of every
//! writer (ResolveWriteTarget): the end of the chain of symbolic links when
//! the path is one (the links stay), else the path; made absolute. Empty,
//! with errno set, when no image is there or the links lead nowhere.
std::string ReplaceTargetOf(const std::string& imagePath);

//! The save half: makes a new empty file "IMIxxxxxx" in the folder of the
//! image's target and saves into it. Returns the save's result with tempPath
//! set; when the file cannot be made (its system error) or the save fails,
//! the temporary file is removed again and tempPath is empty.
ImiResult SaveToTempFile(const std::string& imagePath, const ImiSaveToFile& save, std::string& tempPath);

//! Checks a saved image before it replaces original (see CImiSaveCheck): a
//! regular, non-empty file of the original's format that the engine reads
//! again, keeping every key of the original that the intent does not remove.
//! Returns 0, or E_IMI_WRITE_FAILED (or a system error) for output that must
//! not replace anything; reason (when given) then says why.
ImiResult CheckSavedImage(const std::string& savedPath, const std::string& originalPath,
    const CImiSaveIntent& intent = {}, std::string* reason = nullptr);

//! The replace half, called after the caller has released the image: checks
//! the temporary file (CheckSavedImage with the intent), then puts it in place
//! of the target through the one atomic writer (CommitTempFile: the target's
//! mode, owner and group where allowed, flushed, the previous version into
//! the Trash when moveToTrash is set). Returns 0, or the failure (system
//! errors in HRESULT form) with reason (when given) saying why; on failure
//! the image is as it was, no Trash entry was added and the temporary file
//! is removed.
ImiResult ReplaceWithTempFile(const std::string& imagePath, const std::string& tempPath, bool moveToTrash,
    const CImiSaveIntent& intent = {}, std::string* reason = nullptr);

//! Removes a temporary file that is not used; nothing happens for an empty path.
void RemoveTempFile(const std::string& tempPath);

//! One replace as a caller asks for it.
struct CImiReplaceRequest {
    std::string imagePath;
    ImiSaveToFile save;
    //! Releases the caller's image between the halves (may be empty).
    std::function<void()> release;
    bool moveToTrash = true;
    //! What the save removed on purpose, asked after a successful save and
    //! before the release (may be empty: then no key may go).
    std::function<CImiSaveIntent()> intent {};
    //! The engine's message after a failed save (may be empty).
    std::function<std::string()> saveError {};
    //! What the engine read from the original, asked with the intent (may be
    //! empty, or give none: the check then reads the original file again).
    std::function<std::optional<CImiOriginalKeys>()> original {};
    //! The run the replace belongs to (may be none): the Trash folders are
    //! made once per run and the folders are flushed by the run's Finish,
    //! which must succeed before the run reports success. Without a run the
    //! replace is durable when it returns.
    CImiWriteRun* run = nullptr;
};

//! How the replace half puts a checked temporary file in place.
struct CImiReplaceSettings {
    bool moveToTrash = true;
    CImiSaveIntent intent {};
    std::optional<CImiOriginalKeys> original {};
    CImiWriteRun* run = nullptr;
};

//! The request for an opened image: saves it with its block's changes, asks
//! it what the save removed on purpose and releases it between the halves.
CImiReplaceRequest ReplaceRequestForImage(CImiAutoRef<CImiImage>& image, bool moveToTrash);

//! The stage at which a replace stopped.
enum class ImiReplaceStage { Done, Save, Replace };

//! What a replace did, for the callers that report more than a result.
struct CImiReplaceOutcome {
    ImiResult result = S_IMI_OK;
    ImiReplaceStage stage = ImiReplaceStage::Done;
    //! Empty on success; else one line naming the image and what failed.
    std::string message;
    //! Empty on success; else the cause alone (a system error's text, the
    //! engine's refusal, the keys that would have been lost).
    std::string reason;
};

//! Runs both halves. The image is released (request.release) after a
//! successful save only.
CImiReplaceOutcome ReplaceImage(const CImiReplaceRequest& request);

//! The rewrites of a run put in place in groups: each image is saved into its
//! temporary file, released and checked as it is added (a failure there
//! leaves it byte-identical and adds nothing); Commit flushes every
//! temporary file of the group to the disk, then puts each in place in the
//! order added (the previous version into the Trash first, as asked), then
//! flushes the folders that changed once. After a power loss at any moment
//! each image holds its old or its new version. Temporary files stay
//! registered with the signal cleanup until renamed, and a group destroyed
//! before its Commit removes them, every image unchanged.
class CImiReplaceGroup {
public:
    //! How a failure affects the images added after the failing one.
    enum class Failure {
        //! The first failure ends the run: the images after it are not
        //! tried (their temporary files removed, the images unchanged).
        EndsTheRun,
        //! Every image is tried; a failure fails only its own image.
        FailsOnlyItsImage,
    };
    //! Who flushes the folders the renames changed.
    enum class Folders { FlushedPerGroup, LeftToTheRun };
    //! A group is full at this many images or bytes of temporary files.
    static constexpr std::size_t MaxImages = 64;
    static constexpr std::uint64_t MaxBytes = 64u << 20;

    CImiReplaceGroup(CImiWriteRun& run, Failure failure, Folders folders = Folders::FlushedPerGroup);
    //! Removes the temporary files of images not committed.
    ~CImiReplaceGroup();
    CImiReplaceGroup(const CImiReplaceGroup&) = delete;
    CImiReplaceGroup& operator=(const CImiReplaceGroup&) = delete;

    //! The save half and the check for one image (request.run is not used:
    //! the group's run is). A failure is returned as ReplaceImage reports it
    //! and adds nothing; success (result 0) means the image waits for Commit.
    CImiReplaceOutcome Add(const CImiReplaceRequest& request);
    bool IsFull() const;
    bool IsEmpty() const { return pending_.empty(); }
    std::size_t Size() const { return pending_.size(); }

    //! What a Commit did.
    struct Committed {
        //! The outcomes of the images tried, in the order added. With
        //! EndsTheRun a failure is the last one: the images after it were
        //! not tried and stay unchanged.
        std::vector<CImiReplaceOutcome> images;
        //! The errno of the first folder that could not be flushed (0 when
        //! all were, or when the folders are left to the run), and its path.
        int folderError = 0;
        std::string failedFolder;
    };
    //! Puts the group's images in place; the group is empty afterwards.
    Committed Commit();

private:
    struct Pending {
        CImiPendingCommit commit;
        std::string imagePath;
        //! The save's result (not negative).
        ImiResult saved;
    };
    CImiWriteRun& run_;
    Failure failure_;
    Folders folders_;
    std::vector<Pending> pending_;
    std::uint64_t bytes_ = 0;
};

//! The main window's batch operations: the whole outcome (the row's result,
//! and the reason its log line gives).
CImiReplaceOutcome ReplaceImageForBatchOperation(const CImiReplaceRequest& request);

//! The command-line batch commands: the previous version always goes to the
//! Trash. Returns the result and sets report to a line naming the image and
//! the cause when anything failed (empty on success).
ImiResult ReplaceImageForBatchCommand(CImiReplaceRequest request, std::string& report);

//! The single-file import: the whole outcome, for the import's log.
CImiReplaceOutcome ReplaceImageForSingleFileImport(const CImiReplaceRequest& request);

//! The file-manager extension's commands and property page: the result.
ImiResult ReplaceImageForShellExtension(const CImiReplaceRequest& request);

} // namespace ZAVEzi
