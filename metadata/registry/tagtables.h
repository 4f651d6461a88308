#pragma once

// The builders of the built-in tag tables. Each fills its group into the
// process-wide registry (CTagsRegistryServer::GetInstance()); CImiServer runs
// them in the order File, Exif, Iptc, Xmp.

namespace ZAVEzi {

void BuildFileTags();
void BuildExifTags();
void BuildIptcTags();
void BuildXmpTags();

} // namespace ZAVEzi
