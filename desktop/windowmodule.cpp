// The entry of libtagsmithwindow.so: the window mode, loaded by the program
// only when it opens its window (batch mode links no GUI library).

#include "desktop/mainframe.h"
#include "desktop/windowmodule.h"

extern "C" __attribute__((visibility("default"))) int TagsmithRunWindowMode()
{
    return ZAVEzi::RunWindowMode();
}
