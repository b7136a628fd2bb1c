#pragma once
// The host shell: the simulated network's nodes, each with its link, client site and control, and the
// plug-in module that serves them. Everything here runs on the UI thread.
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/actor.h"
#include "shell/audit_log.h"
#include "shell/backup_store.h"
#include "shell/channel.h"
#include "shell/client_site.h"
#include "shell/module_loader.h"
#include "shell/node_changes.h"
#include "shell/node_clocks.h"
#include "shell/node_link.h"
#include "shell/node_writers.h"
#include "shell/sampler.h"
#include "shell/sampling_status.h"
#include "shell/site.h"
#include "shell/trend_store.h"
#include "sim/sim_node.h"
#include "sim/site_clock.h"
#include "sim/state_store.h"

namespace shell {

struct HostOptions {
    Offer offer = Offer::Both;
    sim::StateStore* state = nullptr;  // where the nodes keep their stored values; none: nothing kept
    std::vector<SiteNode> site = {};   // the nodes; none: the one room "RX4 Room 101"
    AuditLog* audit = nullptr;         // where every NV transaction is kept; none: nothing kept
    double speed = 1.0;                // how many times faster than real time the site's time runs
    double clockDrift = 0.0;           // ppm; the drift of every node's clock that the site sets none for
    std::uint64_t seed = 1;            // the rooms' random streams: each node's from it and its key
    TrendStore* trends = nullptr;      // where the nodes' samples are kept; none: no sampling
    int sampleEvery = 10;              // seconds of site time between samples; 0: no sampling
    std::size_t sampleParallel = Sampler::kParallel;  // nodes a sampling round reads at a time
    std::optional<std::tm> siteStart = {};  // the site's local date and time at the start; none: now
    std::chrono::milliseconds latency{0};   // what every node transaction takes, as on a real channel
    WorkClock* workClock = nullptr;         // where the channels' latency passes; none: the steady clock
    BackupStore* backups = nullptr;         // the configuration backups kept on the host; none: none kept
};

struct HostNode {
    int id = 0;
    std::string key;  // the node's lasting identity (SiteNode::Key)
    std::unique_ptr<sim::SimNode> node;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<NodeLink> link;
    std::unique_ptr<ClientSite> site;
    com::IOleObject* control = nullptr;  // null when no plug-in could be created for the node
    std::string plugInProblem;           // why there is no control
    std::string picture;                 // the control's drawing, as a PNG data: URL
};

class HostApp {
  public:
    // Builds the nodes; when one's kept values cannot be read, stops there with StartError set.
    explicit HostApp(HostOptions options);
    ~HostApp();
    HostApp(const HostApp&) = delete;
    HostApp& operator=(const HostApp&) = delete;

    // Why the host must not run, or "": a node's kept values could not be read.
    const std::string& StartError() const { return startError_; }
    std::vector<HostNode>& Nodes() { return nodes_; }
    HostNode* FindNode(int id);
    Offer GetOffer() const { return options_.offer; }

    // Runs the node's control's Properties verb, which returns when its sheet closes. Answers what
    // prevented it, or an empty string; a restore or an apply writing the node prevents it.
    std::string OpenProperties(int id);
    // Runs the control's AboutBox through its dispatch interface; answers what prevented it, or "".
    std::string ShowAbout(int id);
    bool SheetOpen() const { return sheetOpen_; }
    // The node whose window is open, or 0.
    int OpenNode() const { return openNode_; }
    AuditLog* Audit() const { return options_.audit; }
    BackupStore* Backups() const { return options_.backups; }
    // The simulated site's time, which the nodes follow; any thread may read it.
    const sim::SiteClock& Clock() const { return *clock_; }
    // The trends, and the sampling interval in site milliseconds (0 when there is no sampling): the one
    // asked for, or longer when the site runs so fast that rounds would come closer than the sampler's
    // shortest real interval.
    TrendStore* Trends() const { return options_.trends; }
    std::int64_t SampleInterval() const;
    std::size_t SampleParallel() const { return options_.sampleParallel; }
    // How the sampling keeps up with its interval; any thread.
    SamplingStatus& Sampling() { return sampling_; }
    // The nodes' clocks against the PC clock, as the sampler last read them; any thread.
    NodeClocks& ClockOffsets() { return clockOffsets_; }
    // Who may write each node: its open sheet or the site's jobs, never both; any thread.
    NodeWriters& Writers() { return writers_; }
    // The nodes whose entry in the node list may have changed (last write, offline state, clock
    // offsets, open sheet) since the view last took them; any thread marks, the view takes.
    NodeChanges& Changes() { return changes_; }
    // Whom the UI thread works for now (shell/actor.h): the plug-in's calls are made for them. UI thread.
    Actor& UiActor() { return actor_; }

  private:
    // Runs a window of the node's control, one at a time; busy is the answer while one is open.
    std::string RunPlugInWindow(int id, const char* busy, const std::function<std::string(HostNode&)>& run);

    HostOptions options_;
    std::shared_ptr<const sim::SiteClock> clock_;  // shared with the audit log, which may outlive the host
    std::map<std::string, std::unique_ptr<Module>> modules_;  // by path
    Actor actor_;                                             // the nodes' links hold it: before them
    std::vector<HostNode> nodes_;
    NodeChanges changes_;
    NodeClocks clockOffsets_;
    SamplingStatus sampling_;
    std::string startError_;
    NodeWriters writers_;
    bool sheetOpen_ = false;
    int openNode_ = 0;
};

// While it lives, the UI thread works for actor; then again for whom it worked for before. A task that
// carries a person's input holds one, so that a sheet opened in it works for its opener between the
// inputs of others, which each hold one of their own.
class ActingFor {
  public:
    ActingFor(HostApp& app, Actor actor) : app_(app), was_(std::exchange(app.UiActor(), std::move(actor))) {}
    ~ActingFor() { app_.UiActor() = std::move(was_); }
    ActingFor(const ActingFor&) = delete;
    ActingFor& operator=(const ActingFor&) = delete;

  private:
    HostApp& app_;
    Actor was_;
};

// A device type's plug-in as the registry names it: the class whose Node\ProgramID is the program ID,
// and the module of its InprocServer32.
struct PlugInClass {
    com::CLSID clsid{};
    std::string modulePath;
};
// Finds the plug-in for a program ID; false with the reason in problem when there is none.
bool FindPlugIn(const std::string& programId, PlugInClass& found, std::string& problem);

// The control's picture as OnDraw paints it on a width × height white canvas, as a PNG data: URL.
std::string DrawControl(com::IOleObject* control, int width, int height);

}  // namespace shell
