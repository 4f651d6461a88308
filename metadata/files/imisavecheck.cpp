/*
 * Decides whether a rewritten image may replace its original by re-reading it with Exiv2 and
 * comparing it with the original and with a CImiSaveIntent. Check clears the results of any
 * earlier run, then runs seven steps in a fixed order and stops at the first failure. checkFormat
 * opens the saved file once into saved_, and into savedBytes_ when it is small. checkKeys fills
 * savedKeys_ and makes sure original_ is set, and the later steps rely on both. Every refusal
 * stores its text in reason_ through refuse or cannotRead; CImiSaveIntent records the removals,
 * sets and clears that the operation meant to make.
 */
#include "metadata/files/imisavecheck.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imijpegsegments.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"
#include "platform/mapping/imifilemapping.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <type_traits>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

//! How many lost keys a reason names before it counts the rest.
constexpr std::size_t NamedKeysLimit = 20;

//! The names, comma-separated, the first NamedKeysLimit of them only.
std::string NamesText(const std::vector<std::string>& names)
{
    // With 23 names, the first 20 are joined by ", " and " and 3 more" is appended; an empty list
    // gives an empty text.
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < NamedKeysLimit; ++i)
        text += (i ? ", " : "") + names[i];
    if (names.size() > NamedKeysLimit)
        text += " and " + std::to_string(names.size() - NamedKeysLimit) + " more";
    return text;
}

std::string LostKeysText(const std::vector<std::string>& keys)
{
    // Shares NamesText's limit, so a long list of lost keys still gives one short reason line.
    return "the rewritten file would lose " + NamesText(keys);
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // compare clamps the compared length to the text, so a text shorter than the prefix simply
    // gives false.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string FamilyName(const std::string& prefix)
{
    // Any prefix other than these three is returned unchanged.
    if (prefix == "Exif.")
        return "EXIF";
    if (prefix == "Iptc.")
        return "IPTC";
    if (prefix == "Xmp.")
        return "XMP";
    return prefix;
}

//! True for an EXIF key of a picture directory (IsPictureDirectory).
bool IsPictureDirectoryKey(const std::string& key)
{
    // The group is the part between "Exif." and the next dot: "Exif.Image.Make" gives "Image",
    // while a key with no second dot gives false.
    if (!StartsWith(key, "Exif."))
        return false;
    const std::size_t dot = key.find('.', 5);
    return dot != std::string::npos && IsPictureDirectory(key.substr(5, dot - 5));
}

//! The values of the data whose keys are in wanted, by key, in file order.
template <class Data>
void CollectValues(const Data& data, const std::map<std::string, std::vector<CImiEngineValue>>& wanted,
    std::map<std::string, std::vector<CImiEngineValue>>& found)
{
    // A key with several datums gets one entry per datum, in file order; keys that are not wanted
    // are skipped.
    for (const auto& datum : data) {
        const std::string key = datum.key();
        if (wanted.count(key))
            found[key].push_back(CImiSaveCheck::EngineValueOf(datum.value()));
    }
}

//! True when the EXIF key is one of the group's.
bool InGroup(const std::string& key, const std::string& group)
{
    return StartsWith(key, "Exif." + group + ".");
}

//! The first datum of each tag that says how a picture of the tables is
//! stored and coded (DescribesPicture), by key.
std::map<std::string, CImiEngineValue> PictureCodingOf(
    const Exiv2::ExifData& exif, const CImiPictureTables& tables)
{
    // try_emplace keeps only the first datum of a key. Tags that do not describe a picture, or
    // whose group has no table in tables, are skipped.
    std::map<std::string, CImiEngineValue> coding;
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        if (!DescribesPicture(group, datum.tag())
            || std::none_of(
                tables.begin(), tables.end(), [&](const CImiPictureTable& t) { return t.group == group; }))
            continue;
        coding.try_emplace(datum.key(), CImiSaveCheck::EngineValueOf(datum.value()));
    }
    return coding;
}

template <class Data> void AddKeys(const Data& data, CImiKeySet& keys)
{
    // The set keeps each key once, even when several datums share it.
    for (const auto& datum : data)
        keys.insert(datum.key());
}

//! Files up to this size are read whole for the check: one read instead of
//! the engine's repeated opens and small reads of the file.
constexpr std::uint64_t ReadWholeLimit = 8u << 20;

