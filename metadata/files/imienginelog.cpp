/*
 * Routes the image engine's warnings and errors, and the program's own file warnings, to one sink
 * as single lines prefixed with the file being worked on, or to standard error when there is no
 * sink. Each thread keeps its own current file and quiet depth, set by the scoped objects below; a
 * mutex serializes use of the sink.
 */
#include "metadata/files/imienginelog.h"

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <mutex>
#include <utility>

namespace ZAVEzi {

namespace {

thread_local std::string currentFile;
thread_local int quietScopes = 0;

std::mutex sinkMutex;
ImiEngineLogSink logSink;

const char* LevelText(int level)
{
    return level >= Exiv2::LogMsg::error ? "Error: " : "Warning: ";
}

void WriteToStandardError(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void WriteLine(const std::string& line)
{
    // Held across the sink call, so threads write whole lines one at a time.
    const std::lock_guard<std::mutex> lock(sinkMutex);
    if (logSink)
        logSink(line);
    else
        WriteToStandardError(line);
}

void HandleEngineMessage(int level, const char* text)
{
    // Drops levels below warn, levels from mute up, and everything inside a quiet scope on this
    // thread.
    if (level < Exiv2::LogMsg::warn || level >= Exiv2::LogMsg::mute || quietScopes > 0)
        return;
    std::string message = text ? text : "";
    // The engine ends its messages with a line break; the line adds its own.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    std::string line = currentFile.empty() ? std::string() : currentFile + ": ";
    WriteLine(line + LevelText(level) + message);
}

} // namespace

void InstallEngineLogHandler(ImiEngineLogSink sink)
{
    {
        const std::lock_guard<std::mutex> lock(sinkMutex);
        logSink = std::move(sink);
    }
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
    Exiv2::LogMsg::setHandler(&HandleEngineMessage);
}

void WriteFileWarning(const std::string& file, const std::string& message)
{
    // The current scope's file takes precedence over the given one; an empty name leaves the line
    // without a prefix.
    const std::string& named = currentFile.empty() ? file : currentFile;
    WriteLine((named.empty() ? std::string() : named + ": ") + LevelText(Exiv2::LogMsg::warn) + message);
}

CImiEngineLogQuiet::CImiEngineLogQuiet()
{
    ++quietScopes;
}

CImiEngineLogQuiet::~CImiEngineLogQuiet()
{
    --quietScopes;
}

CImiEngineLogFile::CImiEngineLogFile(std::string path)
    : previous_(std::exchange(currentFile, std::move(path)))
{
}

CImiEngineLogFile::~CImiEngineLogFile()
{
    currentFile = std::move(previous_);
}

const std::string& CImiEngineLogFile::Current()
{
    return currentFile;
}

} // namespace ZAVEzi
