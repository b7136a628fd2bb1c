// COM on Windows: GUID text from ole32, type libraries from oleaut32. A module's type library is the
// TYPELIB resource in the module's own file, registered and loaded by the system; the platform's ITypeLib
// and ITypeInfo are thin views of the system's objects.
#include "winapi.h"
// The platform headers after the system's.
#include <string>

#include "com/counted.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "systypes.h"

namespace com {

namespace {
::GUID Sys(const GUID& g) {
    ::GUID s{};
    s.Data1 = g.Data1;
    s.Data2 = g.Data2;
    s.Data3 = g.Data3;
    for (int i = 0; i < 8; ++i) s.Data4[i] = g.Data4[static_cast<std::size_t>(i)];
    return s;
}
GUID Ours(const ::GUID& s) {
    GUID g;
    g.Data1 = static_cast<std::uint32_t>(s.Data1);
    g.Data2 = s.Data2;
    g.Data3 = s.Data3;
    for (int i = 0; i < 8; ++i) g.Data4[static_cast<std::size_t>(i)] = s.Data4[i];
    return g;
}

// The result is never longer than its input in characters, so the input's size plus a terminator
// is enough room. Length -1 makes the call read up to the terminator and count it: "abc" gets a
// buffer of 4, n is 4, and the string is cut to 3. A failed conversion gives n = 0 and so an empty
// string. Text after an embedded null character is dropped.
std::wstring Wide(const std::string& text) {
    std::wstring w(text.size() + 1, L'\0');
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, w.data(), static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return w;
}
// Converts in two passes: the first, without a buffer, only measures. The count includes the
// terminator, so 0 (failure) and 1 (empty text) both end early with an empty string, and a count
// of 4 for "abc" leaves 3 characters after the final resize. Null is accepted because the system
// may leave a documentation string unset.
std::string Narrow(const wchar_t* text) {
    if (text == nullptr) return {};
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}
// Takes a BSTR that the system allocated and frees it.
std::string Take(BSTR b) {
    // The copy must be finished before the BSTR is freed. A null BSTR passes through both calls
    // and gives an empty string.
    std::string s = Narrow(b);
    ::SysFreeString(b);
    return s;
}

// Holds one reference to the system's type info. The constructor takes that reference over without
// an AddRef, so whoever passes the pointer in must not release it afterwards; the destructor gives
// it back.
class TypeInfo final : public Counted<ITypeInfo>, public win::SystemTypeInfo {
  public:
    explicit TypeInfo(::ITypeInfo* info) : info_(info) {}
    ~TypeInfo() override { info_->Release(); }
    ::ITypeInfo* System() const override { return info_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(iid, IID_ITypeInfo, object);
    }
    HRESULT STDMETHODCALLTYPE GetGuid(GUID* guid) override {
        if (guid == nullptr) return E_POINTER;
        TYPEATTR* attr = nullptr;
        // The attribute block stays the property of the type info and is only lent, so the GUID is
        // copied out before ReleaseTypeAttr. Each successful GetTypeAttr needs that matching
        // release.
        const HRESULT hr = info_->GetTypeAttr(&attr);
        if (FAILED(hr)) return hr;
        *guid = Ours(attr->guid);
        info_->ReleaseTypeAttr(attr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(const char* const* names, UINT count, DISPID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
        std::vector<std::wstring> wide;
        std::vector<LPOLESTR> ptrs;
        for (UINT i = 0; i < count; ++i) wide.push_back(Wide(names[i]));
        // The pointers are collected in a second loop, once the vector is complete. Taken during
        // the first loop, they could dangle: push_back may reallocate and move the strings, and a
        // short string keeps its characters inside the string object itself.
        for (std::wstring& w : wide) ptrs.push_back(w.data());
        return info_->GetIDsOfNames(ptrs.data(), count, reinterpret_cast<MEMBERID*>(ids));
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(DISPID memid, std::string* name, std::string* doc) override {
        BSTR n = nullptr, d = nullptr;
        const HRESULT hr = info_->GetDocumentation(memid, &n, &d, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        // Both strings are taken even when the caller passed null for one of them, since Take is
        // also what frees them. After a failed call neither output is written.
        const std::string ns = Take(n), ds = Take(d);
        if (name != nullptr) *name = ns;
        if (doc != nullptr) *doc = ds;
        return S_OK;
    }

  private:
    ::ITypeInfo* info_;
};

// Holds one reference to the system's library, taken over by the constructor and released by the
// destructor. The two methods that return a type info let the system write it to tmp_ and leave
// the rest to Wrap.
class TypeLib final : public Counted<ITypeLib> {
  public:
    explicit TypeLib(::ITypeLib* lib) : lib_(lib) {}
    ~TypeLib() override { lib_->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(iid, IID_ITypeLib, object);
    }
    UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return lib_->GetTypeInfoCount(); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** info) override {
        // The system call is an argument of Wrap, so it has finished and filled tmp_ before Wrap's
        // body reads it.
        return Wrap(lib_->GetTypeInfo(index, &tmp_), info);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
        const ::GUID g = Sys(guid);
        return Wrap(lib_->GetTypeInfoOfGuid(g, &tmp_), info);
    }
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR* attr) override {
        if (attr == nullptr) return E_POINTER;
        ::TLIBATTR* a = nullptr;
        // As with type attributes, the block is lent: its fields are copied to the caller's
        // structure before ReleaseTLibAttr.
        const HRESULT hr = lib_->GetLibAttr(&a);
        if (FAILED(hr)) return hr;
        *attr = {Ours(a->guid), a->lcid, a->wMajorVerNum, a->wMinorVerNum, a->wLibFlags};
        lib_->ReleaseTLibAttr(a);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(int index, std::string* name, std::string* doc,
                                               std::string* helpFile) override {
        BSTR n = nullptr, d = nullptr, f = nullptr;
        const HRESULT hr = lib_->GetDocumentation(index, &n, &d, nullptr, &f);
        if (FAILED(hr)) return hr;
        const std::string ns = Take(n), ds = Take(d), fs = Take(f);
        if (name != nullptr) *name = ns;
        if (doc != nullptr) *doc = ds;
        if (helpFile != nullptr) *helpFile = fs;
        return S_OK;
    }

  private:
    HRESULT Wrap(HRESULT hr, ITypeInfo** info) {
        if (info == nullptr) {
            // With nowhere to put the result, the reference just obtained would have no owner, so
            // it is released here.
            if (SUCCEEDED(hr)) tmp_->Release();
            return E_POINTER;
        }
        *info = nullptr;
        if (FAILED(hr)) return hr;
        *info = new TypeInfo(tmp_);
        // The new TypeInfo now owns the reference, so the pointer is cleared without a Release.
        tmp_ = nullptr;
        return S_OK;
    }

    ::ITypeLib* lib_;
    ::ITypeInfo* tmp_ = nullptr;
};
}  // namespace

int StringFromGUID2(const GUID& guid, char16_t* buffer, int cchMax) {
    if (buffer == nullptr) return 0;
    // The buffer is handed to the system as wchar_t, which works only while both character types
    // have the same size.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return ::StringFromGUID2(Sys(guid), reinterpret_cast<LPOLESTR>(buffer), cchMax);
}

std::string GuidToString(const GUID& guid) {
    // The text form has 32 hex digits, 4 hyphens and 2 braces, 38 characters, and the terminator
    // makes 39. The call returns that count including the terminator, so anything but 39 is a
    // failure.
    wchar_t text[39];
    if (::StringFromGUID2(Sys(guid), text, 39) != 39) return {};
    return Narrow(text);
}

// The module's own file holds its type library as resource TYPELIB 1: there is nothing to provide.
void ProvideTypeLibResource(const std::string&, const TypeLibDesc*) {}

HRESULT RegisterTypeLib(const TypeLibDesc& desc, const std::string& modulePath) {
    // The module path is UTF-8, unlike the ANSI text that Wide converts, so Wide would garble a
    // path with non-ASCII characters.
    std::wstring path = win::Utf8ToWide(modulePath);
    ::ITypeLib* lib = nullptr;
    // REGKIND_NONE loads the library without registering it, so that its identity can be checked
    // before the registry is touched.
    HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr)) return hr;
    ::TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        // The resource must be the library the module describes.
        if (Ours(attr->guid) != desc.libid || attr->wMajorVerNum != desc.major ||
            attr->wMinorVerNum != desc.minor) {
            // A mismatch, such as version 1.1 in the file where the module describes 1.0, only
            // sets hr. Control still passes through both releases below, and the failure code
            // keeps the registration from running.
            hr = TYPE_E_CANTLOADLIBRARY;
        }
        lib->ReleaseTLibAttr(attr);
    }
    if (SUCCEEDED(hr)) hr = ::RegisterTypeLib(lib, path.data(), nullptr);
    lib->Release();
    return hr;
}

// A module registers its type library for the platform it was built for (TypeLib\{libid}\1.0\0\win32 or
// \win64), and removes that registration.
constexpr ::SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

HRESULT UnRegisterTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid) {
    return ::UnRegisterTypeLib(Sys(libid), major, minor, lcid, kSysKind);
}

HRESULT LoadRegTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib) {
    if (lib == nullptr) return E_POINTER;
    *lib = nullptr;
    ::ITypeLib* sys = nullptr;
    // On success the reference in sys passes to the new TypeLib, so it is not released here; on
    // failure the caller's pointer is already null.
    const HRESULT hr = ::LoadRegTypeLib(Sys(libid), major, minor, lcid, &sys);
    if (FAILED(hr)) return hr;
    *lib = new TypeLib(sys);
    return S_OK;
}

}  // namespace com
