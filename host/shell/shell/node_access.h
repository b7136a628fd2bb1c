#pragma once
// The host's node-access interfaces over one node's link, as parts of a client site: a site offers
// INvReader and INvWriter, or only one of them, or neither, and every call goes to the link. rx4host's
// site (shell::ClientSite) and the Windows container's share them.
#include <string>

#include "sdk/nvaccess.h"
#include "shell/node_link.h"

namespace shell {

enum class Offer { Both, Reader, Writer, None };
// "both", "reader", "writer" or "none"; false for anything else.
bool ParseOffer(const std::string& text, Offer& out);

// The node-access parts of a site; IUnknown goes to the site, whose QueryInterface asks Find.
template <class Site>
class NodeAccess {
  public:
    NodeAccess(Site& site, NodeLink& link, Offer offer)
        : reader_(site, link), writer_(site, link), offer_(offer) {}
    NodeAccess(const NodeAccess&) = delete;
    NodeAccess& operator=(const NodeAccess&) = delete;

    // The offered interface for iid, without a new reference; null when iid is neither or not offered.
    void* Find(com::REFIID iid) {
        if (iid == sdk::IID_INvReader && (offer_ == Offer::Both || offer_ == Offer::Reader))
            return static_cast<sdk::INvReader*>(&reader_);
        if (iid == sdk::IID_INvWriter && (offer_ == Offer::Both || offer_ == Offer::Writer))
            return static_cast<sdk::INvWriter*>(&writer_);
        return nullptr;
    }
    Offer GetOffer() const { return offer_; }

  private:
    class Reader final : public com::InterfacePart<sdk::NvReaderImpl, Site> {
      public:
        Reader(Site& site, NodeLink& link) : com::InterfacePart<sdk::NvReaderImpl, Site>(site), link_(link) {}
        std::int32_t STDMETHODCALLTYPE ReadNv(std::int32_t index, std::uint8_t* buffer,
                                              std::int32_t maxLen) override {
            return link_.ReadNv(index, buffer, maxLen);
        }
        std::int32_t STDMETHODCALLTYPE GetNodeName(char* buffer, std::int32_t len) override {
            return link_.GetNodeName(buffer, len);
        }

      private:
        NodeLink& link_;
    };
    class Writer final : public com::InterfacePart<sdk::NvWriterImpl, Site> {
      public:
        Writer(Site& site, NodeLink& link) : com::InterfacePart<sdk::NvWriterImpl, Site>(site), link_(link) {}
        std::int32_t STDMETHODCALLTYPE WriteNv(std::int32_t index, const std::uint8_t* data,
                                               std::int32_t len) override {
            return link_.WriteNv(index, data, len);
        }

      private:
        NodeLink& link_;
    };

    Reader reader_;
    Writer writer_;
    Offer offer_;
};

}  // namespace shell
