#pragma once

// Where batch mode meets the image engine and the tag registry.

#include <string>

class Command;

//! Opens the image at path, reads its metadata and runs command on it.
//! Throws Exception("Error") when the image cannot be opened or read, and
//! whatever the command throws.
void RunCommandOnImage(Command& command, const std::string& path);
