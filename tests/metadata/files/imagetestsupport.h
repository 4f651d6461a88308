#pragma once

// Support for the image tests: a temporary folder with copies of the fixture
// images, and the exiv2 command-line tool as an independent reader.

#include "metadata/files/imiimage.h"
#include "metadata/registry/imiserver.h"
#include "support/tooloutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ZAVEzi::imagetests {

//! A temporary folder removed with its contents at the end of the scope.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "imitestXXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

    //! Copies a fixture image into the folder (under another name when given).
    std::string CopyFixture(const std::string& fixture, const std::string& name = {}) const
    {
        const std::string target = File(name.empty() ? fixture : name);
        std::filesystem::copy_file(std::filesystem::path(TAGSMITH_FIXTURES) / fixture, target,
            std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    //! Copies a fixture image with zeros appended after its end, so that it is
    //! too large to be read whole and its file is mapped while it is open
    //! (where another program cutting it short shows).
    std::string CopyFixtureMapped(const std::string& fixture) const
    {
        const std::string target = CopyFixture(fixture);
        std::filesystem::resize_file(target,
            std::filesystem::file_size(target) + CImiMemFileIo::ReadWholeLimit);
        return target;
    }

private:
    std::filesystem::path path_;
};

//! Opens and reads an image, with a test failure when either step fails.
inline CImiAutoRef<CImiImage> OpenAndReadImage(const std::string& path)
{
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    EXPECT_TRUE(image) << path;
    if (image) {
        EXPECT_EQ(image->ReadMetadata(), S_IMI_OK) << path;
    }
    return image;
}

//! A value's text form, "<none>" for no value.
inline std::string TextOf(const CImiVarRef& value)
{
    std::string text = "<none>";
    if (value)
        value->ToText(text);
    return text;
}

//! The text forms of every entry of a tag in a block.
inline std::vector<std::string> TextsOf(const CImiMetadata& block, TagId id)
{
    std::vector<std::string> texts;
    for (const CImiVarRef& value : block.GetValues(id))
        texts.push_back(TextOf(value));
    return texts;
}

inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

//! Runs a command line of an installed program (exiv2, exiftool, xmllint,
//! convert) and returns what it wrote to its standard output; a program
//! that is missing fails the test.
inline std::string RunShell(const std::string& command) { return testsupport::ToolOutput(command); }

//! One datum as the exiv2 tool prints it.
struct Datum {
    std::string key;
    std::string type;
    std::string count;
    std::string value;
    bool operator==(const Datum&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Datum& datum)
{
    return out << datum.key << ' ' << datum.type << ' ' << datum.count << " [" << datum.value << ']';
}

//! Every EXIF, IPTC and XMP datum of the file in the file's order, with raw
//! values, as read by the exiv2 tool.
inline std::vector<Datum> ReadWithExiv2(const std::string& path)
{
    std::vector<Datum> data;
    std::istringstream lines(RunShell("exiv2 -q -PEIXkycv " + Quote(path) + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Datum datum;
        fields >> datum.key >> datum.type >> datum.count;
        std::getline(fields >> std::ws, datum.value);
        if (!datum.key.empty())
            data.push_back(datum);
    }
    return data;
}

//! The data with the given key.
inline std::vector<Datum> WithKey(const std::vector<Datum>& data, const std::string& key)
{
    std::vector<Datum> found;
    for (const Datum& datum : data)
        if (datum.key == key)
            found.push_back(datum);
    return found;
}

//! The values of the data with the key, in order.
inline std::vector<std::string> ValuesOf(const std::vector<Datum>& data, const std::string& key)
{
    std::vector<std::string> values;
    for (const Datum& datum : WithKey(data, key))
        values.push_back(datum.value);
    return values;
}

inline bool HasKeyStartingWith(const std::vector<Datum>& data, const std::string& prefix)
{
    for (const Datum& datum : data)
        if (datum.key.rfind(prefix, 0) == 0)
            return true;
    return false;
}

//! Every datum of one family ("Exif.", "Iptc.", "Xmp."), in file order.
inline std::vector<Datum> FamilyOf(const std::vector<Datum>& data, const std::string& prefix)
{
    std::vector<Datum> found;
    for (const Datum& datum : data)
        if (datum.key.rfind(prefix, 0) == 0)
            found.push_back(datum);
    return found;
}

//! The lines that others does not hold (each of others counted once).
inline std::vector<std::string> LinesWithout(const std::vector<std::string>& lines,
    const std::vector<std::string>& others)
{
    const std::multiset<std::string> drop(others.begin(), others.end());
    std::vector<std::string> left;
    for (const std::string& line : lines)
        if (!drop.count(line))
            left.push_back(line);
    return left;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace ZAVEzi::imagetests
