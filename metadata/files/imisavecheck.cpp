#include "metadata/files/imisavecheck.h"

#include <exiv2/exiv2.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

//! How many lost keys a reason names before it counts the rest.
constexpr std::size_t NamedKeysLimit = 20;

std::string LostKeysText(const std::vector<std::string>& keys)
{
    std::string text = "the rewritten file would lose ";
    for (std::size_t i = 0; i < keys.size() && i < NamedKeysLimit; ++i)
        text += (i ? ", " : "") + keys[i];
    if (keys.size() > NamedKeysLimit)
        text += " and " + std::to_string(keys.size() - NamedKeysLimit) + " more";
    return text;
}

template <class Data> void AddKeys(const Data& data, CImiKeySet& keys)
{
    for (const auto& datum : data)
        keys.insert(datum.key());
}

//! Files up to this size are read whole for the check: one read instead of
//! the engine's repeated opens and small reads of the file.
constexpr std::uint64_t ReadWholeLimit = 8u << 20;

//! Opens the saved file in the engine; small files are read into bytes first
//! (the engine then reads them in place).
Exiv2::Image::AutoPtr OpenSavedFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info { };
    if (fd < 0 || ::fstat(fd, &info) != 0 || std::uint64_t(info.st_size) > ReadWholeLimit) {
        if (fd >= 0)
            ::close(fd);
        return Exiv2::ImageFactory::open(path);
    }
    bytes.resize(std::size_t(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (bytes.empty())
        return Exiv2::ImageFactory::open(path);
    return Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
}

} // namespace

bool CImiSaveIntent::AllowsRemoval(const std::string& key) const
{
    if (removedKeys.count(key))
        return true;
    for (const std::string& prefix : removedPrefixes)
        if (key.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

void CImiSaveIntent::Merge(const CImiSaveIntent& other)
{
    removedKeys.insert(other.removedKeys.begin(), other.removedKeys.end());
    removedPrefixes.insert(other.removedPrefixes.begin(), other.removedPrefixes.end());
}

CImiSaveCheck::CImiSaveCheck(std::string originalPath, CImiSaveIntent intent)
    : originalPath_(std::move(originalPath))
    , intent_(std::move(intent))
{
}

CImiSaveCheck::~CImiSaveCheck() = default;

int CImiSaveCheck::originalType() const
{
    return original_ ? original_->imageType : Exiv2::ImageFactory::getType(originalPath_);
}

ImiResult CImiSaveCheck::originalKeys(CImiKeySet& keys) const
{
    if (!original_)
        return ReadKeys(originalPath_, keys);
    keys = original_->keys;
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::Check(const std::string& savedPath)
{
    reason_.clear();
    lostKeys_.clear();
    saved_.reset();
    for (ImiResult (CImiSaveCheck::*step)(const std::string&) :
        { &CImiSaveCheck::checkFile, &CImiSaveCheck::checkFormat, &CImiSaveCheck::checkKeys }) {
        if (const ImiResult result = (this->*step)(savedPath); ImiFailed(result))
            return result;
    }
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::refuse(std::string reason)
{
    reason_ = std::move(reason);
    return E_IMI_WRITE_FAILED;
}

ImiResult CImiSaveCheck::checkFile(const std::string& savedPath)
{
    struct stat info { };
    if (::lstat(savedPath.c_str(), &info) != 0) {
        const int error = errno;
        reason_ = "the rewritten file is missing";
        return ImiResultFromErrno(error);
    }
    if (!S_ISREG(info.st_mode) || info.st_size == 0)
        return refuse("the rewritten file is empty");
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::checkFormat(const std::string& savedPath)
{
    // The saved file is opened once here; the later steps read from it.
    try {
        saved_.reset(OpenSavedFile(savedPath, savedBytes_).release());
        if (!saved_)
            return refuse("the rewritten file is no image");
        const int original = originalType();
        if (original != Exiv2::ImageType::none && original != saved_->imageType())
            return refuse("the rewritten file has another format");
    } catch (const Exiv2::AnyError& error) {
        if (error.code() == Exiv2::kerFileContainsUnknownImageType)
            return refuse("the rewritten file is no image");
        return refuse("the rewritten file cannot be read");
    } catch (const std::exception&) {
        return refuse("the rewritten file cannot be read");
    }
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::checkKeys(const std::string& savedPath)
{
    CImiKeySet saved;
    if (!saved_ || ImiFailed(ReadKeysOf(*saved_, saved)))
        return refuse("the engine cannot read the rewritten file");
    CImiKeySet original;
    if (ImiFailed(originalKeys(original)))
        return refuse("the engine cannot read the original file to compare");
    lostKeys_ = FindLostKeys(original, saved, intent_);
    if (!lostKeys_.empty())
        return refuse(LostKeysText(lostKeys_));
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::ReadKeys(const std::string& path, CImiKeySet& keys)
{
    keys.clear();
    try {
        auto image = Exiv2::ImageFactory::open(path);
        if (!image.get())
            return E_IMI_OPEN_FAILED;
        return ReadKeysOf(*image, keys);
    } catch (const std::exception&) {
        keys.clear();
        return E_IMI_OPEN_FAILED;
    }
}

ImiResult CImiSaveCheck::ReadKeysOf(Exiv2::Image& image, CImiKeySet& keys)
{
    keys.clear();
    try {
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

std::vector<std::string> CImiSaveCheck::FindLostKeys(
    const CImiKeySet& original, const CImiKeySet& saved, const CImiSaveIntent& intent)
{
    std::vector<std::string> lost;
    for (const std::string& key : original)
        if (!saved.count(key) && !intent.AllowsRemoval(key))
            lost.push_back(key);
    return lost;
}

} // namespace ZAVEzi
