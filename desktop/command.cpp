#include "desktop/command.h"

#include "desktop/exception.h"
#include "metadata/values/imivarrational.h"
#include "platform/registry/imiregistrykey.h"

#include <charconv>
#include <cmath>
#include <cstdint>

// The commands that work on an image need the image engine (opening, reading,
// changing and saving an image's metadata), which this build does not hold
// yet: they end the run with NotAvailableText and their keyword.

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

[[noreturn]] void throwNotAvailable(const char* keyword)
{
    throw Exception(NotAvailableText, keyword);
}

} // namespace

Command::~Command() = default;

void CommandClearMetadata::Execute(CommandImage&)
{
    throwNotAvailable("ClearExif");
}

CommandEditMetadata::CommandEditMetadata(std::vector<std::string> names, std::vector<std::string> values)
    : names_(std::move(names))
    , values_(std::move(values))
{
}

void CommandEditMetadata::Execute(CommandImage&)
{
    throwNotAvailable("tag values");
}

std::optional<std::string> CommandEditMetadata::ApertureToApex(std::string_view text)
{
    return apexOf(text, 2.0);
}

std::optional<std::string> CommandEditMetadata::ShutterSpeedToApex(std::string_view text)
{
    return apexOf(text, 1.0);
}

void CommandExportCSVMetadata::Execute(CommandImage&)
{
    throwNotAvailable("ExportCSV");
}

void CommandExportExcelMetadata::Execute(CommandImage&)
{
    throwNotAvailable("ExportExcel");
}

void CommandExportXMLMetadata::Execute(CommandImage&)
{
    throwNotAvailable("ExportXML");
}

void CommandImportCSVMetadata::Execute(CommandImage&)
{
    throwNotAvailable("ImportCSV");
}

void CommandImportExcelMetadata::Execute(CommandImage&)
{
    throwNotAvailable("ImportExcel");
}

void CommandImportXMLMetadata::Execute(CommandImage&)
{
    throwNotAvailable("ImportXML");
}

void CommandStartUpFolder::Execute(CommandImage&) {}

bool CommandStartUpFolder::Store() const
{
    auto key = ZAVEzi::CImiRegistryKey::Create(ZAVEzi::ImiRegistryRoot::CurrentUser, ZAVEzi::TagsmithKeyPath);
    return key && key->SetString("cwd", folder_);
}
