// Writes the installer's WiX source for one build of the module: the module's file in its own folder of
// Program Files and every registry entry that DllRegisterServer writes, as the installer's registry
// table, so that installing writes them and uninstalling removes them all. The entries are not written
// out here: this program runs the module's own registration code (plugin/control/registration.cpp and
// the framework's platform/ui/registration.cpp) against a registry that only records, with the module's
// path as the installer names the installed file. What the system's RegisterTypeLib writes for the
// module's type library is written from the module's type library description.
//   rx4_msigen x86|x64 MODULE_FILE OUTPUT.wxs
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "control/registration.h"
#include "resources/resources.h"
#include "ui/registration.h"

namespace {

// The installer's name for the installed module's file, and its folder.
constexpr const char* kFileId = "Rx4_3d5.OCX";
constexpr const char* kFolderName = "Rx4_3d5";

// A key's values as they were set: "" names the default value. Keys compare without regard to case, as
// the registry's do; the first spelling stays.
struct Key {
    std::string path;
    std::map<std::string, std::string> values;
};
std::vector<Key> g_keys;
// The 64-bit system also registers a library's interfaces in the 32-bit view, for 32-bit callers.
std::vector<Key> g_otherView;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

Key& Touch(const std::string& path, std::vector<Key>& keys = g_keys) {
    for (Key& k : keys)
        if (Lower(k.path) == Lower(path)) return k;
    keys.push_back({path, {}});
    return keys.back();
}

// Handles are the index of their key's path in this list, plus one.
std::vector<std::string> g_handles;

std::string PathOf(reg::HKEY key, const char* subKey) {
    std::string base;
    if (key != reg::HKEY_CLASSES_ROOT) base = g_handles.at(reinterpret_cast<std::uintptr_t>(key) - 1);
    const std::string sub = subKey != nullptr ? subKey : "";
    if (base.empty()) return sub;
    return sub.empty() ? base : base + "\\" + sub;
}

// What the system's RegisterTypeLib writes for a library held by the module at modulePath, in
// folder: the library's version key with its help string, the file for its locale and platform, its
// flags (those of a library loaded from a file) and its help folder, and each dispatch interface with
// the automation proxy and its library, in the 32-bit view too on 64-bit Windows.
void TypeLibEntries(const com::TypeLibDesc& d, const std::string& modulePath, const std::string& folder,
                    const std::string& platform, bool win64) {
    auto hex = [](unsigned n) {
        std::ostringstream o;
        o << std::hex << n;
        return o.str();
    };
    constexpr unsigned kHasDiskImage = 8;  // LIBFLAG_FHASDISKIMAGE
    const std::string libid = com::GuidToString(d.libid);
    const std::string version = "TypeLib\\" + libid + "\\" + hex(d.major) + "." + hex(d.minor);
    Touch(version).values[""] = d.helpString.empty() ? d.name : d.helpString;
    // The compiled library is locale-neutral (rx4_resgen gives it no locale), so it is registered under 0.
    Touch(version + "\\0\\" + platform).values[""] = modulePath;
    Touch(version + "\\FLAGS").values[""] = std::to_string(d.flags | kHasDiskImage);
    Touch(version + "\\HELPDIR").values[""] = folder;
    for (std::vector<Key>* view : {&g_keys, &g_otherView}) {
        if (view == &g_otherView && !win64) break;
        for (const com::DispInterfaceDesc& i : d.interfaces) {
            const std::string key = "Interface\\" + com::GuidToString(i.iid);
            Touch(key, *view).values[""] = i.name;
            Touch(key + "\\ProxyStubClsid", *view).values[""] = com::GuidToString(com::CLSID_PSDispatch);
            Touch(key + "\\ProxyStubClsid32", *view).values[""] = com::GuidToString(com::CLSID_PSDispatch);
            Key& lib = Touch(key + "\\TypeLib", *view);
            lib.values[""] = libid;
            lib.values["Version"] = hex(d.major) + "." + hex(d.minor);
        }
    }
}

struct Target {
    std::string platform;      // the type library's platform key
    std::string programFiles;  // the installer's Program Files folder for this build
    bool win64 = false;
    const char* upgradeCode;    // the product's lasting identity: never change it
    const char* componentGuid;  // the module's component: never change it
    const char* otherViewGuid;  // the component of the 32-bit view's entries (64-bit only): never change it
};
const Target kX86{"win32",
                  "ProgramFilesFolder",
                  false,
                  "{7C1F5A62-3B0E-4D8A-9E21-6A4B0C5D1E01}",
                  "{7C1F5A62-3B0E-4D8A-9E21-6A4B0C5D1E02}",
                  nullptr};
const Target kX64{"win64",
                  "ProgramFiles64Folder",
                  true,
                  "{7C1F5A62-3B0E-4D8A-9E21-6A4B0C5D1E03}",
                  "{7C1F5A62-3B0E-4D8A-9E21-6A4B0C5D1E04}",
                  "{7C1F5A62-3B0E-4D8A-9E21-6A4B0C5D1E05}"};

std::string Xml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A text as the installer's formatted strings take it literally: brackets escaped, and a leading "#"
// (which would make a number of it) doubled.
std::string Literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '[') {
            out += "[\\[]";
        } else if (c == ']') {
            out += "[\\]]";
        } else {
            out += c;
        }
    }
    if (!out.empty() && out[0] == '#') out.insert(0, "#");
    return out;
}

