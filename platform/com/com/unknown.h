#pragma once
// IUnknown, IClassFactory, the OLE object and client-site interfaces that control hosting needs, and the
// per-module lock and object counts behind DllCanUnloadNow.
//
// Interfaces are abstract classes whose virtual functions are declared in table order, so that an entry's
// position in the table is its number (QueryInterface 0, AddRef 1, Release 2, ...). They have no virtual
// destructor: an object ends through Release, never through delete on an interface pointer.
#include <vector>

#include "com/guid.h"
#include "com/hresult.h"

namespace com {

inline constexpr IID IID_IUnknown = MakeGuid("00000000-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = MakeGuid("00000001-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleObject = MakeGuid("00000112-0000-0000-C000-000000000046");
inline constexpr IID IID_IOleClientSite = MakeGuid("00000118-0000-0000-C000-000000000046");

class IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

  protected:
    ~IUnknown() = default;
};

// An interface that an object implements as a part of itself: IUnknown goes to the outer object, so
// that every part answers QueryInterface as the object does and shares its reference count. A part
// that counts its own references overrides AddRef and Release.
template <class Interface, class Outer>
class InterfacePart : public Interface {
  public:
    explicit InterfacePart(Outer& outer) : m_outer(outer) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return m_outer.QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_outer.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_outer.Release(); }

  protected:
    ~InterfacePart() = default;
    Outer& GetOuter() const { return m_outer; }

  private:
    Outer& m_outer;
};

class IClassFactory : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

// The container's side of an embedded object. The host's site answers QueryInterface for whatever
// services it offers the control.
class IOleClientSite : public IUnknown {
  protected:
    ~IOleClientSite() = default;
};

constexpr std::int32_t OLEIVERB_PRIMARY = 0;
constexpr std::int32_t OLEIVERB_PROPERTIES = -7;

struct OLEVERB;  // com/ole.h
struct SIZEL;    // com/ole.h

// The embedded object as its container sees it, reduced to what control hosting here uses.
class IOleObject : public IUnknown {
  public:
    virtual HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) = 0;
    virtual HRESULT STDMETHODCALLTYPE DoVerb(std::int32_t verb) = 0;
    // The verbs the object offers, in the order a container lists them.
    virtual HRESULT STDMETHODCALLTYPE EnumVerbs(std::vector<OLEVERB>* verbs) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetExtent(std::uint32_t aspect, const SIZEL* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExtent(std::uint32_t aspect, SIZEL* size) = 0;
    // Ends in-place activation and returns the object to the loaded state.
    virtual HRESULT STDMETHODCALLTYPE Close(std::uint32_t saveOption) = 0;

  protected:
    ~IOleObject() = default;
};

// Lock and object counts of one in-process server module: it may be unloaded only when both are 0.
struct ServerCounts {
    long locks = 0;
    long objects = 0;
    bool CanUnload() const { return locks == 0 && objects == 0; }
};

}  // namespace com
