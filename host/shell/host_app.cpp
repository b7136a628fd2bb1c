#include "shell/host_app.h"

#include <chrono>
#include <ctime>

#include "ui/loop.h"

namespace shell {

namespace {
std::tm LocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}
}  // namespace

HostApp::HostApp(HostOptions options) : options_(std::move(options)) {
    HostNode n;
    n.id = 1;
    n.node = std::make_unique<sim::SimNode>("RX4 Room 101", [] { return ui::GetClock().Now(); }, LocalNow());
    n.link = std::make_unique<NodeLink>(*n.node);
    n.site = std::make_unique<ClientSite>(*n.link, options_.offer);
    nodes_.push_back(std::move(n));

    std::string error;
    module_ = Module::Load(options_.modulePath, error);
    for (HostNode& node : nodes_) {
        if (!module_) {
            node.plugInProblem = error;
            continue;
        }
        void* factory = nullptr;
        com::HRESULT hr = module_->GetClassObject(kRx4PlugInClsid, com::IID_IClassFactory, &factory);
        if (com::FAILED(hr)) {
            node.plugInProblem = "the module has no class factory for the plug-in: " + com::HResultText(hr);
            continue;
        }
        void* object = nullptr;
        hr = static_cast<com::IClassFactory*>(factory)->CreateInstance(nullptr, com::IID_IOleObject, &object);
        static_cast<com::IClassFactory*>(factory)->Release();
        if (com::FAILED(hr)) {
            node.plugInProblem = "the plug-in's control could not be created: " + com::HResultText(hr);
            continue;
        }
        node.control = static_cast<com::IOleObject*>(object);
        node.control->SetClientSite(node.site.get());
    }
}

HostApp::~HostApp() {
    for (HostNode& node : nodes_) {
        if (node.control != nullptr) {
            node.control->SetClientSite(nullptr);
            node.control->Release();
            node.control = nullptr;
        }
    }
    module_.reset();
}

HostNode* HostApp::FindNode(int id) {
    for (HostNode& n : nodes_) {
        if (n.id == id) return &n;
    }
    return nullptr;
}

std::string HostApp::OpenProperties(int id) {
    HostNode* node = FindNode(id);
    if (node == nullptr) return "no node " + std::to_string(id);
    if (node->control == nullptr) return "node " + std::to_string(id) + " has no plug-in: " + node->plugInProblem;
    if (sheetOpen_) return "a property sheet is already open";
    sheetOpen_ = true;
    node->control->AddRef();
    const com::HRESULT hr = node->control->DoVerb(com::OLEIVERB_PROPERTIES);
    node->control->Release();
    sheetOpen_ = false;
    return com::SUCCEEDED(hr) ? std::string() : "the Properties verb failed: " + com::HResultText(hr);
}

}  // namespace shell