std::string VersionString(const std::uint16_t (&v)[4]) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

std::string VersionText(const ui::VersionInfo& v, const std::string& name) {
    for (const auto& [key, value] : v.strings)
        if (key == name) return value;
    return {};
}

// The module's path and folder as the installer formats them: the installed file, and its folder
// without the closing backslash, as the system writes a help folder.
const std::string kModulePath = std::string("[#") + kFileId + "]";

// The keys' values as the installer's registry rows. The first of a component without a file is its key
// path.
void RegistryValues(std::ostream& o, const std::vector<Key>& keys, const Target& t, bool keyPath = false) {
    for (const Key& k : keys) {
        for (const auto& [name, value] : k.values) {
            o << "            <RegistryValue Root=\"HKCR\" Key=\"" << Xml(k.path) << "\"";
            if (keyPath) o << " KeyPath=\"yes\"";
            keyPath = false;
            if (!name.empty()) o << " Name=\"" << Xml(name) << "\"";
            // The installed file and its folder are the installer's references; every other text is taken
            // as it is.
            std::string formatted = Literal(value);
            for (const std::string& ref : {kModulePath, "[" + t.programFiles + "]"}) {
                for (std::size_t at; (at = formatted.find(Literal(ref))) != std::string::npos;)
                    formatted.replace(at, Literal(ref).size(), ref);
            }
            o << " Value=\"" << Xml(formatted) << "\" Type=\"string\"/>\n";
        }
    }
}

std::string Wxs(const Target& t, const std::string& moduleFile, const ui::ResourceTable& res) {
    const ui::VersionInfo& v = res.version;
    const std::string product = VersionText(v, "ProductName") + (t.win64 ? " (64-bit)" : " (32-bit)");
    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<!-- Generated by rx4_msigen from the module's registration. -->\n"
      << "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
      << "  <Product Id=\"*\" Name=\"" << Xml(product) << "\" Language=\"" << v.language << "\" Version=\""
      << VersionString(v.productVersion) << "\" Manufacturer=\"" << Xml(VersionText(v, "CompanyName"))
      << "\" UpgradeCode=\"" << t.upgradeCode << "\">\n"
      << "    <Package InstallerVersion=\"200\" Compressed=\"yes\" InstallScope=\"perMachine\" Description=\""
      << Xml(product) << "\" Comments=\"" << Xml(VersionText(v, "FileDescription")) << "\"/>\n"
      << "    <Media Id=\"1\" Cabinet=\"module.cab\" EmbedCab=\"yes\"/>\n"
      << "    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">\n"
      << "      <Directory Id=\"" << t.programFiles << "\">\n"
      << "        <Directory Id=\"INSTALLDIR\" Name=\"" << kFolderName << "\">\n"
      << "          <Component Id=\"Module\" Guid=\"" << t.componentGuid << "\""
      << (t.win64 ? " Win64=\"yes\"" : "") << ">\n"
      << "            <File Id=\"" << kFileId << "\" Name=\"" << kFileId << "\" Source=\"" << Xml(moduleFile)
      << "\" KeyPath=\"yes\"/>\n";
    RegistryValues(o, g_keys, t);
    o << "          </Component>\n";
    if (!g_otherView.empty()) {
        o << "          <Component Id=\"Registry32\" Guid=\"" << t.otherViewGuid << "\">\n";
        RegistryValues(o, g_otherView, t, true);
        o << "          </Component>\n";
    }
    o << "        </Directory>\n      </Directory>\n    </Directory>\n"
      << "    <Feature Id=\"Module\" Level=\"1\">\n      <ComponentRef Id=\"Module\"/>\n"
      << (g_otherView.empty() ? "" : "      <ComponentRef Id=\"Registry32\"/>\n") << "    </Feature>\n"
      << "  </Product>\n</Wix>\n";
    return o.str();
}
}  // namespace

