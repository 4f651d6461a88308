#pragma once

// The check a rewritten image passes before it may replace the original: the
// saved file is a regular, non-empty file of the original's format that the
// engine reads again, and it keeps every EXIF, IPTC and XMP key the engine
// read from the original (maker-note directories included), except those
// the operation removed on purpose. It also holds every change the operation
// meant to make: each value set reads back as it was written, a cleared
// family is gone, and the picture data of a TIFF-based file is the same
// bytes, described by the same tags. Anything else would be data lost or a change reported that did not
// happen: the original then stays as it is.
//
// The check is a list of steps over what the engine reads back from both
// files; further steps (values, sizes) add a private step function and a
// call in Check.

#include "metadata/files/imipicturedata.h"
#include "metadata/files/imiresult.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Exiv2 {
class Image;
class Value;
}

namespace ZAVEzi {

//! A value as the engine holds it: its type and its bytes in little-endian
//! order.
struct CImiEngineValue {
    int type = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const CImiEngineValue&) const = default;
};

//! What an operation changes in an image on purpose. Removals: single keys (a
//! deleted item) and whole key prefixes (a cleared family "Exif.", the target
//! family of a copy, the thumbnail's "Exif.Thumbnail."). Values set: each key
//! with the values its data hold after the set, in order (an EXIF key's
//! first datum, every datum of an IPTC key). Cleared families: prefixes of
//! which the saved file may hold only keys set afterwards.
struct CImiSaveIntent {
    std::set<std::string> removedKeys;
    std::set<std::string> removedPrefixes;
    std::map<std::string, std::vector<CImiEngineValue>> setValues;
    std::set<std::string> clearedPrefixes;

    //! True when the key may be missing from the saved file.
    bool AllowsRemoval(const std::string& key) const;
    //! Notes a key set to values (replacing what was noted for it before).
    void NoteSet(const std::string& key, std::vector<CImiEngineValue> values);
    //! Notes a key removed: it is no longer expected with a value.
    void NoteRemoved(const std::string& key);
    //! Notes keys rewritten as a whole (a thumbnail's directory): they may
    //! go, and nothing set into them before is expected.
    void NoteReplaced(const std::string& prefix);
    //! Notes a family cleared: as NoteReplaced, and none of its keys may stay
    //! unless set afterwards.
    void NoteCleared(const std::string& prefix);
    //! Notes a family filled by a conversion: it may hold keys again.
    void NoteFilled(const std::string& prefix);
    //! Adds another intent's removals, values set and cleared families.
    void Merge(const CImiSaveIntent& other);
    bool operator==(const CImiSaveIntent&) const = default;
};

//! Every EXIF, IPTC and XMP key the engine reads from an image (each once).
using CImiKeySet = std::set<std::string>;

//! What the engine read from the original when the image was read: the check
//! then need not read the original file again.
struct CImiOriginalKeys {
    int imageType = 0; //!< the engine's image type
    CImiKeySet keys;
    //! The strip and tile tables, for the image types whose tables hold
    //! file offsets (HasFilePictureTables); empty for the others.
    CImiPictureTables pictureTables;
    //! The tags that say how each picture of those tables is stored and
    //! coded (DescribesPicture), by key, as their first datums hold them.
    std::map<std::string, CImiEngineValue> pictureCoding;
    //! The XMP packet as the file held it (before the engine parsed it).
    std::string xmpPacket;
};

//! Checks a saved image against its original and the operation's intent.
class CImiSaveCheck {
public:
    CImiSaveCheck(std::string originalPath, CImiSaveIntent intent);
    ~CImiSaveCheck();

    //! Compares with what the engine read from the original before (instead
    //! of reading the original file again).
    void SetOriginalKeys(CImiOriginalKeys original) { original_ = std::move(original); }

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
    //! Reads the metadata of an opened engine image and its keys.
    static ImiResult ReadKeysOf(Exiv2::Image& image, CImiKeySet& keys);
    //! The keys of the metadata the engine image holds now (nothing is read).
    static void KeysOfEngineData(const Exiv2::Image& image, CImiKeySet& keys);
    //! What the check needs of an engine image whose metadata has been read:
    //! its type, keys, picture tables and XMP packet.
    static CImiOriginalKeys DescribeEngineData(Exiv2::Image& image);
    //! An engine value's type and little-endian bytes.
    static CImiEngineValue EngineValueOf(const Exiv2::Value& value);
    //! The keys of original that saved lacks and the intent does not remove.
    static std::vector<std::string> FindLostKeys(
        const CImiKeySet& original, const CImiKeySet& saved, const CImiSaveIntent& intent);

private:
    ImiResult checkFile(const std::string& savedPath);
    ImiResult checkFormat(const std::string& savedPath);
    ImiResult checkKeys(const std::string& savedPath);
    ImiResult checkValues(const std::string& savedPath);
    ImiResult checkCleared(const std::string& savedPath);
    ImiResult checkPictureData(const std::string& savedPath);
    ImiResult checkPictureCoding(const std::string& savedPath);
    ImiResult refuse(std::string reason);
    //! The saved file could not be opened or read: the system error, its
    //! text in Reason.
    ImiResult cannotRead(int error);

    int originalType() const;
    //! The original's XMP packet when the saved file's may stand for it
    //! unread; empty otherwise.
    std::string_view xmpToSkip() const;
    //! What the engine read from the original (read from the file when it
    //! was not given); E_IMI_OPEN_FAILED when the engine cannot read it.
    ImiResult describeOriginal();

    std::string originalPath_;
    CImiSaveIntent intent_;
    std::optional<CImiOriginalKeys> original_;
    //! The saved file as the engine opened it (by checkFormat), read once.
    std::vector<std::uint8_t> savedBytes_; // the file's bytes when read whole
    std::unique_ptr<Exiv2::Image> saved_;
    CImiKeySet savedKeys_;
    //! The saved JPEG holds the original's XMP packet byte for byte; the
    //! engine was not shown it, and its keys are the original's.
    bool savedXmpAsOriginal_ = false;
    std::string reason_;
    std::vector<std::string> lostKeys_;
};

} // namespace ZAVEzi
