#include "desktop/command.h"

#include "desktop/commandengine.h"
#include "desktop/exception.h"
#include "metadata/files/imicappedtextlist.h"
#include "metadata/files/imienginelog.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imiimportlimits.h"
#include "metadata/values/imivarrational.h"
#include "platform/registry/imiregistrykey.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A decimal number filling the whole text; none for anything else ("", "2.8x",
// "1/2", "inf" and "nan" included).
std::optional<double> parseDecimal(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "n/d" (leading slashes skipped, as the value lists have always allowed) as
// n / d; none unless both parts are decimal numbers and the quotient is a
// finite number above zero.
std::optional<double> parsePositiveFraction(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto numerator = parseDecimal(text.substr(0, slash));
    const auto denominator = parseDecimal(text.substr(slash + 1));
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    const double x = *numerator / *denominator;
    if (!std::isfinite(x) || x <= 0)
        return std::nullopt;
    return x;
}

// The number in single precision as a reduced decimal fraction, in the signed
// rational text form "n/d"; none when it does not fit 32 bits.
std::optional<std::string> signedRationalText(double number)
{
    ZAVEzi::CImiSRational rational;
    if (!rational.FromFloat(float(number)))
        return std::nullopt;
    return std::to_string(rational.numerator) + "/" + std::to_string(rational.denominator);
}

std::optional<std::string> apexOf(std::string_view text, double factor)
{
    const auto x = parsePositiveFraction(text);
    if (!x)
        return std::nullopt;
    const double apex = factor * std::log(*x) / std::log(2.0);
    return signedRationalText(apex);
}

bool isReadableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

} // namespace

Command::~Command() = default;

void CommandClearMetadata::Execute(CommandImage& image)
{
    // Clears EXIF, IPTC and XMP and drops the block, so the save writes the
    // engine's now empty metadata.
    if (ZAVEzi::ImiFailed(image->ClearAllMetadata())) {
        const std::string path = image->GetFileIo().GetPath();
        image.Release();
        throw Exception("Unable to save file", path);
    }
    image->SetMetadata({});
    ReplaceOriginalWithTempFile(image);
}

CommandEditMetadata::CommandEditMetadata(std::vector<std::string> names, std::vector<std::string> values)
    : names_(std::move(names))
    , values_(std::move(values))
{
}

void CommandEditMetadata::Execute(CommandImage& image)
{
    using ZAVEzi::CImiMetadata;
    const std::string path = image->GetFileIo().GetPath();
    const auto refuse = [&](std::size_t i, const std::string& cause) {
        ReportFailure(path, "cannot set " + names_[i] + " to \"" + values_[i] + "\": " + cause);
        image.Release();
        throw Exception("Unable to set value", values_[i]);
    };
    const ZAVEzi::CImiAutoRef<CImiMetadata> block = image->GetMetadata();
    // The values are set into a copy whose items count as unchanged, so that
    // only the values set here are merged into the block and written.
    auto copy = block ? ZAVEzi::CImiAutoRef<CImiMetadata>::Make(*block) : ZAVEzi::CImiAutoRef<CImiMetadata>::Make();
    copy->SetModifiedFlags(0);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const std::string& name = names_[i];
        const ZAVEzi::TagId id = FindCommandTagId(name);
        std::string notWritable;
        // A value that the save would skip is refused before anything is written.
        if (id == 0 || !ZAVEzi::CImiImage::IsWritableTag(id, &notWritable))
            refuse(i, id == 0 ? "the tag is unknown" : notWritable);
        std::optional<std::string> text = values_[i];
        if (name == "/Exif/Photo/Aperture" || name == "/Exif/Photo/MaxAperture")
            text = ApertureToApex(values_[i]);
        else if (name == "/Exif/Photo/ShutterSpeed")
            text = ShutterSpeedToApex(values_[i]);
        if (!text)
            refuse(i, "the value is not a fraction n/d above zero");
        if (copy->SetValueFromText(id, *text) == 0)
            refuse(i, "the value does not suit the tag");
        // A value the image's format cannot hold is refused here too, not
        // dropped by the engine's writer.
        if (const ZAVEzi::CImiVarRef value = copy->GetValue(id)) {
            if (const std::string tooLarge = ZAVEzi::ValueTooLargeReason(*image, id, *value); !tooLarge.empty())
                refuse(i, tooLarge);
        }
    }
    // Values that the image holds already change nothing: no rewrite.
    if (!block) {
        image->SetMetadata(copy);
    } else if (!block->ApplyIfItChanges(*copy)) {
        image.Release();
        return;
    }
    ReplaceOriginalWithTempFile(image);
}

std::optional<std::string> CommandEditMetadata::ApertureToApex(std::string_view text)
{
    return apexOf(text, 2.0);
}

std::optional<std::string> CommandEditMetadata::ShutterSpeedToApex(std::string_view text)
{
    return apexOf(text, 1.0);
}

void CommandExportCSVMetadata::Execute(CommandImage& image)
{
    // The File, Exif and Iptc lines of the CSV form; the XMP stays out.
    std::string text;
    if (const auto block = image->GetMetadata()) {
        for (const ZAVEzi::GroupFilter group : { ZAVEzi::TagGroupFile, ZAVEzi::TagGroupExif, ZAVEzi::TagGroupIptc })
            block->WriteCsv(text, group);
    }
    const std::string path = image->GetFileIo().GetPath() + ".txt";
    std::string reason;
    if (ZAVEzi::ImiFailed(ZAVEzi::WriteFileReplacing(path, text, &reason))) {
        ReportFailure(path, reason);
        throw Exception("Unable to save file", path);
    }
}

