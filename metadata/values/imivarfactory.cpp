#include "metadata/values/imivarfactory.h"

namespace ZAVEzi {

// Filled in once the value classes are available.
CImiVarRef CreateVarForTag(TagId)
{
    return {};
}

CImiVarRef CreateVarForType(CImiVarType)
{
    return {};
}

} // namespace ZAVEzi
