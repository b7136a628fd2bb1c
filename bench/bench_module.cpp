// Headless timings of the module: loading it and creating its control through the class factory, and
// registering plus unregistering it in a registry file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "registry/registry.h"
#include "shell/module_loader.h"

namespace {

// Times two paths through the module at RX4_MODULE_PATH. The first benchmark loads it anew on each
// iteration, so its figure covers load, factory, control and unload together; the second loads it
// once and times just the register and unregister pair.
void BM_ModuleLoadAndCreate(benchmark::State& state) {
    const com::CLSID clsid = com::MakeGuid("06984BBA-E7E6-11D6-911C-0050DA7B772B");
    for (auto _ : state) {
        std::string error;
        auto module = shell::Module::Load(RX4_MODULE_PATH, error);
        if (!module) {
            state.SkipWithError(error.c_str());
            break;
        }
        void* factory = nullptr;
        module->GetClassObject(clsid, com::IID_IClassFactory, &factory);
        void* object = nullptr;
        static_cast<com::IClassFactory*>(factory)->CreateInstance(nullptr, com::IID_IOleObject, &object);
        // The created control holds its own reference, so the factory can go first; the control
        // must be released before module leaves scope, because its code lives in the library that
        // is unloaded there.
        static_cast<com::IUnknown*>(factory)->Release();
        if (object == nullptr) state.SkipWithError("no control");
        if (object != nullptr) static_cast<com::IUnknown*>(object)->Release();
    }  // the module unloads here, its control gone
}
BENCHMARK(BM_ModuleLoadAndCreate)->Unit(benchmark::kMicrosecond);

void BM_RegisterAndUnregister(benchmark::State& state) {
    // The process ID in the name keeps two runs at once from sharing a registry file.
    const auto dir = std::filesystem::temp_directory_path() / ("rx4-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    reg::SetStorePath((dir / "registry.db").string());
    std::string error;
    auto module = shell::Module::Load(RX4_MODULE_PATH, error);
    for (auto _ : state) {
        if (module->RegisterServer() != com::S_OK || module->UnregisterServer() != com::S_OK) {
            state.SkipWithError("registration failed");
            break;
        }
    }
    // Undone from the last step back: the folder goes when nothing points into it.
    module.reset();
    reg::SetStorePath("");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RegisterAndUnregister)->Unit(benchmark::kMillisecond);

}  // namespace
