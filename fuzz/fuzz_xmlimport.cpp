// The XML form's import over arbitrary bytes.

#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto image = fuzzsupport::FreshImage("exif.jpg");
    if (image)
        image->ImportXml(fuzzsupport::WriteInput(data, size, ".xml"));
    return 0;
}
