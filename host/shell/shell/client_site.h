#pragma once
// The client site the host gives a control: it offers INvReader and INvWriter for one node, or only one
// of them, or neither, and passes every call to the node's link.
#include "sdk/nvaccess.h"
#include "shell/node_link.h"

namespace shell {

enum class Offer { Both, Reader, Writer, None };
// "both", "reader", "writer" or "none"; false for anything else.
bool ParseOffer(const std::string& text, Offer& out);

class ClientSite : public com::IOleClientSite {
  public:
    ClientSite(NodeLink& link, Offer offer) : link_(link), offer_(offer) {}

    com::HRESULT QueryInterface(com::REFIID iid, void** object) override;
    com::ULONG AddRef() override { return ++refs_; }
    // The host owns the site; references only count.
    com::ULONG Release() override { return refs_ > 0 ? --refs_ : 0; }

    Offer GetOffer() const { return offer_; }

  private:
    struct Reader : com::InterfacePart<sdk::INvReader, ClientSite> {
        using InterfacePart::InterfacePart;
        std::int32_t HostReserved3() override { return com::E_NOTIMPL; }
        std::int32_t HostReserved4() override { return com::E_NOTIMPL; }
        std::int32_t HostReserved5() override { return com::E_NOTIMPL; }
        std::int32_t HostReserved6() override { return com::E_NOTIMPL; }
        std::int32_t ReadNv(std::int32_t index, std::uint8_t* buffer, std::int32_t maxLen) override {
            return GetOuter().link_.ReadNv(index, buffer, maxLen);
        }
        std::int32_t HostReserved8() override { return com::E_NOTIMPL; }
        std::int32_t GetNodeName(char* buffer, std::int32_t len) override {
            return GetOuter().link_.GetNodeName(buffer, len);
        }
    };
    struct Writer : com::InterfacePart<sdk::INvWriter, ClientSite> {
        using InterfacePart::InterfacePart;
        std::int32_t HostReserved3() override { return com::E_NOTIMPL; }
        std::int32_t HostReserved4() override { return com::E_NOTIMPL; }
        std::int32_t HostReserved5() override { return com::E_NOTIMPL; }
        std::int32_t HostReserved6() override { return com::E_NOTIMPL; }
        std::int32_t HostReserved7() override { return com::E_NOTIMPL; }
        std::int32_t WriteNv(std::int32_t index, const std::uint8_t* data, std::int32_t len) override {
            return GetOuter().link_.WriteNv(index, data, len);
        }
    };

    NodeLink& link_;
    Offer offer_;
    com::ULONG refs_ = 0;
    Reader reader_{*this};
    Writer writer_{*this};
};

}  // namespace shell
