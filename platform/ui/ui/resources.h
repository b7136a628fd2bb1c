#pragma once
// Resources belong to a module: dialog templates (every control with its ID, kind, text, geometry, style
// and a combo box's initial items) and a string table. A module registers its table in its module state;
// a ModuleStateGuard selects whose resources are found, and each export of a module switches to its own
// state first.
#include <map>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "ui/types.h"

namespace ui {

struct ControlTemplate {
    WindowKind kind;
    int id;  // IDC_STATIC for controls that no code addresses
    std::string text;
    Rect rect;  // dialog units, relative to the dialog
    std::uint32_t style = 0;
    std::vector<std::string> items;  // initial items of a combo box, in order
};

struct DialogTemplate {
    int id = 0;
    Rect rect;  // position and size in dialog units
    std::string caption;
    std::string font = "MS Sans Serif";
    int pointSize = 8;
    std::uint32_t style = 0;
    std::vector<ControlTemplate> controls;  // in template order, which is the keyboard order
};

// The version resource: fixed file and product versions and one string block.
struct VersionInfo {
    std::uint16_t fileVersion[4] = {};
    std::uint16_t productVersion[4] = {};
    std::uint32_t fileOs = 0;    // VOS__WINDOWS32 = 4
    std::uint32_t fileType = 0;  // VFT_DLL = 2
    std::string block;           // "040904B0": language and code page of the strings
    std::uint16_t language = 0, codePage = 0;
    std::vector<std::pair<std::string, std::string>> strings;  // in order
};

struct ResourceTable {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, std::string> strings;
    std::map<int, std::vector<std::uint8_t>> bitmaps;  // BMP files
    std::map<int, std::vector<std::uint8_t>> icons;    // ICO files
    VersionInfo version;
    const com::TypeLibDesc* typelib = nullptr;  // TYPELIB 1
};

class COleObjectFactory;

// What the framework keeps per module: its name, its resources, its server counts and class factories.
struct ModuleState {
    std::string name;
    const ResourceTable* resources = nullptr;
    std::string appTitle;  // the caption of the module's application message boxes
    com::ServerCounts counts;
    std::vector<COleObjectFactory*> factories;
};

// The file of the module that holds state (the shared object or program it is defined in), in UTF-8.
std::string AfxGetModuleFileName(const ModuleState* state);

// The module state in force on this thread: the innermost guard's, else the framework's own.
ModuleState* AfxGetModuleState();
// The framework's own module state; its string table holds the framework's strings.
ModuleState* AfxGetFrameworkState();

class ModuleStateGuard {
  public:
    explicit ModuleStateGuard(ModuleState* state);
    ~ModuleStateGuard();
    ModuleStateGuard(const ModuleStateGuard&) = delete;
    ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;

  private:
    ModuleState* previous_;
};

// Finds a dialog template in the given module, else null.
const DialogTemplate* FindDialogTemplate(const ModuleState* module, int id);
// Loads a string of the given module's string table, then of the framework's; false when neither has it.
bool LoadString(const ModuleState* module, int id, std::string& out);

// Strings of the framework's own table.
constexpr int AFX_IDS_VERB_EDIT = 0xFE40;
constexpr int AFX_IDS_VERB_PROPERTIES = 0xFE41;

}  // namespace ui
