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

#include <functional>
#include <optional>
#include <string>

namespace ZAVEzi {

class CImiImage;
class CImiWriteRun;

//! Writes the image with its changes into the file at the given path (which
//! exists, empty) and returns the save's result.
using ImiSaveToFile = std::function<ImiResult(const std::string& path)>;

//! The file that a rewrite of imagePath replaces: the final target when the
//! path is a symbolic link (the link itself stays), else the path made
//! absolute. Empty when the path cannot be resolved.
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
