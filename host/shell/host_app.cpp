/*
 * Builds a site of simulated nodes and gives each the plug-in control that the registry names for
 * its program ID. The constructor works in a fixed order: the site clock, the move of the audit
 * and state files to the nodes' keys, the nodes with their kept settings, and last the modules and
 * controls. A file that cannot be used ends it early with startError_ set, while a plug-in that
 * fails only leaves its node without a control. Afterwards the plug-ins' windows open through
 * RunPlugInWindow, one at a time for the whole site.
 */
#include "shell/host_app.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>

#include "com/dispatch.h"
#include "gdi/gdi.h"
#include "registry/registry.h"
#include "shell/sampler.h"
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

// Takes the first CLSID key whose Node\ProgramID equals programId, ignoring case, and that also
// has a readable class ID and a module path. A matching key without these is passed over but
// remembered in matched, so that the message can tell an incomplete registration from none. found
// is written only on success, problem only on failure.
bool FindPlugIn(const std::string& programId, PlugInClass& found, std::string& problem) {
    reg::HKEY classes = nullptr;
    const reg::LONG rc = reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, "CLSID", &classes);
    // Only an unreadable store is reported as such. After another failure to open CLSID the loop
    // does not run, and the answer is that no plug-in is registered.
    if (rc == reg::ERROR_BADDB) {
        problem = reg::StoreError();
        return false;
    }
    bool matched = false;
    char name[64];
    for (reg::DWORD i = 0;
         rc == reg::ERROR_SUCCESS && reg::RegEnumKey(classes, i, name, sizeof name) == reg::ERROR_SUCCESS;
         ++i) {
        const auto id = reg::DefaultValue(std::string("CLSID\\") + name + "\\Node\\ProgramID");
        if (!id || strcasecmp(id->c_str(), programId.c_str()) != 0) continue;
        matched = true;
        const std::optional<com::GUID> clsid = com::ParseGuid(name);
        const auto path = reg::DefaultValue(std::string("CLSID\\") + name + "\\InprocServer32");
        if (!clsid || !path || path->empty()) continue;
        found.clsid = *clsid;
        found.modulePath = *path;
        reg::RegCloseKey(classes);
        return true;
    }
    if (classes != nullptr) reg::RegCloseKey(classes);
    problem = matched
                  ? "the plug-in registered for program ID " + programId + " names no module (InprocServer32)"
                  : "no plug-in is registered for program ID " + programId;
    return false;
}

// Returns the picture as a PNG data URL, or an empty string when there is no control, no
// IViewObject or no canvas.
std::string DrawControl(com::IOleObject* control, int width, int height) {
    void* view = nullptr;
    if (control == nullptr || com::FAILED(control->QueryInterface(com::IID_IViewObject, &view))) return {};
    gdi::HDC canvas = gdi::CreateCanvas(width, height, 0xFFFFFFFFu);
    std::string url;
    if (canvas != nullptr) {
        static_cast<com::IViewObject*>(view)->Draw(canvas, 0, 0, width, height);
        // The bitmap belongs to the canvas, so it is encoded before DeleteDC.
        url = gdi::PngDataUrl(*gdi::CurrentBitmap(canvas));
        gdi::DeleteDC(canvas);
    }
    static_cast<com::IViewObject*>(view)->Release();
    return url;
}

// The time between rounds in site milliseconds; 0 means no sampling. kShortest is real time, so it
// is scaled by the speed and rounded up. If it were 1000 ms, at speed 60 the floor would be 60000
// site ms: a sampleEvery of 10 (10000 ms) would be raised to 60000, and one of 300 would stay at
// 300000.
std::int64_t HostApp::SampleInterval() const {
    if (options_.trends == nullptr || options_.sampleEvery <= 0) return 0;
    const auto shortest = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(Sampler::kShortest.count()) * options_.speed));
    return std::max(std::int64_t{options_.sampleEvery} * 1000, shortest);
}

