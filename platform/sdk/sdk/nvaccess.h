#pragma once
// Node access as the host offers it on a control's client site. The plug-in calls ReadNv (entry 7) and
// GetNodeName (entry 9) of the reader and WriteNv (entry 8) of the writer; the other entries belong to the
// host and keep their places so that those numbers hold. A result of 0 means success.
#include <cstdint>

#include "com/unknown.h"

namespace sdk {

inline constexpr com::IID IID_INvReader = com::MakeGuid("C9C04CC1-23F0-11D3-BC97-00A0C9E5F504");
inline constexpr com::IID IID_INvWriter = com::MakeGuid("099B79E0-BA3D-11D0-AD92-006097174407");

constexpr std::int32_t kNodeNameSize = 50;

class INvReader : public com::IUnknown {
  public:
    virtual std::int32_t STDMETHODCALLTYPE HostReserved3() = 0;
    virtual std::int32_t STDMETHODCALLTYPE HostReserved4() = 0;
    virtual std::int32_t STDMETHODCALLTYPE HostReserved5() = 0;
    virtual std::int32_t STDMETHODCALLTYPE HostReserved6() = 0;
    // Copies at most maxLen bytes of the NV's value, most significant byte first, into buffer.
    virtual std::int32_t STDMETHODCALLTYPE ReadNv(std::int32_t index, std::uint8_t* buffer,
                                                  std::int32_t maxLen) = 0;
    virtual std::int32_t STDMETHODCALLTYPE HostReserved8() = 0;
    // Fills buffer (len bytes) with the node's name, zero-terminated when it is shorter than len.
    virtual std::int32_t STDMETHODCALLTYPE GetNodeName(char* buffer, std::int32_t len) = 0;

  protected:
    ~INvReader() = default;
};

class INvWriter : public com::IUnknown {
  public:
    virtual std::int32_t STDMETHODCALLTYPE HostReserved3() = 0;
    virtual std::int32_t STDMETHODCALLTYPE HostReserved4() = 0;
    virtual std::int32_t STDMETHODCALLTYPE HostReserved5() = 0;
    virtual std::int32_t STDMETHODCALLTYPE HostReserved6() = 0;
    virtual std::int32_t STDMETHODCALLTYPE HostReserved7() = 0;
    // len bytes, most significant byte first, become the NV's value.
    virtual std::int32_t STDMETHODCALLTYPE WriteNv(std::int32_t index, const std::uint8_t* data,
                                                   std::int32_t len) = 0;

  protected:
    ~INvWriter() = default;
};

// What a host implements of the interfaces: the reserved slots answer E_NOTIMPL, the calls of the plug-in
// and IUnknown are left to the host.
class NvReaderImpl : public INvReader {
  public:
    std::int32_t STDMETHODCALLTYPE HostReserved3() override { return com::E_NOTIMPL; }
    std::int32_t STDMETHODCALLTYPE HostReserved4() override { return com::E_NOTIMPL; }
    std::int32_t STDMETHODCALLTYPE HostReserved5() override { return com::E_NOTIMPL; }
    std::int32_t STDMETHODCALLTYPE HostReserved6() override { return com::E_NOTIMPL; }
    std::int32_t STDMETHODCALLTYPE HostReserved8() override { return com::E_NOTIMPL; }

  protected:
    ~NvReaderImpl() = default;
};

class NvWriterImpl : public INvWriter {
  public:
    std::int32_t STDMETHODCALLTYPE HostReserved3() override { return com::E_NOTIMPL; }
    std::int32_t STDMETHODCALLTYPE HostReserved4() override { return com::E_NOTIMPL; }
    std::int32_t STDMETHODCALLTYPE HostReserved5() override { return com::E_NOTIMPL; }
    std::int32_t STDMETHODCALLTYPE HostReserved6() override { return com::E_NOTIMPL; }
    std::int32_t STDMETHODCALLTYPE HostReserved7() override { return com::E_NOTIMPL; }

  protected:
    ~NvWriterImpl() = default;
};

}  // namespace sdk
