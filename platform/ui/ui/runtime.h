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

// One line in a class body declares the class's run-time class record and the override that returns
// it; one line at namespace scope defines the record under the class's own name, with a factory
// (UI_IMPLEMENT_DYNCREATE) or without (UI_IMPLEMENT_DYNAMIC). Declaring leaves the access public.
// clang-format off
#define UI_DECLARE_RUNTIME_CLASS()                                                                  \
  public:                                                                                           \
    const ::ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }          \
    static const ::ui::CRuntimeClass kRuntimeClass
#define UI_IMPLEMENT_DYNAMIC(class_, base)                                                          \
    const ::ui::CRuntimeClass class_::kRuntimeClass{#class_, &base::kRuntimeClass, nullptr}
#define UI_IMPLEMENT_DYNCREATE(class_, base)                                                        \
    const ::ui::CRuntimeClass class_::kRuntimeClass{#class_, &base::kRuntimeClass,                  \
                                                    &::ui::CreateObjectOf<class_>}
// clang-format on

// The object as T when its run-time class derives from T's, else null.
template <class T>
T* DynamicDowncast(CObject* object) {
    return object != nullptr && object->IsKindOf(&T::kRuntimeClass) ? static_cast<T*>(object) : nullptr;
}

}  // namespace ui
