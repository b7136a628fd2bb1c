#pragma once
// The host shell: the simulated network's nodes, each with its link, client site and control, and the
// plug-in module that serves them. Everything here runs on the UI thread.
#include <memory>
#include <string>
#include <vector>

#include "shell/client_site.h"
#include "shell/module_loader.h"
#include "shell/node_link.h"
#include "sim/sim_node.h"

namespace shell {

struct HostOptions {
    std::string modulePath;
    Offer offer = Offer::Both;
};

struct HostNode {
    int id = 0;
    std::unique_ptr<sim::SimNode> node;
    std::unique_ptr<NodeLink> link;
    std::unique_ptr<ClientSite> site;
    com::IOleObject* control = nullptr;  // null when no plug-in could be created for the node
    std::string plugInProblem;           // why there is no control
};

class HostApp {
public:
    explicit HostApp(HostOptions options);
    ~HostApp();
    HostApp(const HostApp&) = delete;
    HostApp& operator=(const HostApp&) = delete;

    std::vector<HostNode>& Nodes() { return nodes_; }
    HostNode* FindNode(int id);
    Offer GetOffer() const { return options_.offer; }

    // Runs the node's control's Properties verb, which returns when its sheet closes. Answers what
    // prevented it, or an empty string.
    std::string OpenProperties(int id);
    bool SheetOpen() const { return sheetOpen_; }

private:
    HostOptions options_;
    std::unique_ptr<Module> module_;
    std::vector<HostNode> nodes_;
    bool sheetOpen_ = false;
};

// The plug-in's class ID, by which the host asks the module for its control.
inline constexpr com::CLSID kRx4PlugInClsid = com::MakeGuid("06984BBA-E7E6-11D6-911C-0050DA7B772B");

}  // namespace shell
