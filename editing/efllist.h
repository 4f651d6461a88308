#pragma once

// The list of cameras with their 35 mm equivalent (crop) factor, kept in
// "efl.xml", and the hook that gives an opened image its 35 mm focal length.

#include <string>
#include <vector>

#include "metadata/files/imiresult.h"

namespace ZAVEzi {

class CImiImage;

//! One camera: its EXIF maker and model as the image holds them, and its
//! factor (below 0.00001 counts as not defined).
struct EflItem {
    std::string maker;
    std::string model;
    double factor = 0;
    bool operator==(const EflItem&) const = default;
};

//! Factors below this count as not defined.
inline constexpr double EflUndefinedFactor = 0.00001;

//! The cameras in the order they were added or read (no sorting, duplicates
//! allowed), and the camera of the image opened last.
class CEflList {
public:
    //! Appends a new item.
    void Add(const std::string& maker, const std::string& model, double factor);
    //! Appends a copy of item.
    void Append(const EflItem& item);
    //! The index of the first item whose maker and model equal the texts
    //! byte for byte; -1 when there is none.
    int Find(const std::string& maker, const std::string& model) const;
    //! Takes the other list's current camera and items, replacing its own.
    void CopyFrom(const CEflList& other);

    //! Writes the list as "efl.xml" (valid UTF-8: texts that are not UTF-8
    //! are read as Windows-1252) through a temporary file and a rename.
    //! Returns 0; E_IMI_CANNOT_OPEN when the temporary file cannot be made,
    //! E_IMI_WRITE_FAILED when writing or the rename fails (any old file intact).
    ImiResult Save(const std::string& path) const;
    //! Replaces the items with those of the file. Returns 0; when the file is
    //! missing, not a regular file or not XML, returns E_IMI_CANNOT_OPEN or
    //! E_IMI_BAD_FORMAT and keeps the list as it was.
    ImiResult Load(const std::string& path);

    std::vector<EflItem> items;
    std::string currentMaker;
    std::string currentModel;
};

//! The main window's copy: <user configuration folder>/Fernwick/Tagsmith/efl.xml.
std::string EflListPath();

//! What opening an image does with the list: sets the current camera from
//! the image's EXIF Make and Model (each only when it is an ASCII text), adds
//! a camera met for the first time with factor 0, and gives the image the
//! factor of a known one (CImiImage::Set35mmFocalLength). An image without a
//! metadata block changes nothing.
void ApplyEflListToImage(CEflList& list, CImiImage& image);

} // namespace ZAVEzi
