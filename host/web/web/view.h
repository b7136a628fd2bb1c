#pragma once
// The web view's side on the UI thread: a Display that mirrors the window model to every connected
// browser as JSON, and takes their input back, in order.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "shell/host_app.h"
#include "ui/display.h"

namespace web {

using ClientId = std::uint64_t;

class WebView : public ui::Display {
public:
    // send delivers a text to one browser; messages with the same non-empty key that are still queued
    // may be merged, the latest winning.
    using Sender = std::function<void(ClientId, std::string text, std::string key)>;

    WebView(shell::HostApp& app, Sender send) : app_(app), send_(std::move(send)) {}

    void ClientConnected(ClientId client);
    void ClientDisconnected(ClientId client);
    // One message from a browser; malformed or refused input gets an error reply and changes nothing.
    void ClientMessage(ClientId client, const std::string& text);

    void WindowCreated(const ui::WindowRec& window) override;
    void WindowChanged(const ui::WindowRec& window) override;
    void WindowDestroyed(ui::HWND hwnd) override;
    void MessageBoxShown(const ui::MessageBoxRec& box) override;
    void MessageBoxClosed(int id) override;

private:
    void Broadcast(const std::string& text, const std::string& key = {});
    void SendError(ClientId client, const std::string& message);
    void SendNodes();

    shell::HostApp& app_;
    Sender send_;
    std::set<ClientId> clients_;
};

}  // namespace web
