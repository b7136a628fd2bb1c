#include "shell/client_site.h"

namespace shell {

com::HRESULT STDMETHODCALLTYPE ClientSite::QueryInterface(com::REFIID iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    if (iid == com::IID_IUnknown || iid == com::IID_IOleClientSite) {
        *object = static_cast<com::IOleClientSite*>(this);
    } else if (void* part = access_.Find(iid)) {
        *object = part;
    } else {
        return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
}

}  // namespace shell