// The recording registry: only what registering calls is answered; removing is not for an installer's
// table and fails.
namespace reg {
LONG RegCreateKey(HKEY key, const char* subKey, HKEY* result) {
    g_handles.push_back(Touch(PathOf(key, subKey)).path);
    *result = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(g_handles.size()));
    return ERROR_SUCCESS;
}
LONG RegCloseKey(HKEY) {
    return ERROR_SUCCESS;
}
LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD) {
    if (type != REG_SZ) return ERROR_INVALID_PARAMETER;
    Touch(PathOf(key, subKey)).values[""] = data;
    return ERROR_SUCCESS;
}
LONG RegDeleteKey(HKEY, const char*) {
    return ERROR_ACCESS_DENIED;
}
LONG RegDeleteTree(HKEY, const char*) {
    return ERROR_ACCESS_DENIED;
}
bool SetDefaultValue(const std::string& path, const std::string& value) {
    Touch(path).values[""] = value;
    return true;
}
bool SetNamedValue(const std::string& path, const char* name, const std::string& value) {
    Touch(path).values[name] = value;
    return true;
}
}  // namespace reg

namespace com {
HRESULT UnRegisterTypeLib(const GUID&, WORD, WORD, LCID) {
    return E_FAIL;
}
}  // namespace com

namespace ui {
std::string AfxGetModuleFileName(const ModuleState*) {
    return kModulePath;
}
}  // namespace ui

namespace {
const Target* g_target = nullptr;
}

namespace com {
// The system's registration of the module's type library, recorded.
HRESULT RegisterTypeLib(const TypeLibDesc& desc, const std::string& modulePath) {
    TypeLibEntries(desc, modulePath, "[" + g_target->programFiles + "]" + kFolderName, g_target->platform,
                   g_target->win64);
    return S_OK;
}
}  // namespace com

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "x86") != 0 && std::strcmp(argv[1], "x64") != 0)) {
        std::cerr << "usage: rx4_msigen x86|x64 MODULE_FILE OUTPUT.wxs\n";
        return 2;
    }
    g_target = std::strcmp(argv[1], "x64") == 0 ? &kX64 : &kX86;
    ui::ModuleState module{"Rx4_3d5", &rx4::ModuleResources(), "Rx4_3d5", {}, {}};
    // The same steps and order as DllRegisterServer.
    if (!ui::AfxOleRegisterTypeLib(module, rx4::LIBID_Rx4_3d5Lib) ||
        !rx4::UpdateControlRegistry(module, ui::TRUE)) {
        std::cerr << "rx4_msigen: the module's registration failed\n";
        return 1;
    }
    // wixl finds a file by its path from the source's folder.
    const std::filesystem::path output = std::filesystem::absolute(argv[3]);
    const std::string source =
        std::filesystem::relative(std::filesystem::absolute(argv[2]), output.parent_path()).generic_string();
    std::ofstream out(output, std::ios::binary);
    out << Wxs(*g_target, source, rx4::ModuleResources());
    out.close();
    if (!out) {
        std::cerr << "rx4_msigen: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
