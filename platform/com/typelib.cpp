/*
 * Serves type libraries and their type infos out of descriptions held in memory, and records them
 * in the registry. Two tables must agree before a library can be loaded: the registry leads from
 * library id, version and language to a module path, and a map in this process leads from that
 * path to the description. RegisterTypeLib fills the first, ProvideTypeLibResource the second, and
 * LoadRegTypeLib follows both in turn. Descriptions are kept by pointer and never copied whole, so
 * they must outlive the map entry and the objects made from them.
 */
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "com/counted.h"
#include "com/dispatch.h"
#include "registry/registry.h"

namespace com {

namespace {

class TypeInfo : public Counted<ITypeInfo> {
  public:
    TypeInfo(GUID guid, std::string name, std::string doc, const std::vector<MethodDesc>* methods)
        : guid_(guid), name_(std::move(name)), doc_(std::move(doc)), methods_(methods) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(iid, IID_ITypeInfo, object);
    }
    HRESULT STDMETHODCALLTYPE GetGuid(GUID* guid) override {
        if (guid == nullptr) return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    // Looks up only names[0], without regard to case. Further names would be parameter names,
    // which are not resolved: with count 2 and a known method, ids[0] gets its dispid but the
    // answer is still DISP_E_UNKNOWNNAME.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(const char* const* names, UINT count, DISPID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
        if (methods_ != nullptr) {
            for (const MethodDesc& m : *methods_) {
                if (strcasecmp(m.name.c_str(), names[0]) == 0) {
                    ids[0] = m.dispid;
                    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
                }
            }
        }
        ids[0] = -1;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(DISPID memid, std::string* name, std::string* doc) override {
        // The id -1 stands for the type itself, not for one of its methods.
        if (memid == -1) {
            if (name != nullptr) *name = name_;
            if (doc != nullptr) *doc = doc_;
            return S_OK;
        }
        if (methods_ != nullptr) {
            for (const MethodDesc& m : *methods_) {
                if (m.dispid != memid) continue;
                if (name != nullptr) *name = m.name;
                // Methods carry no help text here, so a caller's old string is emptied instead of
                // being left to pass for one.
                if (doc != nullptr) doc->clear();
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

  private:
    GUID guid_;
    std::string name_, doc_;
    // Points into the library's description, so a TypeInfo may outlive the TypeLib that made it
    // but not the description. Null for a coclass, on which every name lookup therefore fails.
    const std::vector<MethodDesc>* methods_;
};

class TypeLib : public Counted<ITypeLib> {
  public:
    explicit TypeLib(const TypeLibDesc* desc) : d_(desc) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(iid, IID_ITypeLib, object);
    }
    UINT STDMETHODCALLTYPE GetTypeInfoCount() override {
        return static_cast<UINT>(d_->interfaces.size() + d_->coclasses.size());
    }
    // Indexes run through the interfaces first and then the coclasses. With 2 interfaces and 1
    // coclass, index 2 becomes 0 after the subtraction and gives the coclass; index 3 becomes 1
    // and is not found.
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        if (index < d_->interfaces.size()) {
            const DispInterfaceDesc& i = d_->interfaces[index];
            *info = new TypeInfo(i.iid, i.name, i.helpString, &i.methods);
            return S_OK;
        }
        // Cannot wrap below zero: a smaller index has already returned above.
        index -= static_cast<UINT>(d_->interfaces.size());
        if (index < d_->coclasses.size()) {
            const CoClassDesc& c = d_->coclasses[index];
            *info = new TypeInfo(c.clsid, c.name, c.helpString, nullptr);
            return S_OK;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
        // Walks the same numbering as GetTypeInfo, so that i can be handed on to it unchanged.
        for (UINT i = 0; i < GetTypeInfoCount(); ++i) {
            const GUID g = i < d_->interfaces.size() ? d_->interfaces[i].iid
                                                     : d_->coclasses[i - d_->interfaces.size()].clsid;
            if (g == guid) return GetTypeInfo(i, info);
        }
        if (info != nullptr) *info = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR* attr) override {
        if (attr == nullptr) return E_POINTER;
        *attr = {d_->libid, d_->lcid, d_->major, d_->minor, d_->flags};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(int index, std::string* name, std::string* doc,
                                               std::string* helpFile) override {
        if (index == -1) {
            if (name != nullptr) *name = d_->name;
            if (doc != nullptr) *doc = d_->helpString;
            if (helpFile != nullptr) *helpFile = d_->helpFile;
            return S_OK;
        }
        ITypeInfo* info = nullptr;
        if (index < 0 || FAILED(GetTypeInfo(static_cast<UINT>(index), &info))) return TYPE_E_ELEMENTNOTFOUND;
        info->GetDocumentation(-1, name, doc);
        info->Release();
        // Types have no help file of their own; the library's is given for each.
        if (helpFile != nullptr) *helpFile = d_->helpFile;
        return S_OK;
    }

  private:
    const TypeLibDesc* d_;
};

// Guards the map in Resources(), which is to be touched only with this held. Registry calls do not
// need it.
std::mutex g_mutex;
std::map<std::string, const TypeLibDesc*>& Resources() {
    static std::map<std::string, const TypeLibDesc*> r;
    return r;
}

// Resolves links and relative parts, so that two spellings of one module's path meet at the same
// map key. When realpath fails, as for a file that does not exist, the text is used as given and
// both sides must spell it alike.
std::string Canonical(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

std::string Hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

// Version numbers are written in hexadecimal without leading zeros: major 1, minor 10 gives "1.a".
// Registering, loading and removing all build the key here, so a change of form would orphan
// existing entries.
std::string VersionKey(const GUID& libid, WORD major, WORD minor) {
    return "TypeLib\\" + GuidToString(libid) + "\\" + Hex(major) + "." + Hex(minor);
}

}  // namespace

HRESULT CreateTypeLib(const TypeLibDesc* desc, ITypeLib** lib) {
    if (lib == nullptr) return E_POINTER;
    *lib = desc != nullptr ? new TypeLib(desc) : nullptr;
    return desc != nullptr ? S_OK : E_INVALIDARG;
}

// A second call for the same module replaces its description; libraries already created keep the
// earlier one.
void ProvideTypeLibResource(const std::string& modulePath, const TypeLibDesc* desc) {
    std::lock_guard lock(g_mutex);
    Resources()[Canonical(modulePath)] = desc;
}

HRESULT RegisterTypeLib(const TypeLibDesc& d, const std::string& modulePath) {
    const std::string version = VersionKey(d.libid, d.major, d.minor);
    const std::string libid = GuidToString(d.libid);
    // Keeps the trailing slash: "/opt/x/a.so" gives "/opt/x/". Without a slash, npos + 1 wraps to
    // 0 and the folder is empty.
    const std::string dir = modulePath.substr(0, modulePath.find_last_of('/') + 1);
    using reg::SetDefaultValue;
    // The chain stops at the first failed write, and what was written before it stays unless the
    // caller holds a transaction over the whole call.
    bool ok = SetDefaultValue(version, d.helpString.empty() ? d.name : d.helpString) &&
              SetDefaultValue(version + "\\" + Hex(d.lcid) + "\\win32", modulePath) &&
              SetDefaultValue(version + "\\FLAGS", std::to_string(d.flags)) &&
              SetDefaultValue(version + "\\HELPDIR", dir);
    for (const DispInterfaceDesc& i : d.interfaces) {
        // The TypeLib subkey written below is what UnRegisterTypeLib later searches for to find
        // the interfaces to remove.
        const std::string key = "Interface\\" + GuidToString(i.iid);
        ok = ok && SetDefaultValue(key, i.name) &&
             SetDefaultValue(key + "\\ProxyStubClsid", GuidToString(CLSID_PSDispatch)) &&
             SetDefaultValue(key + "\\ProxyStubClsid32", GuidToString(CLSID_PSDispatch)) &&
             SetDefaultValue(key + "\\TypeLib", libid) &&
             reg::SetNamedValue(key + "\\TypeLib", "Version", Hex(d.major) + "." + Hex(d.minor));
    }
    return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

// The language is ignored: the version's key goes with all languages below it.
HRESULT UnRegisterTypeLib(const GUID& libid, WORD major, WORD minor, LCID) {
    const std::string version = VersionKey(libid, major, minor);
    if (!reg::KeyExists(version)) return TYPE_E_REGISTRYACCESS;
    // The library's interfaces are those whose TypeLib names it.
    const std::string id = GuidToString(libid);
    // Names are gathered first and deleted after the enumeration. Deleting inside the loop would
    // move later keys down one index, and the next step would skip one.
    std::vector<std::string> interfaces;
    reg::HKEY all = nullptr;
    if (reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, "Interface", &all) == reg::ERROR_SUCCESS) {
        char name[64];
        for (reg::DWORD i = 0; reg::RegEnumKey(all, i, name, sizeof name) == reg::ERROR_SUCCESS; ++i) {
            const auto lib = reg::DefaultValue(std::string("Interface\\") + name + "\\TypeLib");
            if (lib && strcasecmp(lib->c_str(), id.c_str()) == 0) interfaces.push_back(name);
        }
        reg::RegCloseKey(all);
    }
    for (const std::string& i : interfaces)
        reg::RegDeleteTree(reg::HKEY_CLASSES_ROOT, ("Interface\\" + i).c_str());
    if (reg::RegDeleteTree(reg::HKEY_CLASSES_ROOT, version.c_str()) != reg::ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;
    // The library's key goes with its last version.
    reg::HKEY lib = nullptr;
    const std::string libKey = "TypeLib\\" + id;
    if (reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, libKey.c_str(), &lib) == reg::ERROR_SUCCESS) {
        char name[64];
        // Only a definite "no more items" at index 0 counts as empty; on another error the key is
        // kept.
        const bool empty = reg::RegEnumKey(lib, 0, name, sizeof name) == reg::ERROR_NO_MORE_ITEMS;
        reg::RegCloseKey(lib);
        if (empty) reg::RegDeleteKey(reg::HKEY_CLASSES_ROOT, libKey.c_str());
    }
    return S_OK;
}

HRESULT LoadRegTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
    if (lib == nullptr) return E_POINTER;
    *lib = nullptr;
    const std::string version = VersionKey(libid, major, minor);
    // Tries the language asked for, then 0, then 409, each in the hexadecimal form RegisterTypeLib
    // writes. For 0x407 the keys are "407", "0" and "409"; only a missing key moves the search on.
    std::optional<std::string> path = reg::DefaultValue(version + "\\" + Hex(lcid) + "\\win32");
    if (!path) path = reg::DefaultValue(version + "\\0\\win32");
    if (!path) path = reg::DefaultValue(version + "\\409\\win32");
    if (!path) return TYPE_E_LIBNOTREGISTERED;
    std::lock_guard lock(g_mutex);
    const auto it = Resources().find(Canonical(*path));
    // The registry may name a module that has provided nothing in this process, or that now
    // provides another library; both count as not loadable.
    if (it == Resources().end() || it->second->libid != libid) return TYPE_E_CANTLOADLIBRARY;
    return CreateTypeLib(it->second, lib);
}

}  // namespace com
