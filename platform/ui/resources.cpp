/*
 * Tracks the current module state of each thread and looks up strings and dialog templates in a
 * module's resources. A ModuleStateGuard switches the state and puts the previous one back when
 * its scope ends, so guards can nest. With no state set, the framework's own, built on first use,
 * is current.
 */
#include "ui/resources.h"

namespace ui {

namespace {
const ResourceTable& FrameworkResources() {
    static const ResourceTable table = [] {
        ResourceTable t;
        t.strings = {{AFX_IDS_VERB_EDIT, "&Edit"}, {AFX_IDS_VERB_PROPERTIES, "&Properties..."}};
        return t;
    }();
    return table;
}
thread_local ModuleState* t_current = nullptr;
}  // namespace

ModuleState* AfxGetFrameworkState() {
    static ModuleState state{"framework", &FrameworkResources(), "", {}, {}};
    return &state;
}

ModuleState* AfxGetModuleState() {
    return t_current != nullptr ? t_current : AfxGetFrameworkState();
}

ModuleStateGuard::ModuleStateGuard(ModuleState* state) : previous_(t_current) {
    t_current = state;
}
ModuleStateGuard::~ModuleStateGuard() {
    t_current = previous_;
}

const DialogTemplate* FindDialogTemplate(const ModuleState* module, int id) {
    if (module == nullptr || module->resources == nullptr) return nullptr;
    auto it = module->resources->dialogs.find(id);
    return it == module->resources->dialogs.end() ? nullptr : &it->second;
}

bool LoadString(const ModuleState* module, int id, std::string& out) {
    // The module's own text wins over the framework's. If neither has the id, out is left
    // unchanged.
    for (const ModuleState* m : {module, static_cast<const ModuleState*>(AfxGetFrameworkState())}) {
        if (m == nullptr || m->resources == nullptr) continue;
        auto it = m->resources->strings.find(id);
        if (it != m->resources->strings.end()) {
            out = it->second;
            return true;
        }
    }
    return false;
}

}  // namespace ui
