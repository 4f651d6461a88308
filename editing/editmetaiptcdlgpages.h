#pragma once

#include "editing/editmetadlgpage.h"

namespace ZAVEzi {

//! The "IPTC General" page: ten text fields of the IPTC application record;
//! caption and special instructions take several lines.
class CEditMetaIptcGeneralDlgPage : public CEditMetaDlgPage {
    Q_OBJECT

public:
    //! Adds the fields and loads them from the block (not owned).
    explicit CEditMetaIptcGeneralDlgPage(CImiMetadata* block, QWidget* parent = nullptr);
};

//! An IPTC image page without fields; the Edit Properties dialog keeps one
//! but shows no tab for it.
class CEditMetaIptcImageDlgPage : public CEditMetaDlgPage {
    Q_OBJECT

public:
    explicit CEditMetaIptcImageDlgPage(CImiMetadata* block, QWidget* parent = nullptr);
};

} // namespace ZAVEzi
