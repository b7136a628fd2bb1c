#pragma once
// What a container and a control say to each other beyond IOleObject, written small: the verbs, the
// extent, in-place activation (the container's IOleInPlaceSite, the control's IOleInPlaceObject and
// IOleInPlaceActiveObject), IOleControl, persistence through a stream or a property bag, the class
// information and the connection points of a control's events.
#include <string>
#include <vector>

#include "com/dispatch.h"

namespace com {

using DWORD = std::uint32_t;
// A window as a container names it to a control: a handle of the windowing system the build is for.
using WindowHandle = std::uintptr_t;

struct RECT {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend constexpr bool operator==(const RECT&, const RECT&) = default;
};
// A size in HIMETRIC (0.01 mm).
struct SIZEL {
    std::int32_t cx = 0, cy = 0;
    friend constexpr bool operator==(const SIZEL&, const SIZEL&) = default;
};

inline constexpr IID IID_IOleWindow = MakeGuid("00000114-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleInPlaceObject = MakeGuid("00000113-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleInPlaceActiveObject = MakeGuid("00000117-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleInPlaceSite = MakeGuid("00000119-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleControl = MakeGuid("B196B288-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IPersist = MakeGuid("0000010C-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersistStreamInit = MakeGuid("7FD52380-4E07-101B-AE2D-08002B2EC713");
inline constexpr IID IID_IPersistPropertyBag = MakeGuid("37D84F60-42CB-11CE-8135-00AA004BB851");
inline constexpr IID IID_IStream = MakeGuid("0000000C-0000-0000-C000-000000000046");
inline constexpr IID IID_IPropertyBag = MakeGuid("55272A00-42CB-11CE-8135-00AA004BB851");
inline constexpr IID IID_IProvideClassInfo = MakeGuid("B196B283-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IProvideClassInfo2 = MakeGuid("A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
inline constexpr IID IID_IConnectionPointContainer = MakeGuid("B196B284-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IConnectionPoint = MakeGuid("B196B286-BAB4-101A-B69C-00AA00341D07");

constexpr std::int32_t OLEIVERB_SHOW = -1;
constexpr std::int32_t OLEIVERB_UIACTIVATE = -4;
constexpr std::int32_t OLEIVERB_INPLACEACTIVATE = -5;
constexpr DWORD OLEVERBATTRIB_NEVERDIRTIES = 1;
constexpr DWORD OLEVERBATTRIB_ONCONTAINERMENU = 2;
constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = MakeHr(0x80040010);
constexpr HRESULT OLEOBJ_E_INVALIDVERB = MakeHr(0x80040181);
constexpr HRESULT OLEOBJ_S_CANNOT_DOVERB_NOW = MakeHr(0x00040181);
constexpr HRESULT DV_E_DVASPECT = MakeHr(0x8004006B);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHr(0x80040200);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHr(0x80040202);
constexpr HRESULT STG_E_READFAULT = MakeHr(0x8003001E);

// One verb of an object, as EnumVerbs lists it.
struct OLEVERB {
    std::int32_t lVerb = 0;
    std::string name;  // UTF-8; empty for a verb without a menu text
    DWORD fuFlags = 0;
    DWORD grfAttribs = 0;
};

// The container's side of in-place activation: its window, where the object goes and what it is told.
class IOleInPlaceSite : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE GetWindow(WindowHandle* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE CanInPlaceActivate() = 0;
    virtual HRESULT STDMETHODCALLTYPE OnInPlaceActivate() = 0;
    virtual HRESULT STDMETHODCALLTYPE OnUIActivate() = 0;
    // The object's position and clipping rectangles, in the pixels of the site's window.
    virtual HRESULT STDMETHODCALLTYPE GetWindowContext(RECT* position, RECT* clip) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL undoable) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() = 0;

  protected:
    ~IOleInPlaceSite() = default;
};

// The in-place active object as its container drives it.
class IOleInPlaceObject : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE GetWindow(WindowHandle* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE InPlaceDeactivate() = 0;
    virtual HRESULT STDMETHODCALLTYPE UIDeactivate() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetObjectRects(const RECT* position, const RECT* clip) = 0;

  protected:
    ~IOleInPlaceObject() = default;
};

// The UI-active object as the container's frame sees it.
class IOleInPlaceActiveObject : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE GetWindow(WindowHandle* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL active) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL active) = 0;

  protected:
    ~IOleInPlaceActiveObject() = default;
};

class IOleControl : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID id) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) = 0;

  protected:
    ~IOleControl() = default;
};

class IStream : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) = 0;

  protected:
    ~IStream() = default;
};

class IPersistStreamInit : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
    virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSizeMax(std::uint64_t* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;

  protected:
    ~IPersistStreamInit() = default;
};

// Named values, as a form keeps a control's properties in text.
class IPropertyBag : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE Read(const char* name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const char* name, VARIANT* value) = 0;

  protected:
    ~IPropertyBag() = default;
};

class IPersistPropertyBag : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;
    virtual HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) = 0;

  protected:
    ~IPersistPropertyBag() = default;
};

class IProvideClassInfo2 : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) = 0;

  protected:
    ~IProvideClassInfo2() = default;
};

class IConnectionPoint : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;

  protected:
    ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
  public:
    // Every connection point, each with a reference of its own.
    virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(std::vector<IConnectionPoint*>* points) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

  protected:
    ~IConnectionPointContainer() = default;
};

}  // namespace com
