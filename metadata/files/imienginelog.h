#pragma once

// The engine's own messages (warnings and errors about damaged directories
// and the like). Without help they reach the terminal without the file they
// concern, so that in a folder of 500 files nobody can tell which is meant:
// the handler installed here writes each one as one line naming the file
// being processed.

#include <functional>
#include <string>

namespace ZAVEzi {

//! Receives one finished line ("photo.jpg: Warning: Directory Casio2 has an
//! unexpected next pointer; ignored.").
using ImiEngineLogSink = std::function<void(const std::string& line)>;

//! Routes the engine's warnings and errors (not its informational and debug
//! messages) to sink, one line each, prefixed with the file of the innermost
//! CImiEngineLogFile on this thread (no prefix without one). An empty sink
//! writes to standard error. Replaces the handler installed before.
void InstallEngineLogHandler(ImiEngineLogSink sink = {});

//! Writes a warning of the program's own about a file as the engine's are
//! written: to the sink, prefixed with the file named on this thread, or
//! with file when none is.
void WriteFileWarning(const std::string& file, const std::string& message);

//! Keeps the engine's messages on this thread from the sink for its
//! lifetime: for trials of the engine on data of the program's own making,
//! whose complaints concern no file.
class CImiEngineLogQuiet {
public:
    CImiEngineLogQuiet();
    ~CImiEngineLogQuiet();
    CImiEngineLogQuiet(const CImiEngineLogQuiet&) = delete;
    CImiEngineLogQuiet& operator=(const CImiEngineLogQuiet&) = delete;
};

//! Names the file being processed on this thread for its lifetime; the name
//! before comes back when it ends.
class CImiEngineLogFile {
public:
    explicit CImiEngineLogFile(std::string path);
    ~CImiEngineLogFile();
    CImiEngineLogFile(const CImiEngineLogFile&) = delete;
    CImiEngineLogFile& operator=(const CImiEngineLogFile&) = delete;

    //! The file named on this thread; empty when none is.
    static const std::string& Current();

private:
    std::string previous_;
};

} // namespace ZAVEzi
