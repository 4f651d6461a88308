#pragma once

// Where batch mode meets the image engine and the tag registry.

#include "desktop/command.h"
#include "metadata/registry/tagid.h"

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

//! The id of a tag path in the process-wide registry; 0 when it names no tag.
ZAVEzi::TagId FindCommandTagId(const std::string& path);
