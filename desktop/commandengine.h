#pragma once

// Where batch mode meets the image engine and the tag registry.

#include "desktop/command.h"
#include "metadata/registry/tagid.h"
#include "metadata/files/imireplace.h"
#include "platform/fileops/imibackgroundremoval.h"
#include "platform/fileops/imiwriterun.h"

#include <vector>

#include <string>

//! Writes one line to standard error naming the file and the cause of a
//! failure ("tagsmith: b.jpg: the tag is read-only"); the console text the
//! user reads stays as it is.
void ReportFailure(const std::string& file, const std::string& cause);

//! Opens the image at path, reads its metadata and runs command on it; the
//! engine's own warnings meanwhile name the file. Throws Exception("Error")
//! when the image cannot be opened or read (the cause goes to standard
//! error), and whatever the command throws.
void RunCommandOnImage(Command& command, const std::string& path);

//! Saves the image's metadata into a temporary file beside it, releases the
//! image and puts the temporary file in place of the image file, the previous
//! version going to the Trash. Throws Exception("Unable to save file", path)
//! when any step fails: the image file is then as it was and no temporary
//! file is left (the cause goes to standard error: the system error, the
//! engine's message, the keys the rewrite would have lost).
void ReplaceOriginalWithTempFile(CommandImage& image);

//! The write run of one command line: the images it rewrites share one
//! Trash preparation and are put in place in groups (their temporary files
//! flushed together, then renamed in order, then their folders flushed
//! once). While it lives, ReplaceOriginalWithTempFile adds to its group;
//! without one each replace is durable on its own. The first failure ends
//! the run: the images before it keep their changes, it and every later one
//! stay as they were.
class CommandWriteRun {
public:
    CommandWriteRun();
    //! Removes the temporary files of images not committed (a run ended by
    //! an exception that CommitPending did not see).
    ~CommandWriteRun();
    CommandWriteRun(const CommandWriteRun&) = delete;
    CommandWriteRun& operator=(const CommandWriteRun&) = delete;

    //! Adds the image's rewrite to the group (committing it when full).
    //! Throws Exception("Unable to save file", path) for the first failure.
    void Replace(CommandImage& image);
    //! Puts the images waiting in the group in place. Throws
    //! Exception("Unable to save file", path or folder) for the first
    //! failure, after naming its cause on standard error.
    void CommitPending();
    //! Commits what waits and flushes the folders the run changed; throws as
    //! CommitPending.
    void Finish();

private:
    // The exports' swapped-out files are removed while the run goes on, and
    // all of them before the run reports.
    ZAVEzi::CImiBackgroundRemoval removal_;
    ZAVEzi::CImiWriteRun run_;
    ZAVEzi::CImiReplaceGroup group_;
    std::vector<std::string> pendingPaths_;
    CommandWriteRun* previous_;
};

//! The id of a tag path in the process-wide registry; 0 when it names no tag.
ZAVEzi::TagId FindCommandTagId(const std::string& path);
