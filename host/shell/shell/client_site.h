#pragma once
// The client site the host gives a control: it offers INvReader and INvWriter for one node, or only one
// of them, or neither, and passes every call to the node's link.
#include "shell/node_access.h"

namespace shell {

class ClientSite : public com::IOleClientSite {
  public:
    ClientSite(NodeLink& link, Offer offer) : access_(*this, link, offer) {}

    com::HRESULT STDMETHODCALLTYPE QueryInterface(com::REFIID iid, void** object) override;
    com::ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The host owns the site; references only count.
    com::ULONG STDMETHODCALLTYPE Release() override { return refs_ > 0 ? --refs_ : 0; }

    Offer GetOffer() const { return access_.GetOffer(); }

  private:
    com::ULONG refs_ = 0;
    NodeAccess<ClientSite> access_;
};

}  // namespace shell
