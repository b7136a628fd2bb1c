#pragma once
// The web view's side on the UI thread: a Display that mirrors the window model to every connected
// browser as JSON, and takes their input back, in order.
//
// What a browser receives: first a snapshot (every window, message box and node, and the run's
// instance), then frames. A frame is a JSON array of the changes that one UI task made, in order and
// merged by window: a window entry carries its handle and only the fields that changed since the
// browsers were last told (a new window carries "kind" and whatever differs from a new window's
// defaults; style bits arrive as what they mean: "readOnly", "right", "centred", "tabStop", "group",
// "defButton"); other entries say that a window or a message box went, that a box appeared, or that the
// node list or the number of connected browsers changed (a node whose fields changed is sent as {"node": its
// id and those fields}). The snapshot's "pictures" holds each distinct picture of the nodes once, by key, and
// a node's "picture" is its key. Input that names a sequence number ("seq") is acknowledged: the entry of its
// window in the frame of the task that took it carries "ack" and the window's current text, selection and
// check, whether the input changed them or was refused. A push button that sends values to the node (the
// pages' Write and Sync) carries "writes", so that a viewer's page can show it disabled.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/host_app.h"
#include "shell/users.h"
#include "ui/display.h"
#include "ui/window.h"

namespace web {

using ClientId = std::uint64_t;

class WebView : public ui::Display {
  public:
    // send delivers a text to one browser; messages with the same non-empty key that are still queued
    // may be merged, the latest winning.
    using Sender = std::function<void(ClientId, std::string text, std::string key)>;

    WebView(shell::HostApp& app, Sender send);
    ~WebView() override;

    // A browser of a user; its snapshot says who is signed in.
    void ClientConnected(ClientId client, const shell::User& user = {});
    void ClientDisconnected(ClientId client);
    // One message from a browser, made for its user: the plug-in's calls in the task are theirs, and a
    // viewer's click writes nothing to a node. Malformed or refused input gets an error reply and changes
    // nothing.
    void ClientMessage(ClientId client, const shell::User& user, const std::string& text);
    void ClientMessage(ClientId client, const std::string& text) { ClientMessage(client, {}, text); }

    // The nodes' state (online, last write, clock offsets, which one is open) may have changed: the
    // browsers hear of what did. It reads only the nodes marked in the host's NodeChanges since the
    // last call, so it costs what changed, however large the site; one view takes a host's marks.
    void NodesChanged() { QueueNodes(); }

    // Sends the changes collected since the last frame as one frame. It runs as a task posted behind the
    // first change of a UI task; a test may call it directly.
    void Flush();

    void WindowCreated(const ui::WindowRec& window) override;
    void WindowChanged(const ui::WindowRec& window) override;
    void WindowDestroyed(ui::HWND hwnd) override;
    void MessageBoxShown(const ui::MessageBoxRec& box) override;
    void MessageBoxClosed(int id) override;

  private:
    struct Op;

    void Broadcast(const std::string& text);
    void SendDirect(ClientId client, const std::string& text);
    void SendError(ClientId client, const std::string& message, bool input);
    void Queue(Op op);
    void Touch(ui::HWND hwnd);
    void QueueNodes();
    void TellClientCount(ClientId except);

    shell::HostApp& app_;
    Sender send_;
    std::set<ClientId> clients_;
    std::string instance_;  // tells a browser whether the host it reconnects to is the same run

    std::vector<Op> ops_;                                // this task's changes, in order
    std::unordered_map<ui::HWND, std::size_t> opOf_;     // a window's entry in ops_
    std::unordered_map<ui::HWND, std::uint64_t> acks_;   // input taken in this task: the last seq by window
    std::unordered_map<ui::HWND, ui::WindowRec> shown_;  // every window as the browsers were last told
    std::unordered_map<ui::HWND, ClientId> droppedBy_;   // combo boxes whose list a browser has dropped
    nlohmann::json nodesShown_;  // every node's entry as the browsers were last told, the fields at their
                                 // defaults left out
    std::vector<std::string> nodeTexts_;  // each entry of nodesShown_ as JSON text
    std::string nodesText_;  // nodesShown_ as the snapshot sends it; empty until it is needed again
    nlohmann::json pictures_ = nlohmann::json::object();  // the nodes' distinct pictures, by key
    bool sheetOpenShown_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool flushPosted_ = false;
};

}  // namespace web
