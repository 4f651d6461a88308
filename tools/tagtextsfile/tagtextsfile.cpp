// Writes the tag texts file of the built-in registry (titles, descriptions and
// flags of every tag), the file the install puts beside the program's data.
//
//   tagtextsfile OUT.tags

#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.tags\n", argv[0]);
        return 2;
    }
    ZAVEzi::CImiServer server;
    if (!ZAVEzi::CTagsRegistryServer::GetInstance()->SaveTagTexts(argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