HostApp::HostApp(HostOptions options) : options_(std::move(options)) {
    std::vector<SiteNode> site = options_.site;
    if (site.empty()) site.push_back(SiteNode{"RX4 Room 101", sim::kRx4ProgramId, {}, {}});
    const std::tm localNow = options_.siteStart.value_or(LocalNow());
    std::int64_t wallNow = NowMillis();
    if (options_.siteStart) {
        std::tm local = *options_.siteStart;
        // With -1 mktime finds out itself whether daylight saving holds at that local time; a
        // wrong flag left in siteStart would shift the site's clock by an hour.
        local.tm_isdst = -1;
        wallNow = static_cast<std::int64_t>(std::mktime(&local)) * 1000;
    }
    clockOffsets_.ReportChangesTo(&changes_);
    clock_ =
        std::make_shared<const sim::SiteClock>([] { return ui::GetClock().Now(); }, wallNow, options_.speed);
    // An entry is logged as it is made, so its site time is the site's now, less the site time since the
    // entry's time. An entry from before this run (a write a killed run kept but did not log) was made on
    // a site clock that is gone.
    if (options_.audit != nullptr) {
        // The callback holds its own share of the clock, so the audit log can still call it after
        // this object is gone.
        std::shared_ptr<const sim::SiteClock> clock = clock_;
        const std::int64_t runBegan = NowMillis();
        options_.audit->UseSiteTime([clock, runBegan](std::int64_t time) -> std::optional<std::int64_t> {
            if (time < runBegan) return std::nullopt;
            // Held at 0 or more, so that an entry is not put in the site's future if the PC clock
            // is set back. At speed 60 an entry made 500 ms ago gets a site time 30000 ms before
            // the site's now.
            const std::int64_t ago = std::max<std::int64_t>(0, NowMillis() - time);
            return clock->WallMillis() - clock->Scaled(std::chrono::milliseconds(ago)).count();
        });
    }
    // The files keep what they keep by the nodes' keys (once moved there from positions). Then, before
    // anything else, the audit log takes the entries of writes the last run kept but did not log.
    const std::vector<std::string> keys = SiteKeys(site);
    if (options_.audit != nullptr && !options_.audit->UseSite(keys)) {
        startError_ =
            "the audit log cannot be used: the entries it keeps by the nodes' places in the site "
            "cannot be moved to their ids";
        return;
    }
    if (options_.state != nullptr && !options_.state->UseSite(keys)) {
        startError_ =
            options_.state->LastError() +
            "\nThe settings it keeps by the nodes' places in the site cannot be moved to their ids.";
        return;
    }
    if (options_.state != nullptr && options_.audit != nullptr) {
        // The journal callback keeps this bare pointer, so the audit log must outlive each call
        // the state store makes to it.
        AuditLog* audit = options_.audit;
        const bool moved = options_.state->UseJournal([audit](const std::vector<sim::KeptWrite>& writes) {
            std::vector<AuditEntry> entries;
            for (const sim::KeptWrite& w : writes)
                entries.push_back({0, w.time, 0, w.who, "write", w.index, static_cast<int>(w.value.size()), 0,
                                   w.value, w.before, w.ref, w.node});
            return audit->AddBatch(std::move(entries));
        });
        // Unlike the two moves above, a failure here is only printed, and the site still starts.
        if (!moved) std::cerr << "rx4host: " << options_.state->LastError() << "\n";
    }
    for (const SiteNode& s : site) {
        HostNode n;
        // FindNode turns the id back into an index, so nodes may only be appended to nodes_, not
        // removed or reordered.
        n.id = static_cast<int>(nodes_.size()) + 1;
        n.key = s.Key();
        // The node's time function holds a bare pointer to the clock, so clock_ must outlive the
        // nodes.
        n.node = std::make_unique<sim::SimNode>(
            s.name, [clock = clock_.get()] { return clock->Now(); }, localNow, s.programId);
        n.node->SetClimate(s.climate);
        n.node->SetRoom(s.room);
        n.node->SetOutdoor(s.outdoor);
        n.node->SetSeed(sim::NodeSeed(options_.seed, s.Key()));
        n.node->SetClockDrift(s.clockDrift.value_or(options_.clockDrift));
        // The site's starting values, then what the node kept from its last run.
        for (const auto& [index, value] : s.values) n.node->Restore(index, value);
        std::string unread;
        if (options_.state != nullptr && !options_.state->Attach(s.Key(), *n.node, unread)) {
            // This node is not added and no module is loaded, but the nodes built before it stay
            // in nodes_.
            startError_ = unread + "\nNode " + std::to_string(n.id) + " (\"" + s.name +
                          "\") cannot be given the settings it kept, and does not run on factory settings "
                          "instead. Restore the file from a backup, or check the disk.";
            return;
        }
        // Channel, link and client site refer to the objects made before them. Each sits behind a
        // unique_ptr, so its address stays the same when the HostNode is moved into nodes_ or
        // nodes_ grows.
        n.channel = std::make_unique<Channel>(n.id, *n.node, options_.audit,
                                              options_.workClock != nullptr ? *options_.workClock : Steady());
        n.channel->SetLatency(options_.latency);
        n.channel->ReportChangesTo(&changes_);
        n.link = std::make_unique<NodeLink>(*n.node);
        n.link->UseChannel(n.channel.get());
        n.link->UseActor(&actor_);
        n.site = std::make_unique<ClientSite>(*n.link, options_.offer);
        nodes_.push_back(std::move(n));
    }
    // A module is loaded once for every node of its program ID.
    for (HostNode& node : nodes_) {
        PlugInClass plugIn;
        if (!FindPlugIn(node.node->ProgramId(), plugIn, node.plugInProblem)) continue;
        // The key is the module's path, so program IDs served by the same file share one module. A
        // failed load leaves a null entry, and the next node with that path tries again.
        std::unique_ptr<Module>& module = modules_[plugIn.modulePath];
        std::string error;
        if (!module) module = Module::Load(plugIn.modulePath, error);
        if (!module) {
            node.plugInProblem = error;
            continue;
        }
        void* factory = nullptr;
        com::HRESULT hr = module->GetClassObject(plugIn.clsid, com::IID_IClassFactory, &factory);
        if (com::FAILED(hr)) {
            node.plugInProblem = "the module has no class factory for the plug-in: " + com::HResultText(hr);
            continue;
        }
        void* object = nullptr;
        hr = static_cast<com::IClassFactory*>(factory)->CreateInstance(nullptr, com::IID_IOleObject, &object);
        // The factory is released before hr is looked at, so that the failure path gives it back
        // too.
        static_cast<com::IClassFactory*>(factory)->Release();
        if (com::FAILED(hr)) {
            node.plugInProblem = "the plug-in's control could not be created: " + com::HResultText(hr);
            continue;
        }
        // The node keeps the reference that CreateInstance returned; the destructor releases it.
        node.control = static_cast<com::IOleObject*>(object);
        // The site is set before the drawing, so that the control already has its node's site when
        // Draw is called.
        node.control->SetClientSite(node.site.get());
        node.picture = DrawControl(node.control, 30, 30);
    }
}

