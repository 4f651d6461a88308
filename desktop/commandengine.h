#pragma once

// Where batch mode meets the image engine and the tag registry.

#include "desktop/command.h"
#include "metadata/registry/tagid.h"

#include <string>

//! Opens the image at path, reads its metadata and runs command on it.
//! Throws Exception("Error") when the image cannot be opened or read, and
//! whatever the command throws.
void RunCommandOnImage(Command& command, const std::string& path);

//! Saves the image's metadata into a temporary file beside it, releases the
//! image and puts the temporary file in place of the image file, the previous
//! version going to the Trash. Throws Exception("Unable to save file", path)
//! when any step fails: the image file is then as it was and no temporary
//! file is left (the engine's reason goes to standard error).
void ReplaceOriginalWithTempFile(CommandImage& image);

//! The id of a tag path in the process-wide registry; 0 when it names no tag.
ZAVEzi::TagId FindCommandTagId(const std::string& path);
