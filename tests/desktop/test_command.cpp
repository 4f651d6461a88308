/*
 * Checks three things in the desktop code: how Exception joins its text and detail, how
 * CommandEditMetadata turns aperture and shutter-speed fractions into APEX values or refuses them,
 * and that CommandStartUpFolder writes its folder into the current user's registry key. APEX
 * results are compared by value through fractionValue, so any fraction within 1e-5 of the expected
 * number passes, whatever its numerator and denominator.
 */
#include "desktop/command.h"
#include "desktop/exception.h"
#include "platform/registry/imiregistrykey.h"
#include "tests/desktop/textfiles.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

namespace {

// "n/d" as a number; NaN when the text is not a fraction of two integers.
double fractionValue(const std::string& text)
{
    const auto slash = text.find('/');
    long long numerator = 0;
    long long denominator = 0;
    // Both from_chars calls must stop exactly at the slash and at the end of the text. So "28/10"
    // gives 2.8, while "2.8/1" stops at the dot and gives NaN. A NaN then fails EXPECT_NEAR, so
    // malformed output from the converters fails the test.
    if (slash == std::string::npos
        || std::from_chars(text.data(), text.data() + slash, numerator).ptr != text.data() + slash
        || std::from_chars(text.data() + slash + 1, text.data() + text.size(), denominator).ptr
            != text.data() + text.size()
        || denominator == 0)
        return std::nan("");
    return double(numerator) / double(denominator);
}

} // namespace

TEST(AnException, joinsTextAndDetailWithOneBlank)
{
    // An empty detail adds no trailing blank, so the text comes back unchanged.
    EXPECT_EQ(Exception("Syntax error", "").GetText(), "Syntax error");
    EXPECT_EQ(Exception("Unable to find path", "/a b").GetText(), "Unable to find path /a b");
    EXPECT_EQ(Exception("Invalid tag name:", "/Exif/X").GetText(), "Invalid tag name: /Exif/X");
}

TEST(ACommandEditMetadata, convertsApertureAndShutterSpeedToApexValues)
{
    const struct {
        const char* text;
        bool aperture;
        double expected;
    } cases[] = {
        { "28/10", true, 2.0 * std::log2(2.8) },    // about 2.97
        { "2.8/1", true, 2.0 * std::log2(2.8) },    // decimals are read whole, not as 2/1
        { "56/10", true, 2.0 * std::log2(5.6) },    // about 4.97
        { "1/1", true, 0.0 },                       // 0/1
        { "125/1", false, std::log2(125.0) },       // about 6.97
        { "1/125", false, -std::log2(125.0) },      // about -6.97, a negative rational
        { "/1/2", false, -1.0 },                    // leading slashes are skipped
    };
    for (const auto& c : cases) {
        const auto result = c.aperture ? CommandEditMetadata::ApertureToApex(c.text)
                                       : CommandEditMetadata::ShutterSpeedToApex(c.text);
        // ASSERT ends the test at the first refused text, before the empty result could be read
        // through *result.
        ASSERT_TRUE(result) << c.text;
        EXPECT_NEAR(fractionValue(*result), c.expected, 1e-5) << c.text << " gave " << *result;
    }
}

TEST(ACommandEditMetadata, refusesValuesWithoutAPositiveFiniteFraction)
{
    // "-28/10" used to never end, "2.8x/1" was read as 2/1.
    for (const char* text : { "0/1", "-28/10", "28/-10", "5.6", "28/0", "0/0", "2.8x/1", "28/10/2", "28/10 ",
             "", "/", "a/b", "inf/1", "nan/1", "1e308/1e-308" }) {
        EXPECT_FALSE(CommandEditMetadata::ApertureToApex(text)) << text;
        EXPECT_FALSE(CommandEditMetadata::ShutterSpeedToApex(text)) << text;
    }
}

TEST(ACommandStartUpFolder, storesTheFolderAsTheCwdStringOfTheUsersKey)
{
    TempFolder config;
    // Store and the Open below both run under this redirection, so the key is read back from the
    // temporary folder.
    ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
    ASSERT_TRUE(CommandStartUpFolder("/home/ann/My Pictures, 2024").Store());
    const auto key = ZAVEzi::CImiRegistryKey::Open(ZAVEzi::ImiRegistryRoot::CurrentUser, "SOFTWARE\\Fernwick\\Tagsmith");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryString("cwd"), "/home/ann/My Pictures, 2024");
}
