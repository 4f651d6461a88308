#include "desktop/commandengine.h"

#include "desktop/command.h"
#include "desktop/exception.h"

// This build does not hold the image engine yet: no image can be opened, so a
// run over any supported file ends with NotAvailableText and that file's path.

void RunCommandOnImage(Command&, const std::string& path)
{
    throw Exception(NotAvailableText, path);
}
