#pragma once
// Automation, written small: type libraries described in a module's resources, registered under
// HKEY_CLASSES_ROOT\TypeLib and found again through the registry, and IDispatch with Invoke by DISPID.
#include <string>
#include <vector>

#include "com/unknown.h"

namespace com {

using LCID = std::uint32_t;
using DISPID = std::int32_t;
using WORD = std::uint16_t;
using UINT = std::uint32_t;

inline constexpr IID IID_IDispatch = MakeGuid("00020400-0000-0000-C000-000000000046");
inline constexpr IID IID_ITypeLib = MakeGuid("00020402-0000-0000-C000-000000000046");
inline constexpr IID IID_ITypeInfo = MakeGuid("00020401-0000-0000-C000-000000000046");
inline constexpr IID IID_NULL = GUID{};
// The proxy/stub class of dispatch interfaces (the automation marshaler).
inline constexpr CLSID CLSID_PSDispatch = MakeGuid("00020420-0000-0000-C000-000000000046");

constexpr DISPID DISPID_ABOUTBOX = -552;
constexpr WORD DISPATCH_METHOD = 1;
constexpr std::uint16_t LIBFLAG_FCONTROL = 2;

// ---- type library resources -------------------------------------------------------------------

struct MethodDesc {
    std::string name;
    DISPID dispid;
};
struct DispInterfaceDesc {
    IID iid;
    std::string name;
    std::string helpString;
    bool hidden = false;
    std::vector<MethodDesc> methods;
};
struct CoClassDesc {
    CLSID clsid;
    std::string name;
    std::string helpString;
    IID defaultInterface;
    IID defaultSource;
};
struct TypeLibDesc {
    GUID libid;
    WORD major = 1, minor = 0;
    LCID lcid = 0;
    std::string name;
    std::string helpString;
    std::string helpFile;
    std::uint16_t flags = 0;  // LIBFLAG_*
    std::vector<std::string> imports;
    std::vector<DispInterfaceDesc> interfaces;
    std::vector<CoClassDesc> coclasses;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    WORD wMajorVerNum, wMinorVerNum, wLibFlags;
};

class ITypeInfo : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE GetGuid(GUID* guid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(const char* const* names, UINT count, DISPID* ids) = 0;
    // The name and help string of the type (memid -1) or of one of its methods.
    virtual HRESULT STDMETHODCALLTYPE GetDocumentation(DISPID memid, std::string* name, std::string* doc) = 0;

  protected:
    ~ITypeInfo() = default;
};

class ITypeLib : public IUnknown {
  public:
    virtual UINT STDMETHODCALLTYPE GetTypeInfoCount() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR* attr) = 0;
    // The library's (index -1) or a type's name, help string and help file.
    virtual HRESULT STDMETHODCALLTYPE GetDocumentation(int index, std::string* name, std::string* doc,
                                                       std::string* helpFile) = 0;

  protected:
    ~ITypeLib() = default;
};

// A type library object over a description that outlives it.
HRESULT CreateTypeLib(const TypeLibDesc* desc, ITypeLib** lib);

// Makes a module's TYPELIB resource known by the module's file, so that LoadRegTypeLib can find it.
void ProvideTypeLibResource(const std::string& modulePath, const TypeLibDesc* desc);

// Writes TypeLib\{libid}\major.minor (the library, its file and flags) and Interface\{iid} for each
// dispatch interface. TYPE_E_REGISTRYACCESS when the registry cannot be written.
HRESULT RegisterTypeLib(const TypeLibDesc& desc, const std::string& modulePath);
// Removes what RegisterTypeLib wrote; TYPE_E_REGISTRYACCESS when the version is not registered.
HRESULT UnRegisterTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid);
// The registered library: its file from the registry, its description from that module's resource.
HRESULT LoadRegTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);

// ---- IDispatch ---------------------------------------------------------------------------------

struct VARIANT {
    std::uint16_t vt = 0;  // VT_EMPTY
};
struct DISPPARAMS {
    VARIANT* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

class IDispatch : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, const char* const* names, UINT count,
                                                    LCID lcid, DISPID* ids) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                             VARIANT* result, void* excepInfo, UINT* argErr) = 0;

  protected:
    ~IDispatch() = default;
};

// What a container asks a control to paint on: a device context of platform/gdi and the bounds in
// its pixels.
class IViewObject : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE Draw(void* hdc, int left, int top, int right, int bottom) = 0;

  protected:
    ~IViewObject() = default;
};
inline constexpr IID IID_IViewObject = MakeGuid("0000010D-0000-0000-C000-000000000046");

}  // namespace com
