/*
 * Sets up the two IPTC pages. The general page lists ten text fields of the application record,
 * caption and special instructions as multi-line boxes. The image page builds from an empty table.
 */
#include "editing/editmetaiptcdlgpages.h"

namespace ZAVEzi {

CEditMetaIptcGeneralDlgPage::CEditMetaIptcGeneralDlgPage(CImiMetadata* block, QWidget* parent)
    : CEditMetaDlgPage(block, parent)
{
    using K = FieldKind;
    BuildFields({
        {1080, 1090, "/Iptc/Application/ObjectName", "Object Name"},
        {1081, 1091, "/Iptc/Application/Headline", "Headline"},
        {1082, 1092, "/Iptc/Application/Byline", "Byline"},
        {1083, 1093, "/Iptc/Application/BylineTitle", "Byline Title"},
        {1084, 1094, "/Iptc/Application/Credit", "Credit"},
        {1085, 1095, "/Iptc/Application/Copyright", "Copyright"},
        {1086, 1096, "/Iptc/Application/Writer", "Writer"},
        {1087, 1097, "/Iptc/Application/Source", "Source"},
        {1088, 1098, "/Iptc/Application/Caption", "Caption", K::MultiLineEdit},
        {1089, 1099, "/Iptc/Application/SpecialInstructions", "Special Instructions", K::MultiLineEdit},
    });
}

CEditMetaIptcImageDlgPage::CEditMetaIptcImageDlgPage(CImiMetadata* block, QWidget* parent)
    : CEditMetaDlgPage(block, parent)
{
    // An empty table still runs BuildFields, which adds only the stretch row. With no rows and no
    // couples, the page's exchanges and Validate succeed and Apply writes nothing.
    BuildFields({});
}

} // namespace ZAVEzi
