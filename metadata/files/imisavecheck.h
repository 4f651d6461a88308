#pragma once

// The check a rewritten image passes before it may replace the original: the
// saved file is a regular, non-empty file of the original's format that the
// engine reads again, and it keeps every EXIF, IPTC and XMP key the engine
// read from the original (maker-note directories included), except those
// the operation removed on purpose. Anything else would be data lost without
// anyone asking for it: the original then stays as it is.
//
// The check is a list of steps over what the engine reads back from both
// files; further steps (values, sizes) add a private step function and a
// call in Check.

#include "metadata/files/imiresult.h"

#include <set>
#include <string>
#include <vector>

namespace ZAVEzi {

//! What an operation removes from an image on purpose: single keys (a
//! deleted item) and whole key prefixes (a cleared family "Exif.", the target
//! family of a copy, the thumbnail's "Exif.Thumbnail.").
struct CImiSaveIntent {
    std::set<std::string> removedKeys;
    std::set<std::string> removedPrefixes;

    //! True when the key may be missing from the saved file.
    bool AllowsRemoval(const std::string& key) const;
    //! Adds another intent's removals.
    void Merge(const CImiSaveIntent& other);
    bool operator==(const CImiSaveIntent&) const = default;
};

//! Every EXIF, IPTC and XMP key the engine reads from an image (each once).
using CImiKeySet = std::set<std::string>;

//! Checks a saved image against its original and the operation's intent.
class CImiSaveCheck {
public:
    CImiSaveCheck(std::string originalPath, CImiSaveIntent intent);

    //! Runs every step on the saved file. Returns 0; the system error when the
    //! saved file cannot be looked at; E_IMI_WRITE_FAILED when it must not
    //! replace the original (Reason says why, LostKeys names lost keys).
    ImiResult Check(const std::string& savedPath);
    //! Why the last Check failed, for a report line; empty after success.
    const std::string& Reason() const { return reason_; }
    //! The keys the saved file lacks without the intent allowing it, sorted.
    const std::vector<std::string>& LostKeys() const { return lostKeys_; }

    //! Reads the keys of the image at path with the engine. Returns 0, or
    //! E_IMI_OPEN_FAILED when the engine cannot read it.
    static ImiResult ReadKeys(const std::string& path, CImiKeySet& keys);
    //! The keys of original that saved lacks and the intent does not remove.
    static std::vector<std::string> FindLostKeys(
        const CImiKeySet& original, const CImiKeySet& saved, const CImiSaveIntent& intent);

private:
    ImiResult checkFile(const std::string& savedPath);
    ImiResult checkFormat(const std::string& savedPath);
    ImiResult checkKeys(const std::string& savedPath);
    ImiResult refuse(std::string reason);

    std::string originalPath_;
    CImiSaveIntent intent_;
    std::string reason_;
    std::vector<std::string> lostKeys_;
};

} // namespace ZAVEzi
