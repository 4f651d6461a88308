// The batch command-line parser over arbitrary text (nothing is run).

#include "desktop/commandline.h"
#include "desktop/exception.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The bytes become the command text as they are, embedded zero bytes included.
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        // The resolver knows only two tag paths and answers 0 for any other path; Exception is the
        // parser refusing the text, which the fuzzer ignores.
        CommandLine line(text, [](const std::string& path) -> ZAVEzi::TagId {
            return path == "/Exif/Image/Artist" ? 0x0201013B : path == "/Iptc/Application/Keywords" ? 0x03020019 : 0;
        });
    } catch (const Exception&) {
    }
    return 0;
}
