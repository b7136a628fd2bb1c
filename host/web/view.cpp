#include "web/view.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "ui/input.h"
#include "ui/msgbox.h"
#include "ui/window.h"

namespace web {

using nlohmann::json;

namespace {

std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json WindowJson(const ui::WindowRec& w) {
    return {{"hwnd", w.hwnd},       {"parent", w.parent},
            {"id", w.id},           {"kind", ui::KindName(w.kind)},
            {"text", w.text},       {"style", w.style},
            {"image", w.image},     {"rect", {w.rect.x, w.rect.y, w.rect.cx, w.rect.cy}},
            {"visible", w.visible}, {"enabled", w.enabled},
            {"check", w.check},     {"items", w.items},
            {"sel", w.sel},         {"template", w.templateId}};
}

json BoxJson(const ui::MessageBoxRec& b) {
    return {{"id", b.id}, {"owner", b.owner}, {"text", b.text}, {"caption", b.caption}, {"type", b.type}};
}

json NodesJson(shell::HostApp& app) {
    json list = json::array();
    for (const shell::HostNode& n : app.Nodes()) {
        list.push_back({{"id", n.id},
                        {"name", n.node->Name()},
                        {"programId", n.node->ProgramId()},
                        {"plugIn", n.control != nullptr},
                        {"problem", n.plugInProblem},
                        {"picture", n.picture}});
    }
    return list;
}

// A required member of the given JSON type, or an explanation.
template <class T>
bool Member(const json& j, const char* name, T& out, std::string& error) {
    if (!j.contains(name)) {
        error = std::string("missing \"") + name + "\"";
        return false;
    }
    const json& v = j[name];
    if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) {
            error = std::string("\"") + name + "\" must be a string";
            return false;
        }
    } else {
        if (!v.is_number_integer()) {
            error = std::string("\"") + name + "\" must be an integer";
            return false;
        }
        const auto n = v.get<std::int64_t>();
        if (n < std::numeric_limits<T>::min() ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
            error = std::string("\"") + name + "\" is out of range";
            return false;
        }
    }
    out = v.get<T>();
    return true;
}

}  // namespace

void WebView::Broadcast(const std::string& text, const std::string& key) {
    for (ClientId c : clients_) send_(c, text, key);
}

void WebView::SendError(ClientId client, const std::string& message) {
    send_(client, Dump(json{{"type", "error"}, {"message", message}}), {});
}

void WebView::SendNodes() {
    Broadcast(Dump(json{{"type", "nodes"}, {"nodes", NodesJson(app_)}, {"sheetOpen", app_.SheetOpen()}}));
}

void WebView::ClientConnected(ClientId client) {
    clients_.insert(client);
    json windows = json::array();
    for (const ui::WindowRec* w : ui::AllWindows()) windows.push_back(WindowJson(*w));
    json boxes = json::array();
    for (const ui::MessageBoxRec& b : ui::PendingMessageBoxes()) boxes.push_back(BoxJson(b));
    send_(client,
          Dump(json{{"type", "snapshot"},
                    {"nodes", NodesJson(app_)},
                    {"sheetOpen", app_.SheetOpen()},
                    {"windows", windows},
                    {"boxes", boxes}}),
          {});
}

void WebView::ClientDisconnected(ClientId client) {
    clients_.erase(client);
}

void WebView::WindowCreated(const ui::WindowRec& window) {
    Broadcast(Dump(json{{"type", "window"}, {"window", WindowJson(window)}}));
}

void WebView::WindowChanged(const ui::WindowRec& window) {
    Broadcast(Dump(json{{"type", "window"}, {"window", WindowJson(window)}}),
              std::string("w").append(std::to_string(window.hwnd)));
}

void WebView::WindowDestroyed(ui::HWND hwnd) {
    Broadcast(Dump(json{{"type", "destroy"}, {"hwnd", hwnd}}));
}

void WebView::MessageBoxShown(const ui::MessageBoxRec& box) {
    Broadcast(Dump(json{{"type", "msgbox"}, {"box", BoxJson(box)}}));
}

void WebView::MessageBoxClosed(int id) {
    Broadcast(Dump(json{{"type", "msgbox-closed"}, {"id", id}}));
}

void WebView::ClientMessage(ClientId client, const std::string& text) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) {
        SendError(client, "malformed message: expected a JSON object with a \"type\"");
        return;
    }
    const std::string type = j["type"].get<std::string>();
    std::string error;
    std::uint32_t hwnd = 0;
    int index = 0;
    if (type == "properties") {
        int node = 0;
        if (!Member(j, "node", node, error)) return SendError(client, error);
        if (app_.SheetOpen()) return SendError(client, "a property sheet is already open");
        if (app_.FindNode(node) == nullptr) return SendError(client, "no node " + std::to_string(node));
        // Runs until the sheet closes; meanwhile the nested loop goes on taking input.
        ui::Loop().Post([this] { SendNodes(); });
        error = app_.OpenProperties(node);
        SendNodes();
    } else if (type == "about") {
        int node = 0;
        if (!Member(j, "node", node, error)) return SendError(client, error);
        if (app_.SheetOpen()) return SendError(client, "a window of the plug-in is already open");
        if (app_.FindNode(node) == nullptr) return SendError(client, "no node " + std::to_string(node));
        ui::Loop().Post([this] { SendNodes(); });
        error = app_.ShowAbout(node);
        SendNodes();
    } else if (type == "text") {
        std::string value;
        if (Member(j, "hwnd", hwnd, error) && Member(j, "text", value, error))
            error = ui::input::TypeText(hwnd, value);
    } else if (type == "select") {
        if (Member(j, "hwnd", hwnd, error) && Member(j, "index", index, error))
            error = ui::input::SelectItem(hwnd, index);
    } else if (type == "click") {
        if (Member(j, "hwnd", hwnd, error)) error = ui::input::Click(hwnd);
    } else if (type == "tab") {
        if (Member(j, "hwnd", hwnd, error) && Member(j, "index", index, error))
            error = ui::input::SelectTab(hwnd, index);
    } else if (type == "close") {
        if (Member(j, "hwnd", hwnd, error)) error = ui::input::Close(hwnd);
    } else if (type == "answer") {
        int box = 0;
        if (Member(j, "box", box, error)) error = ui::input::AnswerBox(box, ui::IDOK);
    } else {
        error = "unknown message type \"" + type + "\"";
    }
    if (!error.empty()) SendError(client, error);
}

}  // namespace web
