// The owner with the built-in tables: kept apart from imiserver.cpp so that
// programs building small registries of their own need no tables.

#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagtables.h"

namespace ZAVEzi {

CImiServer::CImiServer()
    : CImiServer({ BuildFileTags, BuildExifTags, BuildIptcTags, BuildXmpTags })
{
}

} // namespace ZAVEzi
