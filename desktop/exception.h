#pragma once

// The batch mode's result and error carrier.

#include <string>

//! A batch result or error: a subject text and an optional detail (for
//! example the path or the value concerned). Thrown by value by the batch
//! commands, the command line and Run, and caught once, in Run.
class Exception {
public:
    Exception(std::string text, std::string detail);

    //! The text alone when the detail is empty, else text + " " + detail.
    std::string GetText() const;

private:
    std::string text_;
    std::string detail_;
};

//! The text of a successful batch run (and of every script line that succeeded).
inline constexpr const char* SuccessText = "Operation has been compliting successfully";