// Controls go before modules, because Release runs code inside the module, which must still be
// loaded. Each control is first told to let go of its client site, while that site still exists.
HostApp::~HostApp() {
    for (HostNode& node : nodes_) {
        if (node.control != nullptr) {
            node.control->SetClientSite(nullptr);
            node.control->Release();
            node.control = nullptr;
        }
    }
    modules_.clear();
}

// A node's id is its place in the list, from 1.
HostNode* HostApp::FindNode(int id) {
    if (id < 1 || static_cast<std::size_t>(id) > nodes_.size()) return nullptr;
    return &nodes_[static_cast<std::size_t>(id) - 1];
}

// Runs one window of a node's plug-in and returns an error text, empty on success. sheetOpen_ is
// shared by property sheets and about boxes of all nodes, and is set before run, so a call that
// comes in while a window is open gets busy back. The id is marked as changed on opening and again
// on closing.
std::string HostApp::RunPlugInWindow(int id, const char* busy,
                                     const std::function<std::string(HostNode&)>& run) {
    HostNode* node = FindNode(id);
    if (node == nullptr) return "no node " + std::to_string(id);
    if (node->control == nullptr)
        return "node " + std::to_string(id) + " has no plug-in: " + node->plugInProblem;
    if (sheetOpen_) return busy;
    sheetOpen_ = true;
    openNode_ = id;
    changes_.Mark(id);
    // The extra reference keeps the control alive while its window runs.
    node->control->AddRef();
    std::string error = run(*node);
    node->control->Release();
    sheetOpen_ = false;
    openNode_ = 0;
    changes_.Mark(id);
    return error;
}

std::string HostApp::OpenProperties(int id) {
    return RunPlugInWindow(id, "a property sheet is already open", [this](HostNode& node) {
        // Keeps a sheet and a restore or an apply from writing to the same node at once.
        // CloseSheet follows DoVerb whatever its result, so the guard holds only as long as DoVerb
        // does not return before the sheet is closed.
        if (!writers_.OpenSheet(node.id))
            return "node " + std::to_string(node.id) + " (\"" + node.node->Name() +
                   "\") is being written by a restore or an apply: its sheet opens once that is done";
        const com::HRESULT hr = node.control->DoVerb(com::OLEIVERB_PROPERTIES);
        writers_.CloseSheet();
        return com::SUCCEEDED(hr) ? std::string() : "the Properties verb failed: " + com::HResultText(hr);
    });
}

// Asks nothing of writers_, unlike OpenProperties, so the about box can open while a restore
// writes to the node.
std::string HostApp::ShowAbout(int id) {
    return RunPlugInWindow(id, "a window of the plug-in is already open", [](HostNode& node) {
        void* object = nullptr;
        if (com::FAILED(node.control->QueryInterface(com::IID_IDispatch, &object)))
            return std::string("the control has no dispatch interface");
        auto* dispatch = static_cast<com::IDispatch*>(object);
        // AboutBox takes no arguments, so the empty DISPPARAMS is enough.
        com::DISPPARAMS none;
        const com::HRESULT hr = dispatch->Invoke(com::DISPID_ABOUTBOX, com::IID_NULL, 0, com::DISPATCH_METHOD,
                                                 &none, nullptr, nullptr, nullptr);
        dispatch->Release();
        return com::SUCCEEDED(hr) ? std::string() : "AboutBox failed: " + com::HResultText(hr);
    });
}

}  // namespace shell
