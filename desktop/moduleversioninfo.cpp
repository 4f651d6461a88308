/*
 * Reads a module's version from its shared-object file name, not from any resource. Init copies
 * the name, takes the part after the last slash and parses up to four dotted numbers after the
 * last ".so.". The product version is set equal to the file version. Init calls Release first, so
 * a failed Init leaves every version at zero.
 */
#include "desktop/moduleversioninfo.h"

namespace {

// Gives the text after the last '/', or the whole path when there is none.
const char* BaseName(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/')
            name = c + 1;
    return name;
}

//! The dotted numbers after ".so." at the end of a file name, up to four
//! (each at most 65535); false unless the rest of the name is such numbers.
bool ReadSharedObjectVersion(const char* name, std::uint16_t (&numbers)[4])
{
    const char* at = nullptr;
    // The last ".so." wins, so "libx.so.1.so.2" parses only "2".
    for (const char* c = name; *c; ++c)
        if (c[0] == '.' && c[1] == 's' && c[2] == 'o' && c[3] == '.')
            at = c + 4;
    if (!at || !*at)
        return false;
    std::uint16_t found[4] = {};
    int count = 0;
    while (*at) {
        if (count == 4 || *at < '0' || *at > '9')
            return false;
        unsigned long value = 0;
        for (; *at >= '0' && *at <= '9'; ++at) {
            value = value * 10 + unsigned(*at - '0');
            if (value > 0xFFFF)
                return false;
        }
        found[count++] = std::uint16_t(value);
        // A trailing dot fails ("libx.so.1."), and so does a doubled dot, because the next pass
        // meets a non-digit.
        if (*at == '.' && at[1] == 0)
            return false;
        if (*at == '.')
            ++at;
    }
    // Numbers not given stay zero: "libx.so.3.1" gives 3, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        numbers[i] = found[i];
    return true;
}

} // namespace

void CModuleVersionInfo::Release()
{
    fileName_[0] = 0;
    for (int i = 0; i < 4; ++i)
        fileVersion_[i] = productVersion_[i] = 0;
    fileFlags_ = fileOs_ = fileType_ = fileSubtype_ = 0;
    companyName_[0] = productName_[0] = fileDescription_[0] = 0;
}

int CModuleVersionInfo::Init(const char* fileName)
{
    Release();
    if (!fileName)
        return 0;
    int length = 0;
    // A name longer than MaxText is cut, so its version suffix may be lost.
    for (; fileName[length] && length < MaxText; ++length)
        fileName_[length] = fileName[length];
    fileName_[length] = 0;
    if (!ReadSharedObjectVersion(BaseName(fileName_), fileVersion_))
        return 0;
    for (int i = 0; i < 4; ++i)
        productVersion_[i] = fileVersion_[i];
    return 1;
}

int CModuleVersionInfo::GetFileVersion(
    std::uint16_t& a, std::uint16_t& b, std::uint16_t& c, std::uint16_t& d) const
{
    a = fileVersion_[0];
    b = fileVersion_[1];
    c = fileVersion_[2];
    d = fileVersion_[3];
    return 1;
}

int CModuleVersionInfo::GetProductVersion(
    std::uint16_t& a, std::uint16_t& b, std::uint16_t& c, std::uint16_t& d) const
{
    a = productVersion_[0];
    b = productVersion_[1];
    c = productVersion_[2];
    d = productVersion_[3];
    return 1;
}

int CModuleVersionInfo::CopyText(const char* text, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!text[0])
        return 0;
    int i = 0;
    // Copies at most size-2 characters, so a size of 3 keeps one. Empty text returns 0 with the
    // buffer emptied.
    for (; text[i] && i < size - 2; ++i)
        buffer[i] = text[i];
    buffer[i] = 0;
    return 1;
}
