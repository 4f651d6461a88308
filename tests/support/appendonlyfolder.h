#pragma once

// File operations of an append-only folder (or one made read-only under a
// run): files are made and renamed, the temporary files "IMI…" cannot be
// removed.

#include "platform/fileops/imifileops.h"

#include <cerrno>
#include <filesystem>

namespace testsupport {

//! Base is the file operations the others come from (the system's, or a
//! test's recording ones).
template <class Base = ZAVEzi::CImiFileOps>
class AppendOnlyFolder : public Base {
public:
    int Unlink(const char* path) override
    {
        if (std::filesystem::path(path).filename().string().rfind("IMI", 0) == 0
            && (refusalsLeft < 0 || refusalsLeft-- > 0)) {
            ++refused;
            errno = EPERM;
            return -1;
        }
        return Base::Unlink(path);
    }

    //! How many removals are refused before they work again (every one when
    //! negative).
    int refusalsLeft = -1;
    int refused = 0;
};

} // namespace testsupport
