#pragma once

// Start-up dispatch: the window, one batch command, a script of batch
// commands, or a start-up folder followed by the window.

#include "desktop/commandline.h"

#include <string>
#include <vector>

//! What a non-empty argument list asks for: a result text to print (batch
//! command or script), or the window after a start-up folder was stored.
struct RunOutcome {
    std::string text;        //!< the batch result; empty when openWindow
    bool openWindow = false; //!< "StartUpFolder" with an existing folder
};

//! Dispatches the arguments after the program name (not empty):
//! - "StartUpFolder" first: the rest names a folder, stored as the start-up
//!   folder ("Directory does not exists" when it is not a folder);
//! - one argument ending in ".txt": a script, one batch command per line
//!   ("Invalid file name: " and the argument when it is not a readable file);
//! - otherwise the arguments joined into one command line (JoinArguments).
//! Every result, success or failure, comes back as the text; nothing is thrown.
RunOutcome Dispatch(const std::vector<std::string>& arguments);

//! The arguments as one command line: separated by one blank, and each one
//! that holds a blank put between double quotes (commas that end an argument
//! after the first stay outside the quotes, as they end a tag-value pair).
//! An argument already written between double quotes, with none inside, is
//! taken as it stands.
std::string JoinArguments(const std::vector<std::string>& arguments);

//! The joined line with where each argument stands in it; a command word is
//! recognised only where it is one whole argument.
JoinedLine JoinArgumentLine(const std::vector<std::string>& arguments);

//! Runs the program: no arguments start the window (the window library, see windowmodule.h); otherwise the batch
//! result goes to standard output between two line breaks. Returns the exit
//! status: 0 only for "Operation has been compliting successfully" in batch
//! mode, 1 for any other result.
int Run(const std::vector<std::string>& arguments);
