/*
 * Gives classes a run-time identity: each CRuntimeClass enters itself in one shared list, links to
 * its base and may hold a factory function. FromName searches the list, and IsDerivedFrom follows
 * the links.
 */
#include "ui/runtime.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {
std::vector<const CRuntimeClass*>& Registered() {
    // A function-local static exists as soon as the first constructor needs it, whatever order
    // static objects are initialised in, and outlives the static objects that entered themselves.
    static std::vector<const CRuntimeClass*> classes;
    return classes;
}
}  // namespace

CRuntimeClass::CRuntimeClass(const char* name, const CRuntimeClass* base, Factory factory)
    : m_lpszClassName(name), m_pBaseClass(base), m_pfnCreateObject(factory) {
    Registered().push_back(this);
}

CRuntimeClass::~CRuntimeClass() {
    std::erase(Registered(), this);
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
        // A class counts as derived from itself, and a null base gives false.
        if (c == base) return true;
    }
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name) {
    // Newest first, so that a class of a module loaded later is found before an unloaded namesake.
    const auto& all = Registered();
    auto it = std::find_if(all.rbegin(), all.rend(),
                           [&](const CRuntimeClass* c) { return name == c->m_lpszClassName; });
    return it == all.rend() ? nullptr : *it;
}

const CRuntimeClass CObject::kRuntimeClass{"CObject", nullptr, nullptr};

}  // namespace ui