void CommandExportExcelMetadata::Execute(CommandImage& image)
{
    // The two-column sheet (Tag, ValueOfTag) of the File, Exif and Iptc items;
    // the XMP stays out.
    std::vector<ZAVEzi::TagId> tags;
    if (const auto block = image->GetMetadata()) {
        std::set<ZAVEzi::TagId> seen;
        for (const auto& item : block->Items()) {
            const ZAVEzi::TagId id = item.GetTagId();
            if (!item.MatchesFilter(ZAVEzi::TagGroupXmp) && seen.insert(id).second)
                tags.push_back(id);
        }
    }
    const std::string path = image->GetFileIo().GetPath() + ".xls";
    const ZAVEzi::ImiResult result = image->ExportExcelTemplate(path, false, std::move(tags));
    if (result != ZAVEzi::S_IMI_OK)
        ReportFailure(path, image->GetWorkbookFailure());
    switch (result) {
    case ZAVEzi::S_IMI_OK:
        return;
    case ZAVEzi::E_IMI_CANNOT_OPEN:
    case ZAVEzi::E_IMI_FILE_IN_USE:
        throw Exception("The file " + path + " cannot be opened.", "");
    case ZAVEzi::E_IMI_BAD_FORMAT:
        throw Exception("The table Tagsmith already exists in the Excel file.", "");
    default:
        throw Exception("Unable to save file", path);
    }
}

void CommandExportXMLMetadata::Execute(CommandImage& image)
{
    const std::string path = image->GetFileIo().GetPath() + ".xml";
    if (ZAVEzi::ImiFailed(image->ExportXml(path))) {
        const std::string& reason = image->GetExportProblem();
        ReportFailure(path, reason.empty() ? "cannot write the file" : reason);
        throw Exception("Unable to save file", path);
    }
}

namespace {

//! An import that the image cannot take whole (a value too long for its
//! format, too many values) ends the run before anything is written.
void refuseTooLargeImport(CommandImage& image, ZAVEzi::ImiResult result, const std::string& source)
{
    if (result != ZAVEzi::E_IMI_TOO_LARGE)
        return;
    const std::string reason = image->GetImportRefusal();
    ReportFailure(image->GetFileIo().GetPath(), "cannot take the values of " + source + ": " + reason);
    image.Release();
    throw Exception("Unable to set value", "(" + reason + ")");
}

//! Names on one line the values of the form that the image's last import
//! did not set, and why (the first ones, then how many more): the run goes
//! on, with the values it did set.
void reportValuesNotSet(const CommandImage& image)
{
    const auto& rejections = image->GetImportRejections();
    if (rejections.empty())
        return;
    ZAVEzi::WriteFileWarning(image->GetFileIo().GetPath(), ZAVEzi::ImportNotSetText(rejections));
}

//! Names an import's source and why it cannot be used, from the image's
//! last import.
void reportImportProblem(CommandImage& image, const std::string& source)
{
    const std::string& problem = image->GetImportProblem();
    ReportFailure(source, problem.empty() ? "cannot import the file" : problem);
}

} // namespace

void CommandImportCSVMetadata::Execute(CommandImage& image)
{
    const ZAVEzi::ImiResult result = image->ImportCsv(source_);
    refuseTooLargeImport(image, result, source_);
    if (result == ZAVEzi::E_IMI_BAD_FORMAT) {
        // Not the CSV form (an XML form, a picture ...): the run ends, as
        // for a workbook without its worksheet.
        reportImportProblem(image, source_);
        image.Release();
        throw Exception("Invalid format file " + source_, "");
    }
    if (ZAVEzi::ImiFailed(result)) {
        reportImportProblem(image, source_);
        image.Release();
        throw Exception("Unable to open file", source_);
    }
    reportValuesNotSet(image);
    ReplaceOriginalWithTempFile(image);
}

void CommandImportExcelMetadata::Execute(CommandImage& image)
{
    const ZAVEzi::ImiResult result = image->ImportExcel(source_);
    refuseTooLargeImport(image, result, source_);
    if (ZAVEzi::ImiFailed(result)) {
        if (!image->GetWorkbookFailure().empty())
            ReportFailure(source_, image->GetWorkbookFailure());
        image.Release();
        // A readable file that gives no worksheet "Tagsmith" is of the wrong format.
        if (isReadableFile(source_))
            throw Exception("Invalid format file " + source_, "");
        throw Exception("The file " + source_ + " cannot be opened.", "");
    }
    reportValuesNotSet(image);
    ReplaceOriginalWithTempFile(image);
}

void CommandImportXMLMetadata::Execute(CommandImage& image)
{
    const ZAVEzi::ImiResult result = image->ImportXml(source_);
    refuseTooLargeImport(image, result, source_);
    if (ZAVEzi::ImiFailed(result)) {
        reportImportProblem(image, source_);
        image.Release();
        throw Exception("Unable import from XML", "");
    }
    reportValuesNotSet(image);
    ReplaceOriginalWithTempFile(image);
}

void CommandStartUpFolder::Execute(CommandImage&) {}

bool CommandStartUpFolder::Store() const
{
    auto key = ZAVEzi::CImiRegistryKey::Create(ZAVEzi::ImiRegistryRoot::CurrentUser, ZAVEzi::TagsmithKeyPath);
    return key && key->SetString("cwd", folder_);
}
