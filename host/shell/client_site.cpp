#include "shell/client_site.h"

namespace shell {

bool ParseOffer(const std::string& text, Offer& out) {
    if (text == "both")
        out = Offer::Both;
    else if (text == "reader")
        out = Offer::Reader;
    else if (text == "writer")
        out = Offer::Writer;
    else if (text == "none")
        out = Offer::None;
    else
        return false;
    return true;
}

com::HRESULT ClientSite::QueryInterface(com::REFIID iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    const bool reader = offer_ == Offer::Both || offer_ == Offer::Reader;
    const bool writer = offer_ == Offer::Both || offer_ == Offer::Writer;
    if (iid == com::IID_IUnknown || iid == com::IID_IOleClientSite) {
        *object = static_cast<com::IOleClientSite*>(this);
    } else if (iid == sdk::IID_INvReader && reader) {
        *object = static_cast<sdk::INvReader*>(&reader_);
    } else if (iid == sdk::IID_INvWriter && writer) {
        *object = static_cast<sdk::INvWriter*>(&writer_);
    } else {
        return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
}

}  // namespace shell
