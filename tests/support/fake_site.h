/*
 * Plays the host's side of the conversation with a control, all in memory. QueryInterface hands
 * out the site itself or one of two embedded parts, Reader and Writer, which point back at it and
 * work on its shared state. A value written through Writer is therefore what Reader returns next
 * for that index. Calls append to one list in the order they arrive, so a test can check reads,
 * writes and releases against each other. The failure settings are looked up at each call and may
 * change between calls.
 */
#pragma once
// A client site for tests: offers INvReader and INvWriter as told, answers from a table of NV values,
// fails the calls it is told to, and records every call and every reference released.
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sdk/nvaccess.h"

class FakeSite : public com::IOleClientSite {
  public:
    FakeSite(bool offersReader, bool offersWriter) : offerReader(offersReader), offerWriter(offersWriter) {
        SetName("RX4 Room 101");
    }

    // Zero-fills first so that no tail of a longer earlier name survives. A name of 50 bytes or
    // more fills the array and leaves no terminating zero.
    void SetName(const std::string& text) {
        name.fill(0);
        std::memcpy(name.data(), text.data(), std::min(text.size(), name.size()));
    }

    com::HRESULT QueryInterface(com::REFIID iid, void** object) override {
        *object = nullptr;
        if (iid == com::IID_IUnknown || iid == com::IID_IOleClientSite) {
            *object = static_cast<com::IOleClientSite*>(this);
        } else if (iid == sdk::IID_INvReader && (offerReader || refuseWithPointer)) {
            *object = &reader;
        } else if (iid == sdk::IID_INvWriter && (offerWriter || refuseWithPointer)) {
            *object = &writer;
        } else {
            return com::E_NOINTERFACE;
        }
        // Counts on the object handed out: siteRefs for the site, refs for a part.
        static_cast<com::IUnknown*>(*object)->AddRef();
        // With offerReader false and refuseWithPointer true, a request for INvReader sets the
        // pointer, raises reader.refs to 1 and still answers E_NOINTERFACE.
        const bool refused =
            (iid == sdk::IID_INvReader && !offerReader) || (iid == sdk::IID_INvWriter && !offerWriter);
        return refused ? com::E_NOINTERFACE : com::S_OK;
    }
    com::ULONG AddRef() override { return ++siteRefs; }
    // Only counts; nothing is deleted at zero, so the site must outlive its users.
    com::ULONG Release() override {
        events.push_back("release site");
        return --siteRefs;
    }

    // Shares the site's QueryInterface but counts its own references.
    struct Reader : com::InterfacePart<sdk::INvReader, FakeSite> {
        FakeSite* site;
        int refs = 0;
        explicit Reader(FakeSite* s) : InterfacePart(*s), site(s) {}
        com::ULONG AddRef() override { return static_cast<com::ULONG>(++refs); }
        com::ULONG Release() override {
            site->events.push_back("release reader");
            return static_cast<com::ULONG>(--refs);
        }
        std::int32_t HostReserved3() override { return -1; }
        std::int32_t HostReserved4() override { return -1; }
        std::int32_t HostReserved5() override { return -1; }
        std::int32_t HostReserved6() override { return -1; }
        std::int32_t HostReserved8() override { return -1; }
        std::int32_t ReadNv(std::int32_t index, std::uint8_t* buffer, std::int32_t maxLen) override {
            // Logged before the checks below, so a failed read shows up too.
            site->events.push_back("read " + std::to_string(index) + " " + std::to_string(maxLen));
            auto it = site->nvs.find(index);
            if (site->failReads.count(index) || it == site->nvs.end()) return 1;
            // A 3-byte value read with maxLen 8 copies 3 bytes, leaves the other 5 untouched and
            // still returns 0.
            const std::size_t n = std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(maxLen));
            std::memcpy(buffer, it->second.data(), n);
            return 0;
        }
        std::int32_t GetNodeName(char* buffer, std::int32_t len) override {
            site->events.push_back("name " + std::to_string(len));
            if (site->failName) return 1;
            std::memcpy(buffer, site->name.data(), std::min<std::size_t>(static_cast<std::size_t>(len), 50));
            return 0;
        }
    };
    // Shares the site's QueryInterface but counts its own references.
    struct Writer : com::InterfacePart<sdk::INvWriter, FakeSite> {
        FakeSite* site;
        int refs = 0;
        explicit Writer(FakeSite* s) : InterfacePart(*s), site(s) {}
        com::ULONG AddRef() override { return static_cast<com::ULONG>(++refs); }
        com::ULONG Release() override {
            site->events.push_back("release writer");
            return static_cast<com::ULONG>(--refs);
        }
        std::int32_t HostReserved3() override { return -1; }
        std::int32_t HostReserved4() override { return -1; }
        std::int32_t HostReserved5() override { return -1; }
        std::int32_t HostReserved6() override { return -1; }
        std::int32_t HostReserved7() override { return -1; }
        std::int32_t WriteNv(std::int32_t index, const std::uint8_t* data, std::int32_t len) override {
            site->events.push_back("write " + std::to_string(index) + " " + std::to_string(len));
            // A refused write keeps the stored value as it was.
            if (site->failWrites.count(index)) return 1;
            // Replaces the whole value: 4 bytes written over 10 leave 4.
            site->nvs[index].assign(data, data + len);
            return 0;
        }
    };

    bool offerReader, offerWriter;
    // An interface not offered is still handed back, AddRef'd, with the refusal.
    bool refuseWithPointer = false;
    Reader reader{this};
    Writer writer{this};
    // Starts at 1 for the creator's own reference, while the parts start at 0.
    int siteRefs = 1;
    std::array<char, 50> name{};
    bool failName = false;
    std::map<int, std::vector<std::uint8_t>> nvs;
    std::set<int> failReads, failWrites;
    std::vector<std::string> events;
};
