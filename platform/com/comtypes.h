#pragma once

// The small part of COM that the file-manager extension and its host use:
// result codes, 128-bit class and interface ids, and reference counting with
// atomic counts. No registration of its own, no apartments, no marshalling:
// an object is called on the thread that made it.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace ZAVEzi {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;

namespace detail {
constexpr HRESULT ComCode(std::uint32_t code) { return static_cast<HRESULT>(code); }
} // namespace detail

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = detail::ComCode(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = detail::ComCode(0x80004002);
inline constexpr HRESULT E_POINTER = detail::ComCode(0x80004003);
inline constexpr HRESULT E_FAIL = detail::ComCode(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = detail::ComCode(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = detail::ComCode(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = detail::ComCode(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = detail::ComCode(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = detail::ComCode(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = detail::ComCode(0x80040111);
//! A data object without the asked-for format.
inline constexpr HRESULT DV_E_FORMATETC = detail::ComCode(0x80040064);

inline constexpr bool Succeeded(HRESULT result) { return result >= 0; }
inline constexpr bool Failed(HRESULT result) { return result < 0; }
//! A success code carrying a count (QueryContextMenu's number of command ids).
inline constexpr HRESULT MakeSuccessCode(std::uint16_t code) { return code; }
//! The code a result carries (its low word).
inline constexpr unsigned ResultCode(HRESULT result) { return static_cast<std::uint32_t>(result) & 0xFFFF; }

//! A class or interface id.
struct GUID {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4 {};
    bool operator==(const GUID&) const = default;
};
using IID = GUID;
using CLSID = GUID;

//! "{6B1E3C52-0D4A-4F5E-9B1C-2A7D8E4F6A10}": upper-case hex digits in braces,
//! as the registry names classes.
std::string GuidToString(const GUID& guid);

//! "0x80004005": a result code as the messages show it.
std::string ResultToString(HRESULT result);

//! A reference count shared by all interfaces of one object. Counts are
//! atomic: a host may hand an object to another thread, and the module counts
//! live objects from every thread.
class CComRefCount {
public:
    ULONG Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    //! The count after the release; the caller deletes the object at 0.
    ULONG Decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    ULONG Get() const { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<ULONG> count_ {0};
};

} // namespace ZAVEzi
