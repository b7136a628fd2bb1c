#pragma once
// HRESULT codes with their usual values, and their names in words.
#include <cstdint>
#include <string>

// The calling convention of every COM method and of a module's exports. On 32-bit Windows the system
// calls them __stdcall (the callee pops its arguments); elsewhere there is only the one convention. The
// Windows backend includes the system's headers first, whose definition is the same.
#ifndef STDMETHODCALLTYPE
#if defined(_WIN32) && defined(__i386__)
#define STDMETHODCALLTYPE __stdcall
#else
#define STDMETHODCALLTYPE
#endif
#endif

namespace com {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Takes the code unsigned because 0x80004002 does not fit a signed 32-bit integer. The cast keeps
// the bits and gives -2147467262, which FAILED sees as below zero.
constexpr HRESULT MakeHr(std::uint32_t v) {
    return static_cast<HRESULT>(v);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002);
constexpr HRESULT E_POINTER = MakeHr(0x80004003);
constexpr HRESULT E_FAIL = MakeHr(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111);
constexpr HRESULT SELFREG_E_TYPELIB = MakeHr(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = MakeHr(0x80040201);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHr(0x80020003);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHr(0x80020006);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHr(0x8002000E);
constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHr(0x8002801C);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHr(0x8002801D);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHr(0x80029C4A);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHr(0x8002802B);

// True for S_FALSE as well as S_OK; a caller that must tell them apart compares the code itself.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// "0x80004002 (E_NOINTERFACE: no such interface supported)"; unknown codes give the number alone.
std::string HResultText(HRESULT hr);

}  // namespace com
