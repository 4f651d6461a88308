#include "metadata/files/imisavecheck.h"

#include <exiv2/exiv2.hpp>

#include <cerrno>
#include <sys/stat.h>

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

ImiResult CImiSaveCheck::Check(const std::string& savedPath)
{
    reason_.clear();
    lostKeys_.clear();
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
    try {
        const int savedType = Exiv2::ImageFactory::getType(savedPath);
        if (savedType == Exiv2::ImageType::none)
            return refuse("the rewritten file is no image");
        const int originalType = Exiv2::ImageFactory::getType(originalPath_);
        if (originalType != Exiv2::ImageType::none && originalType != savedType)
            return refuse("the rewritten file has another format");
    } catch (const std::exception&) {
        return refuse("the rewritten file cannot be read");
    }
    return S_IMI_OK;
}

ImiResult CImiSaveCheck::checkKeys(const std::string& savedPath)
{
    CImiKeySet saved;
    if (ImiFailed(ReadKeys(savedPath, saved)))
        return refuse("the engine cannot read the rewritten file");
    CImiKeySet original;
    if (ImiFailed(ReadKeys(originalPath_, original)))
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
        image->readMetadata();
        AddKeys(image->exifData(), keys);
        AddKeys(image->iptcData(), keys);
        AddKeys(image->xmpData(), keys);
    } catch (const std::exception&) {
        keys.clear();
        return E_IMI_OPEN_FAILED;
    }
    return S_IMI_OK;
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
