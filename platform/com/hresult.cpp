/*
 * Turns an HRESULT into text by a linear search through a constant table. The number is formatted
 * first, so a code missing from the table still gives readable output.
 */
#include "com/hresult.h"

#include <cstdio>

namespace com {

namespace {
struct Known {
    HRESULT code;
    const char* name;
    const char* words;
};
// A new code in hresult.h needs a row here too, or HResultText shows it as a bare number. The
// first row with a matching code wins.
constexpr Known kKnown[] = {
    {S_OK, "S_OK", "success"},
    {S_FALSE, "S_FALSE", "success, with a false answer"},
    {E_NOTIMPL, "E_NOTIMPL", "not implemented"},
    {E_NOINTERFACE, "E_NOINTERFACE", "no such interface supported"},
    {E_POINTER, "E_POINTER", "invalid pointer"},
    {E_FAIL, "E_FAIL", "unspecified failure"},
    {E_UNEXPECTED, "E_UNEXPECTED", "catastrophic failure"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_INVALIDARG, "E_INVALIDARG", "invalid argument"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "class does not support aggregation"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE", "class not available"},
    {SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB", "failed to register or unregister the type library"},
    {SELFREG_E_CLASS, "SELFREG_E_CLASS", "failed to register or unregister the classes"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "member not found"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", "unknown name"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT", "invalid number of parameters"},
    {TYPE_E_REGISTRYACCESS, "TYPE_E_REGISTRYACCESS", "error accessing the registry"},
    {TYPE_E_LIBNOTREGISTERED, "TYPE_E_LIBNOTREGISTERED", "library not registered"},
    {TYPE_E_CANTLOADLIBRARY, "TYPE_E_CANTLOADLIBRARY", "error loading the type library"},
    {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND", "element not found"},
};
}  // namespace

// Works for successes as well: S_FALSE gives "0x00000001 (S_FALSE: success, with a false answer)".
std::string HResultText(HRESULT hr) {
    char number[16];
    // The cast hands %X the unsigned value it expects; the ten characters and the zero fit the
    // buffer of 16.
    std::snprintf(number, sizeof number, "0x%08X", static_cast<std::uint32_t>(hr));
    for (const auto& k : kKnown) {
        if (k.code == hr) return std::string(number) + " (" + k.name + ": " + k.words + ")";
    }
    return number;
}

}  // namespace com
