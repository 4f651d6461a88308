// tagsmith-crashreport PROGRAM FOLDER/
//
// Started by the crash handler of PROGRAM after it wrote errlog.txt (and,
// when gdb is installed, crash.dmp) into FOLDER: tells the user what
// happened and where the files are, with the first lines of the report.

#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>

namespace {

bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: tagsmith-crashreport PROGRAM FOLDER\n";
        return 2;
    }
    const std::string program = argv[1];
    std::string folder = argv[2];
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string report = folder + "errlog.txt";
    const std::string dump = folder + "crash.dmp";
    if (!isRegularFile(report)) {
        std::cerr << "\n" << program << " stopped unexpectedly; no report was found in " << folder << ".\n";
        return 1;
    }

    std::cerr << "\n" << program << " stopped unexpectedly. Its report is\n  " << report << "\n";
    if (isRegularFile(dump))
        std::cerr << "and a core dump of the process is\n  " << dump << "\n";
    std::cerr << "Please send the report to the developers, with what you were doing.\n\n";

    // The report's first paragraphs: what happened, where and when.
    std::ifstream file(report);
    std::string line;
    int paragraphs = 0;
    while (paragraphs < 3 && std::getline(file, line)) {
        if (line.empty())
            ++paragraphs;
        std::cerr << "  " << line << "\n";
    }
    return 0;
}
