/*
 * Passes the command line to RunShellHost and exits with the status it returns.
 */
#include "shellext/host/shellhost.h"

int main(int argc, char** argv) { return ZAVEzi::RunShellHost(argc, argv); }
