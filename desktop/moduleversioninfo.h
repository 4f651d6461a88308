#pragma once

// The version facts of a program module (a shared object or the program
// file) for the crash report's module list. Linux files carry no version
// resource: what a module tells is the version in a shared object's file name
// ("libexiv2.so.0.27.6" is version 0.27.6.0); everything else stays empty.
// Safe to use inside a signal handler: no allocation, fixed-size fields.

#include <cstdint>

class CModuleVersionInfo {
public:
    //! Longest kept file name and text, in characters.
    static constexpr int MaxText = 519;

    CModuleVersionInfo() { Release(); }

    //! Keeps the file name (cut to MaxText characters), clears every field and
    //! reads the version from the name. Returns 1 when a version was found,
    //! else 0 (the fields then stay cleared).
    int Init(const char* fileName);
    //! Clears every field.
    void Release();

    //! The company name, product name and file description into buffer (at
    //! most size - 2 characters, always terminated). Returns 1 when the text
    //! is known, 0 (buffer emptied) otherwise; Linux modules have none.
    int GetCompanyName(char* buffer, int size) const { return CopyText(companyName_, buffer, size); }
    int GetProductName(char* buffer, int size) const { return CopyText(productName_, buffer, size); }
    int GetFileDescription(char* buffer, int size) const { return CopyText(fileDescription_, buffer, size); }
    //! The four numbers of the file version (0.0.0.0 when unknown). Returns 1.
    int GetFileVersion(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c, std::uint16_t& d) const;
    //! The product version; the same numbers as the file version here. Returns 1.
    int GetProductVersion(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c, std::uint16_t& d) const;
    std::uint32_t GetFileFlags() const { return fileFlags_; }
    std::uint32_t GetFileOS() const { return fileOs_; }
    std::uint32_t GetFileType() const { return fileType_; }
    std::uint32_t GetFileSubtype() const { return fileSubtype_; }
    const char* GetFileName() const { return fileName_; }

private:
    static int CopyText(const char* text, char* buffer, int size);

    char fileName_[MaxText + 1];
    std::uint16_t fileVersion_[4];
    std::uint16_t productVersion_[4];
    std::uint32_t fileFlags_;
    std::uint32_t fileOs_;
    std::uint32_t fileType_;
    std::uint32_t fileSubtype_;
    char companyName_[MaxText + 1];
    char productName_[MaxText + 1];
    char fileDescription_[MaxText + 1];
};