//! Opens the saved file for reading and gives its size. Returns the
//! descriptor, or -1 with errno set.
int OpenForCheck(const std::string& path, std::uint64_t& size)
{
    // With O_NOFOLLOW a symbolic link at path fails to open instead of being followed.
    const int fd = CImiFileOps::Current().Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    struct stat info { };
    // close may change errno, so the fstat error is saved and put back for the caller.
    if (fd >= 0 && ::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // When the open failed, info is still zeroed and size becomes 0; callers test the descriptor
    // before the size.
    size = std::uint64_t(info.st_size);
    return fd;
}

//! Reads the size bytes of the open file fd into bytes: one read, more only
//! when the system returns fewer. Returns 0 or the errno of the failure
//! (ENODATA when the file ended early).
int ReadKnownSize(int fd, std::size_t size, std::vector<std::uint8_t>& bytes)
{
    // A size of 0 makes no read at all and returns 0.
    bytes.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        // An interrupted read is retried; any other error returns errno, and a read of 0 bytes
        // before size is reached gives ENODATA.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENODATA;
        got += std::size_t(n);
    }
    return 0;
}

//! Opens the saved file in the engine; small files are read into bytes first
//! (the engine then reads them in place). A JPEG's XMP packet equal to
//! skipXmp is hidden from the engine (it need not parse what it parsed
//! before); hidXmp then is true. A file that cannot be opened or read gives
//! none and readError the errno.
Exiv2::Image::AutoPtr OpenSavedFile(const std::string& path, std::vector<std::uint8_t>& bytes,
    std::string_view skipXmp, bool& hidXmp, int& readError)
{
    bytes.clear();
    hidXmp = false;
    std::uint64_t size = 0;
    const int fd = OpenForCheck(path, size);
    // Set from the open's errno before close can change it.
    readError = fd < 0 ? errno : 0;
    if (fd < 0)
        return Exiv2::Image::AutoPtr();
    // A file above ReadWholeLimit is closed here and opened by the engine through its path, so
    // bytes stays empty and later steps can tell the two cases apart.
    if (size > ReadWholeLimit) {
        ::close(fd);
        return Exiv2::ImageFactory::open(path);
    }
    // bytes must outlive the engine image, which reads the memory in place; the caller passes
    // savedBytes_, a member that lives as long as saved_.
    readError = ReadKnownSize(fd, std::size_t(size), bytes);
    ::close(fd);
    if (readError) {
        bytes.clear();
        return Exiv2::Image::AutoPtr();
    }
    // The segment is hidden only when skipXmp is non-empty and the file's packet equals it byte
    // for byte.
    if (!skipXmp.empty() && JpegXmpPacket(bytes.data(), bytes.size()) == skipXmp) {
        HideJpegXmpSegment(bytes.data(), bytes.size());
        hidXmp = true;
    }
    // Exiv2 takes the size as a long; the buffer is at most ReadWholeLimit, so the cast cannot
    // overflow.
    return Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
}

} // namespace

bool CImiSaveIntent::AllowsRemoval(const std::string& key) const
{
    // A key may be missing when it was removed by name, or when it starts with any removed prefix.
    if (removedKeys.count(key))
        return true;
    for (const std::string& prefix : removedPrefixes)
        if (StartsWith(key, prefix))
            return true;
    return false;
}

void CImiSaveIntent::NoteSet(const std::string& key, std::vector<CImiEngineValue> values)
{
    // A later set of the same key replaces the earlier values.
    setValues[key] = std::move(values);
}

void CImiSaveIntent::NoteRemoved(const std::string& key)
{
    // The key is also dropped from setValues, so checkValues no longer expects it to read back.
    removedKeys.insert(key);
    setValues.erase(key);
}

void CImiSaveIntent::NoteReplaced(const std::string& prefix)
{
    removedPrefixes.insert(prefix);
    // Drops every expected value under the prefix: NoteReplaced("Exif.Thumbnail.") forgets a value
    // noted earlier for "Exif.Thumbnail.Compression".
    std::erase_if(setValues, [&](const auto& entry) { return StartsWith(entry.first, prefix); });
}

void CImiSaveIntent::NoteCleared(const std::string& prefix)
{
    NoteReplaced(prefix);
    // The prefix becomes both removable and cleared, so checkCleared refuses any of its keys left
    // in the saved file that was not set later.
    clearedPrefixes.insert(prefix);
}

void CImiSaveIntent::NoteFilled(const std::string& prefix)
{
    // The prefix stays removable, but checkCleared stops requiring it to be empty; values noted
    // before are kept.
    removedPrefixes.insert(prefix);
    clearedPrefixes.erase(prefix);
}

