#pragma once

// The context menu's commands over the selected image files: exports beside
// each image, imports of one chosen file into every image, and clears, each
// image rewritten through the library's replace scheme.

#include "metadata/files/imireplace.h"
#include "metadata/files/imiresult.h"
#include "metadata/values/imiautoref.h"
#include "shellext/shellui.h"
#include "shellext/shellverbs.h"

#include <string>
#include <vector>

class QWidget;

namespace ZAVEzi {

class CImiImage;

//! What a run did.
struct CShellCommandRun {
    //! False when an import was cancelled (nothing was done then).
    bool sourceChosen = true;
    //! One line per file that failed: its path and the reason.
    std::vector<std::string> failures;
};

//! Runs the command over files in order. An import asks for its source once,
//! before the first file. Every file is tried; each failure is recorded.
CShellCommandRun RunShellCommand(ShellMenuCommand command, const std::vector<std::string>& files, bool moveToTrash,
                                 QWidget* owner);

//! How many failed files a message names in its text.
inline constexpr std::size_t ShownFailureCount = 10;
//! The longest failure line a message's text shows whole (in bytes).
inline constexpr std::size_t ShownFailureLength = 160;

//! heading, a blank line and the failures, one a line: the first
//! ShownFailureCount of them, each shortened in its middle to
//! ShownFailureLength, then how many more failed. details lists every
//! failure whole when the text leaves anything out, else it is empty.
CShellMessage FailureMessage(const std::string& heading, const std::vector<std::string>& failures);

//! The message after a run: the command's completion text when every file
//! succeeded, else the failed files with their reasons (FailureMessage);
//! an empty text after a cancelled import.
CShellMessage CompletionMessage(ShellMenuCommand command, const CShellCommandRun& run);

//! The reason of a failed open, read, export or import, for the user.
std::string ShellFailureReason(ImiResult result);

//! Opens and reads the image at path into image. 0, or the failure.
ImiResult OpenShellImage(const std::string& path, CImiAutoRef<CImiImage>& image);

//! Rewrites the image's file with its changes through the library's replace
//! scheme (the previous version into the Trash when moveToTrash), releasing
//! image once its changes are saved. The one place the extension replaces a file.
CImiReplaceOutcome ReplaceShellImage(CImiAutoRef<CImiImage>& image, bool moveToTrash);

} // namespace ZAVEzi
