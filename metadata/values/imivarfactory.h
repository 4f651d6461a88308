#pragma once

// Factories of new metadata values: by a registry tag or by a value type.

#include "metadata/registry/tagid.h"
#include "metadata/values/imivar.h"

namespace ZAVEzi {

//! A new value for the tag of the process-wide registry: the class of the
//! tag's value type with the tag's minimum count of zero elements, or one
//! of the special classes (EXIF date-times, GPS coordinates, user comment).
//! Empty for group and subgroup ids, ids without a tag node, and types
//! without a value class.
CImiVarRef CreateVarForTag(TagId id);
//! A new empty value of the class of the type code; empty for 0, 6, 8, 14
//! and codes above 16. Never one of the special classes.
CImiVarRef CreateVarForType(CImiVarType type);

} // namespace ZAVEzi
