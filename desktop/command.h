#pragma once

// The batch commands: one object per command line, run once per image.

#include "metadata/values/imiautoref.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {
class CImiImage;
}

//! The caller's smart pointer to an opened image whose metadata has been read.
using CommandImage = ZAVEzi::CImiAutoRef<ZAVEzi::CImiImage>;

//! A batch command. CommandLine makes one from the keyword or the tag-value
//! list and calls Execute once per opened image. Failures and results leave as
//! a thrown Exception; a command that returns has done its work on that image.
class Command {
public:
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    //! Runs the command on one image. A command that rewrites the file resets
    //! image to none (releasing the file's mapping) before it replaces the file.
    virtual void Execute(CommandImage& image) = 0;
    //! False for a command that uses no XMP item and never rewrites the
    //! image: its images are opened without their XMP (CImiImage::OpenWithoutXmp).
    virtual bool UsesXmp() const { return true; }
    //! True for a command that clears the XMP of every image it rewrites: its
    //! images are opened with CImiImage::OpenForClearing.
    virtual bool ClearsXmp() const { return false; }

protected:
    Command() = default;
};

//! "ClearExif": clears EXIF, IPTC and XMP, then rewrites the file.
class CommandClearMetadata : public Command {
public:
    void Execute(CommandImage& image) override;
    bool ClearsXmp() const override { return true; }
};

//! A tag-value list: sets each value, then rewrites the file.
class CommandEditMetadata : public Command {
public:
    //! names are tag paths beginning with "/", values their texts, pairwise.
    CommandEditMetadata(std::vector<std::string> names, std::vector<std::string> values);
    void Execute(CommandImage& image) override;

    const std::vector<std::string>& Names() const { return names_; }
    const std::vector<std::string>& Values() const { return values_; }

    //! An f-number written as a fraction ("28/10") as its APEX value
    //! 2 * log2(x), in the signed rational text form ("-3/2"). Both parts are
    //! decimal numbers ("2.8/1" is 2.8). Returns none for text that is not
    //! exactly "n/d", for x <= 0 and for a result that is not finite or does
    //! not fit a 32-bit fraction.
    static std::optional<std::string> ApertureToApex(std::string_view text);
    //! As ApertureToApex with the APEX value log2(x) of a shutter speed
    //! ("125/1" about 6.97, "1/125" about -6.97).
    static std::optional<std::string> ShutterSpeedToApex(std::string_view text);

private:
    std::vector<std::string> names_;
    std::vector<std::string> values_;
};

//! "ExportCSV": writes the File, Exif and Iptc values to the image path + ".txt".
class CommandExportCSVMetadata : public Command {
public:
    void Execute(CommandImage& image) override;
    bool UsesXmp() const override { return false; }
};

//! "ExportExcel": writes the File, Exif and Iptc values to the image path + ".xls".
class CommandExportExcelMetadata : public Command {
public:
    void Execute(CommandImage& image) override;
    bool UsesXmp() const override { return false; }
};

//! "ExportXML": writes the image's metadata to the image path + ".xml".
class CommandExportXMLMetadata : public Command {
public:
    void Execute(CommandImage& image) override;
    bool UsesXmp() const override { return false; }
};

//! Base of the three imports: keeps the source file's path.
class CommandImportMetadata : public Command {
public:
    const std::string& SourcePath() const { return source_; }

protected:
    explicit CommandImportMetadata(std::string source) : source_(std::move(source)) {}
    std::string source_;
};

//! "ImportCSV" with a source: sets the EXIF and IPTC values of a CSV text file.
class CommandImportCSVMetadata : public CommandImportMetadata {
public:
    explicit CommandImportCSVMetadata(std::string source) : CommandImportMetadata(std::move(source)) {}
    void Execute(CommandImage& image) override;
};

//! "ImportExcel" with a source: sets the values of a two-column spreadsheet.
class CommandImportExcelMetadata : public CommandImportMetadata {
public:
    explicit CommandImportExcelMetadata(std::string source) : CommandImportMetadata(std::move(source)) {}
    void Execute(CommandImage& image) override;
};

//! "ImportXML" with a source: imports an XML file into the image.
class CommandImportXMLMetadata : public CommandImportMetadata {
public:
    explicit CommandImportXMLMetadata(std::string source) : CommandImportMetadata(std::move(source)) {}
    void Execute(CommandImage& image) override;
};

//! "StartUpFolder": the folder the window opens in.
class CommandStartUpFolder : public Command {
public:
    explicit CommandStartUpFolder(std::string folder) : folder_(std::move(folder)) {}
    //! Does nothing: the folder is not a per-image command.
    void Execute(CommandImage& image) override;
    //! Writes the folder as the string value "cwd" of the program's key of the
    //! current user. Returns false when the key cannot be made or written.
    bool Store() const;

    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};