void CImiSaveIntent::Merge(const CImiSaveIntent& other)
{
    // Removals and cleared families are merged as unions, so a prefix cleared in either intent
    // stays cleared.
    removedKeys.insert(other.removedKeys.begin(), other.removedKeys.end());
    removedPrefixes.insert(other.removedPrefixes.begin(), other.removedPrefixes.end());
    for (const auto& [key, values] : other.setValues)
        setValues[key] = values;
    clearedPrefixes.insert(other.clearedPrefixes.begin(), other.clearedPrefixes.end());
}

CImiSaveCheck::CImiSaveCheck(std::string originalPath, CImiSaveIntent intent)
    : originalPath_(std::move(originalPath))
    , intent_(std::move(intent))
{
}

CImiSaveCheck::~CImiSaveCheck() = default;

int CImiSaveCheck::originalType() const
{
    // Before the original has been described, the engine gets the type from the file at
    // originalPath_; Exiv2::ImageType::none means it is unknown.
    return original_ ? original_->imageType : Exiv2::ImageFactory::getType(originalPath_);
}

ImiResult CImiSaveCheck::describeOriginal()
{
    // The description is made once, whether given by SetOriginalKeys or read here, and reused on
    // each later Check.
    if (original_)
        return S_IMI_OK;
    try {
        auto image = Exiv2::ImageFactory::open(originalPath_);
        if (!image.get())
            return E_IMI_OPEN_FAILED;
        image->readMetadata();
        original_ = DescribeEngineData(*image);
    } catch (const std::exception&) {
        // An engine exception and a missing image both give E_IMI_OPEN_FAILED.
        return E_IMI_OPEN_FAILED;
    }
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::Check(const std::string& savedPath)
{
    // Clears the state of an earlier run so Check can be called again; savedBytes_ is cleared by
    // OpenSavedFile.
    reason_.clear();
    lostKeys_.clear();
    saved_.reset();
    savedKeys_.clear();
    savedXmpAsOriginal_ = false;
    // The order matters: checkFormat sets saved_, checkKeys sets savedKeys_ and original_, and
    // every later step reads them.
    for (ImiResult (CImiSaveCheck::*step)(const std::string&) :
        { &CImiSaveCheck::checkFile, &CImiSaveCheck::checkFormat, &CImiSaveCheck::checkKeys,
            &CImiSaveCheck::checkValues, &CImiSaveCheck::checkCleared, &CImiSaveCheck::checkPictureData,
            &CImiSaveCheck::checkPictureCoding }) {
        if (const ImiResult result = (this->*step)(savedPath); ImiFailed(result))
            return result;
    }
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::cannotRead(int error)
{
    reason_ = "the rewritten file cannot be read: " + SystemErrorText(error);
    // The system error, not E_IMI_WRITE_FAILED, is returned, so a caller can tell a file it could
    // not look at from one that was refused.
    return ImiResultFromErrno(error);
}

ImiResult CImiSaveCheck::refuse(std::string reason)
{
    reason_ = std::move(reason);
    return E_IMI_WRITE_FAILED;
}

ImiResult CImiSaveCheck::checkFile(const std::string& savedPath)
{
    struct stat info { };
    // lstat does not follow links, so a symbolic link at savedPath fails the S_ISREG test below.
    if (::lstat(savedPath.c_str(), &info) != 0) {
        const int error = errno;
        reason_ = "the rewritten file is missing";
        return ImiResultFromErrno(error);
    }
    // A non-regular file and a zero-length file both get the "empty" reason.
    if (!S_ISREG(info.st_mode) || info.st_size == 0)
        return refuse("the rewritten file is empty");
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::checkFormat(const std::string& savedPath)
{
    // The saved file is opened once here; the later steps read from it.
    try {
        int readError = 0;
        // The engine's AutoPtr gives up its image to saved_; savedXmpAsOriginal_ records whether
        // the XMP segment was hidden.
        saved_.reset(OpenSavedFile(savedPath, savedBytes_, xmpToSkip(), savedXmpAsOriginal_, readError).release());
        if (readError)
            return cannotRead(readError);
        if (!saved_)
            return refuse("the rewritten file is no image");
        const int original = originalType();
        // When the original's type is unknown (none), the format comparison is skipped.
        if (original != Exiv2::ImageType::none && original != saved_->imageType())
            return refuse("the rewritten file has another format");
    } catch (const Exiv2::AnyError& error) {
        // The engine reports an unknown image type by exception; every other engine or standard
        // exception becomes a plain read refusal.
        if (error.code() == Exiv2::kerFileContainsUnknownImageType)
            return refuse("the rewritten file is no image");
        return refuse("the rewritten file cannot be read");
    } catch (const std::exception&) {
        return refuse("the rewritten file cannot be read");
    }
    return S_IMI_OK;
}

std::string_view CImiSaveCheck::xmpToSkip() const
{
    // Only when the operation changes no XMP: then the saved packet, when it
    // is the original's byte for byte, reads as the original's keys.
    if (!original_ || original_->imageType != Exiv2::ImageType::jpeg || original_->xmpPacket.empty())
        return {};
    // Works on both the sets of strings and the setValues map, whose elements are pairs and are
    // tested by their key.
    const auto touchesXmp = [](const auto& keys) {
        return std::any_of(keys.begin(), keys.end(), [](const auto& key) {
            if constexpr (std::is_same_v<std::decay_t<decltype(key)>, std::string>)
                return StartsWith(key, "Xmp.");
            else
                return StartsWith(key.first, "Xmp.");
        });
    };
    // Any XMP key or prefix in any part of the intent turns the skip off, so the saved packet is
    // then parsed and checked.
    if (touchesXmp(intent_.removedKeys) || touchesXmp(intent_.removedPrefixes) || touchesXmp(intent_.setValues)
        || touchesXmp(intent_.clearedPrefixes))
        return {};
    return original_->xmpPacket;
}

ImiResult CImiSaveCheck::checkKeys(const std::string&)
{
    // Reads the saved file's metadata from saved_, opened by checkFormat; saved_ is empty only
    // when that step did not succeed.
    if (!saved_ || ImiFailed(ReadKeysOf(*saved_, savedKeys_)))
        return refuse("the engine cannot read the rewritten file");
    // The engine never saw the hidden packet, so the original's XMP keys stand for it;
    // savedXmpAsOriginal_ is true only when xmpToSkip found original_ set.
    if (savedXmpAsOriginal_)
        for (const std::string& key : original_->keys)
            if (StartsWith(key, "Xmp."))
                savedKeys_.insert(key);
    // Needed here and by every later step: each of them reads original_ without testing it again.
    if (ImiFailed(describeOriginal()))
        return refuse("the engine cannot read the original file to compare");
    lostKeys_ = FindLostKeys(original_->keys, savedKeys_, intent_);
    if (!lostKeys_.empty())
        return refuse(LostKeysText(lostKeys_));
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::checkValues(const std::string&)
{
    // Nothing was set, so there is nothing to read back.
    if (intent_.setValues.empty())
        return S_IMI_OK;
    std::map<std::string, std::vector<CImiEngineValue>> found;
    try {
        // Only EXIF and IPTC data are collected; a key that is not found at all is reported as
        // "not written".
        CollectValues(saved_->exifData(), intent_.setValues, found);
        CollectValues(saved_->iptcData(), intent_.setValues, found);
    } catch (const std::exception&) {
        return refuse("the engine cannot read the values of the rewritten file");
    }
    std::vector<std::string> wrong;
    for (const auto& [key, values] : intent_.setValues) {
        auto it = found.find(key);
        if (it == found.end()) {
            wrong.push_back(key + " (not written)");
            continue;
        }
        // An EXIF key's first datum is the one the engine reads and sets.
        std::vector<CImiEngineValue>& readBack = it->second;
        // Only an EXIF key is cut to its first datum; an IPTC key's datums are all compared, in
        // order, so two keywords set must read back as the same two.
        if (StartsWith(key, "Exif.") && readBack.size() > 1)
            readBack.resize(1);
        if (readBack != values)
            wrong.push_back(key + " (reads back as other data)");
    }
    if (!wrong.empty())
        return refuse("the rewritten file does not hold the values set: " + NamesText(wrong));
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::checkCleared(const std::string& savedPath)
{
    // Picture-directory keys survive a clear only in the image types whose tables hold file
    // offsets.
    const bool pictureDirectories = HasFilePictureTables(originalType());
    for (const std::string& prefix : intent_.clearedPrefixes) {
        std::vector<std::string> left;
        for (const std::string& key : savedKeys_) {
            // A key set after the clear may stay.
            if (!StartsWith(key, prefix) || intent_.setValues.count(key))
                continue;
            if (pictureDirectories && IsPictureDirectoryKey(key))
                continue;
            left.push_back(key);
        }
        if (!left.empty())
            return refuse("the cleared " + FamilyName(prefix) + " is still in the rewritten file: " + NamesText(left));
    }
    // The engine reads one XMP segment of a JPEG: the others (extended
    // segments of a large packet, further packets) are counted in the bytes.
    if (intent_.clearedPrefixes.contains("Xmp.") && saved_ && saved_->imageType() == Exiv2::ImageType::jpeg
        && !std::any_of(intent_.setValues.begin(), intent_.setValues.end(),
            [](const auto& set) { return StartsWith(set.first, "Xmp."); })) {
        // A large file is mapped: only the pages of its segment headers are read.
        CImiFileMapping mapping;
        // An empty savedBytes_ means checkFormat opened a large file by path, so the file is
        // opened again and mapped here.
        if (savedBytes_.empty()) {
            std::uint64_t size = 0;
            const int fd = OpenForCheck(savedPath, size);
            // mapping.Map gives 0 or an errno, so one error value serves both the failed open and
            // the failed map.
            const int error = fd < 0 ? errno : mapping.Map(fd, size);
            if (fd >= 0)
                ::close(fd);
            if (error)
                return cannotRead(error);
        }
        const std::uint8_t* bytes = savedBytes_.empty() ? mapping.GetData() : savedBytes_.data();
        const std::uint64_t size = savedBytes_.empty() ? mapping.GetSize() : savedBytes_.size();
        // Counts the XMP segments straight from the bytes, including those the engine does not
        // read.
        const int segments = CountJpegXmpSegments(bytes, size);
        // A file changed while it was mapped makes the count unreliable, so the check refuses it
        // rather than trusting the number.
        if (mapping.IsChangedUnderneath())
            return refuse("the rewritten file changed while it was checked");
        if (segments > 0)
            return refuse("the cleared XMP is still in the rewritten file: " + std::to_string(segments)
                + " XMP segment(s)");
    }
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::checkPictureData(const std::string& savedPath)
{
    // original_ is known to be set here, since checkKeys refuses when describeOriginal fails.
    if (!HasFilePictureTables(originalType()) || original_->pictureTables.empty())
        return S_IMI_OK;
    // The original's own tables are tested against its size first, so a table that cannot be
    // located is blamed on the original and not on the rewrite.
    const CImiFileBytes originalBytes(originalPath_);
    if (!originalBytes.IsOpen())
        return refuse("the original file cannot be read to compare its picture data");
    for (const CImiPictureTable& table : original_->pictureTables)
        if (const std::string damage = PictureTableDamage(table, originalBytes.Size()); !damage.empty())
            return refuse("the picture data of the original cannot be located: " + table.Description() + " "
                + damage);
    CImiPictureTables savedTables;
    try {
        savedTables = PictureTablesOf(saved_->exifData());
    } catch (const std::exception&) {
        return refuse("the engine cannot read the picture tables of the rewritten file");
    }
    // Reads the saved bytes from memory when checkFormat read them whole, or from the file at
    // savedPath otherwise.
    const auto savedBytes = savedBytes_.empty() ? std::make_unique<CImiFileBytes>(savedPath)
                                                : std::make_unique<CImiFileBytes>(savedBytes_);
    for (const CImiPictureTable& table : original_->pictureTables) {
        // A saved table matches when its group and its tiles flag equal the original's.
        const auto saved = std::find_if(savedTables.begin(), savedTables.end(), [&](const CImiPictureTable& t) {
            return t.group == table.group && t.tiles == table.tiles;
        });
        // A thumbnail written anew (or erased) on purpose takes its table along.
        if (intent_.removedPrefixes.count("Exif." + table.group + "."))
            continue;
        if (saved == savedTables.end()) {
            // A picture directory keeps its picture whatever was cleared.
            if (!IsPictureDirectory(table.group) && intent_.AllowsRemoval(table.OffsetsKey()))
                continue;
            return refuse("the rewritten file would lose the picture data of " + table.Description());
        }
        // The saved table must lie within the saved file and point at the same bytes as the
        // original's.
        if (!PictureTableDamage(*saved, savedBytes->Size()).empty()
            || !SamePictureData(table, originalBytes, *saved, *savedBytes))
            return refuse("the picture data of " + table.Description() + " would change in the rewritten file");
    }
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::checkPictureCoding(const std::string&)
{
    // Nothing to compare without original tables; this also covers image types whose tables hold
    // no file offsets.
    if (!original_ || original_->pictureTables.empty())
        return S_IMI_OK;
    // A directory written anew on purpose (the thumbnail's) describes its
    // new picture.
    CImiPictureTables kept;
    // Tables whose directory was written anew are left out of both sides of the comparison.
    for (const CImiPictureTable& table : original_->pictureTables)
        if (!intent_.removedPrefixes.count("Exif." + table.group + "."))
            kept.push_back(table);
    std::map<std::string, CImiEngineValue> saved;
    try {
        saved = PictureCodingOf(saved_->exifData(), kept);
    } catch (const std::exception&) {
        return refuse("the engine cannot read the picture tags of the rewritten file");
    }
    std::vector<std::string> changed;
    // Each coding tag of a kept group must read back in the saved file with the same type and
    // bytes.
    for (const auto& [key, value] : original_->pictureCoding) {
        const auto inKeptTable = [&key = key](const CImiPictureTable& t) { return InGroup(key, t.group); };
        if (std::none_of(kept.begin(), kept.end(), inKeptTable))
            continue;
        const auto found = saved.find(key);
        if (found == saved.end() || found->second != value)
            changed.push_back(key);
    }
    // A coding tag that exists only in the saved file counts as a change as well.
    for (const auto& [key, value] : saved)
        if (!original_->pictureCoding.count(key))
            changed.push_back(key);
    if (!changed.empty())
        return refuse("the rewritten file would describe its pictures otherwise: " + NamesText(changed));
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::ReadKeys(const std::string& path, CImiKeySet& keys)
{
    // keys is cleared first, so a failed open never leaves the caller's earlier keys in it.
    keys.clear();
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return E_IMI_OPEN_FAILED;
        return ReadKeysOf(*image, keys);
    } catch (const std::exception&) {
        // A partly read key set is never returned.
        keys.clear();
        return E_IMI_OPEN_FAILED;
    }
}

ImiResult CImiSaveCheck::ReadKeysOf(Exiv2::Image& image, CImiKeySet& keys)
{
    keys.clear();
    try {
        // Reading the metadata can throw; the catch turns any exception into E_IMI_OPEN_FAILED and
        // an empty set.
        image.readMetadata();
        KeysOfEngineData(image, keys);
    } catch (const std::exception&) {
        keys.clear();
        return E_IMI_OPEN_FAILED;
    }
    return S_IMI_OK;
}

void CImiSaveCheck::KeysOfEngineData(const Exiv2::Image& image, CImiKeySet& keys)
{
    AddKeys(image.exifData(), keys);
    AddKeys(image.iptcData(), keys);
    AddKeys(image.xmpData(), keys);
}

CImiOriginalKeys CImiSaveCheck::DescribeEngineData(Exiv2::Image& image)
{
    CImiOriginalKeys original;
    // The packet is the engine's copy of it as read, before any change is made.
    original.xmpPacket = image.xmpPacket();
    original.imageType = image.imageType();
    KeysOfEngineData(image, original.keys);
    // The tables and coding tags are described only for the image types whose tables hold file
    // offsets; for other types they stay empty.
    if (HasFilePictureTables(original.imageType)) {
        original.pictureTables = PictureTablesOf(image.exifData());
        original.pictureCoding = PictureCodingOf(image.exifData(), original.pictureTables);
    }
    return original;
}

CImiEngineValue CImiSaveCheck::EngineValueOf(const Exiv2::Value& value)
{
    CImiEngineValue result;
    result.type = int(value.typeId());
    // A negative size is treated as 0, which gives empty bytes and no copy.
    const long size = value.size();
    result.bytes.resize(std::size_t(std::max(size, 0L)));
    if (!result.bytes.empty())
        value.copy(result.bytes.data(), Exiv2::littleEndian);
    return result;
}

std::vector<std::string> CImiSaveCheck::FindLostKeys(
    const CImiKeySet& original, const CImiKeySet& saved, const CImiSaveIntent& intent)
{
    std::vector<std::string> lost;
    // The original's set is sorted, so the lost keys come out sorted as well; a key is lost only
    // when it is missing and no removal allows it.
    for (const std::string& key : original)
        if (!saved.count(key) && !intent.AllowsRemoval(key))
            lost.push_back(key);
    return lost;
}

} // namespace ZAVEzi
