#pragma once

// Support for the tests of the XML and CSV forms: images opened through the
// library, saved through the engine's save and the replace, and read back
// with the exiv2 tool.

#include "imagetestsupport.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imireplace.h"
#include "metadata/registry/imiserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace ZAVEzi::formtests {

using namespace ZAVEzi::imagetests;

class FormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new CImiServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static TagId Id(const char* path) { return server->GetRegistry().FindTagId(path); }

    static CImiAutoRef<CImiImage> OpenAndRead(const std::string& path) { return OpenAndReadImage(path); }

    //! Saves the image's changes over its own file and drops the reference.
    static void SaveInPlace(CImiAutoRef<CImiImage>& image)
    {
        const std::string path = image->GetFileIo().GetPath();
        const CImiReplaceOutcome outcome = ReplaceImage(ReplaceRequestForImage(image, false));
        EXPECT_EQ(outcome.result, S_IMI_OK) << outcome.message;
    }

    //! The tag ids of the block's changed items, in order.
    static std::vector<TagId> ChangedIds(const CImiMetadata& block)
    {
        std::vector<TagId> ids;
        for (const CImiMetadataItem& item : block.Items())
            if (item.IsModified())
                ids.push_back(item.GetTagId());
        return ids;
    }

    static void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    static inline CImiServer* server = nullptr;
    TempFolder folder;
};

//! The attributes a0="" a1="" ... of an element, each after a blank.
inline std::string XmlAttributes(std::size_t count)
{
    std::string text;
    text.reserve(count * 12);
    char digits[24];
    for (std::size_t i = 0; i < count; ++i) {
        const char* end = std::to_chars(digits, digits + sizeof digits, i).ptr;
        text.append(" a").append(digits, std::size_t(end - digits)).append("=\"\"");
    }
    return text;
}

//! Every EXIF and IPTC datum with its interpreted value ("key value"), as the
//! exiv2 tool prints them, a value's line breaks kept.
inline std::vector<std::string> PrintedData(const std::string& path)
{
    std::vector<std::string> data;
    std::istringstream lines(RunShell("exiv2 -q -PEIkt " + Quote(path) + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Exif.", 0) == 0 || line.rfind("Iptc.", 0) == 0 || data.empty())
            data.push_back(line);
        else
            data.back() += "\n" + line;
    }
    return data;
}

//! An XML file that is, or is not, one well-formed document.
struct XmlDocumentCase {
    const char* name;
    std::string text;
    int faultLine; //!< the line refused as not well-formed XML; 0: taken
};

//! XML files made of form (a whole document ending with a line break) that
//! are not one well-formed document, each with the line of its fault (a
//! declaration or processing instruction of many lines before it, two
//! documents joined, a second root, text after the root), and one that is
//! (comments, processing instructions and blanks after the root).
inline std::vector<XmlDocumentCase> NotOneDocumentCases(const std::string& form)
{
    const int after = int(std::count(form.begin(), form.end(), '\n')) + 1;
    return {
        { "a declaration of two lines, an element left open on line 4",
            "<?xml version=\"1.0\"\n  encoding=\"UTF-8\"?>\n<Export>\n<FileInfo>\n", 4 },
        { "an instruction of two lines, an element left open on line 5",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?style sheet\n  here?>\n<Export>\n<FileInfo>\n",
            5 },
        { "two documents joined into one file", form + form, after },
        { "a second root after the root", form + "<Export></Export>\n", after },
        { "a second declaration at the end", form + "<?xml version=\"1.0\"?>\n", after },
        { "text after the root", form + "\nmore\n", after + 1 },
        { "a comment, an instruction and blanks after the root",
            form + "<!-- note -->\n<?pi of\ntwo lines?>\n  \n", 0 },
    };
}

} // namespace ZAVEzi::formtests
