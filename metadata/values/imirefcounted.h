#pragma once

// Reference-counted base of the library's shared objects and the class records
// by which their kinds are told apart.

namespace ZAVEzi {

//! A static record naming one reference-counted class and its base's record.
struct CImiClassInfo {
    const char* name;            //!< "ZAVEzi::" + class name; informational only
    const CImiClassInfo* parent; //!< the base class's record, none for CImiRefCounted
};

//! Base of every shared library object: a plain (single-thread) reference count
//! and the object's class record.
class CImiRefCounted {
public:
    virtual const CImiClassInfo& GetClassInfo() const;
    virtual ~CImiRefCounted() = default;

    void AddRef() { ++refCount_; }
    //! Drops one reference; the last one destroys the object.
    void Release();
    int GetRefCount() const { return refCount_; }

    //! True when the object's exact class has this record.
    bool IsA(const CImiClassInfo& info) const { return &GetClassInfo() == &info; }
    //! True when the record is the object's own or one of its bases'.
    bool IsKindOf(const CImiClassInfo& info) const;

    static constexpr CImiClassInfo classInfo{"ZAVEzi::CImiRefCounted", nullptr};

protected:
    CImiRefCounted() = default;
    // A copy is a new object: it starts without references.
    CImiRefCounted(const CImiRefCounted&) : refCount_(0) {}
    CImiRefCounted& operator=(const CImiRefCounted&) { return *this; }

private:
    int refCount_ = 0;
};

} // namespace ZAVEzi

//! Declares a class's record, whose parent is the record of Base, and the
//! override that returns it. Use inside the class body.
#define IMI_DECLARE_CLASS(Class, Base)                                                   \
public:                                                                                  \
    static constexpr ::ZAVEzi::CImiClassInfo classInfo{"ZAVEzi::" #Class, &Base::classInfo}; \
    const ::ZAVEzi::CImiClassInfo& GetClassInfo() const override { return classInfo; }   \
                                                                                         \
private:
