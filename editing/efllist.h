#pragma once

// The list of cameras with their 35 mm equivalent (crop) factor, kept in
// "efl.xml", and the hook that gives an opened image its 35 mm focal length.

#include <cstdint>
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

//! The largest list file read (some forty thousand cameras).
inline constexpr std::uint64_t EflFileLimit = 4ull * 1024 * 1024;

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
    //! E_IMI_WRITE_FAILED when writing or the rename fails (any old file
    //! intact); reason (when given) then says why, naming the file or folder.
    ImiResult Save(const std::string& path, std::string* reason = nullptr) const;
    //! Replaces the items with those of the file. Returns 0; when the file is
    //! missing, not a regular file or larger than EflFileLimit, returns
    //! E_IMI_CANNOT_OPEN; when it cannot be read whole (not well-formed XML,
    //! cut short, a NUL byte, nested too deep), E_IMI_BAD_FORMAT. The list
    //! stays as it was after a failure.
    ImiResult Load(const std::string& path);

    std::vector<EflItem> items;
    std::string currentMaker;
    std::string currentModel;
};

//! The main window's copy: <user configuration folder>/Fernwick/Tagsmith/efl.xml;
//! empty when the user has no configuration folder.
std::string EflListPath();

//! Why the list file at path cannot be read whole (it cannot be opened, is no
//! regular file, is too large, holds a NUL byte, is not well-formed XML such
//! as a file cut short, or is nested too deep); empty when it reads whole or
//! does not exist.
std::string EflFileDamage(const std::string& path);

//! Loads the main window's list from its file. A file that exists but cannot
//! be read whole is never to be written over: it is moved aside to
//! path + ".bad" (".bad.1", ".bad.2" ... when that name is taken) and the list
//! starts empty; when it cannot be moved it stays where it is, and saving
//! leaves it alone (SaveEflListUnlessDamaged). Returns what the user is to be
//! told; empty when the file read whole or was missing.
std::string LoadEflListKeepingDamaged(CEflList& list, const std::string& path);

//! Saves the list unless the file at path exists and cannot be read whole
//! (E_IMI_WRITE_FAILED then, the file untouched).
ImiResult SaveEflListUnlessDamaged(const CEflList& list, const std::string& path);

//! What opening an image does with the list: sets the current camera from
//! the image's EXIF Make and Model (each only when it is an ASCII text), adds
//! a camera met for the first time with factor 0, and gives the image the
//! factor of a known one (CImiImage::Set35mmFocalLength). An image without a
//! metadata block changes nothing.
void ApplyEflListToImage(CEflList& list, CImiImage& image);

} // namespace ZAVEzi
