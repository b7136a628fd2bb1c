#pragma once
// Run-time class information: each class has a record with its name, its base and, where it can be
// created dynamically, a factory. Records register themselves so that a class can be found by name.
#include <string_view>

namespace ui {

class CObject;

struct CRuntimeClass {
    using Factory = CObject* (*)();

    CRuntimeClass(const char* name, const CRuntimeClass* base, Factory factory);
    ~CRuntimeClass();
    CRuntimeClass(const CRuntimeClass&) = delete;
    CRuntimeClass& operator=(const CRuntimeClass&) = delete;

    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    Factory m_pfnCreateObject;  // null when the class is not dynamically creatable

    // A new object of the class, or null when it cannot be created dynamically.
    CObject* CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;

    // The registered class of that name (in any loaded module), or null.
    static const CRuntimeClass* FromName(std::string_view name);
};

// The factory that dynamic creation stores for a class.
template <class T>
CObject* CreateObjectOf() {
    return new T;
}

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &kRuntimeClass; }
    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

    static const CRuntimeClass kRuntimeClass;
};

// The object as T when its run-time class derives from T's, else null.
template <class T>
T* DynamicDowncast(CObject* object) {
    return object != nullptr && object->IsKindOf(&T::kRuntimeClass) ? static_cast<T*>(object) : nullptr;
}

}  // namespace ui
