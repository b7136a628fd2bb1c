#include "web/view.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <unordered_set>

#include "shell/input.h"
#include "ui/input.h"
#include "ui/loop.h"
#include "ui/msgbox.h"

namespace web {

using nlohmann::json;

struct WebView::Op {
    enum Kind { Created, Changed, Destroyed, Other, Dropped } kind;
    ui::HWND hwnd = 0;
    json entry;  // Other: the entry as it is sent
};

namespace {

std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What the page needs of a window's style bits, by kind: an edit box read-only or right-aligned, a
// static text right-aligned, a window of its own centred on the desktop; and for the keyboard, a control
// that is a tab stop, one that begins a group, and the default push button.
struct Looks {
    bool readOnly = false, right = false, centred = false, tabStop = false, group = false, defButton = false;
};
Looks LooksOf(const ui::WindowRec& w) {
    Looks l;
    if (w.parent != 0) {
        l.tabStop = (w.style & ui::WS_TABSTOP) != 0;
        l.group = (w.style & ui::WS_GROUP) != 0;
    }
    // A push button's low four style bits are its type, of which the default push button is one.
    l.defButton = w.kind == ui::WindowKind::PushButton && (w.style & 0xF) == ui::BS_DEFPUSHBUTTON;
    if (w.kind == ui::WindowKind::Edit) {
        l.readOnly = (w.style & ui::ES_READONLY) != 0;
        l.right = (w.style & ui::ES_RIGHT) != 0;
    } else if (w.kind == ui::WindowKind::Static) {
        l.right = (w.style & ui::SS_RIGHT) != 0;
    } else if (w.parent == 0) {
        l.centred = (w.style & ui::DS_CENTER) != 0;
    }
    return l;
}

// The fields of now that differ from was, with the handle; a window's kind, parent, ID and template
// never change.
json WindowDiff(const ui::WindowRec& was, const ui::WindowRec& now) {
    json d = json::object();
    if (was.text != now.text) d["text"] = now.text;
    const Looks a = LooksOf(was), b = LooksOf(now);
    if (a.readOnly != b.readOnly) d["readOnly"] = b.readOnly;
    if (a.right != b.right) d["right"] = b.right;
    if (a.centred != b.centred) d["centred"] = b.centred;
    if (a.tabStop != b.tabStop) d["tabStop"] = b.tabStop;
    if (a.group != b.group) d["group"] = b.group;
    if (a.defButton != b.defButton) d["defButton"] = b.defButton;
    // An icon's picture comes from its module's resources, named by its text.
    if (now.kind == ui::WindowKind::Icon && (was.text != now.text || was.resources != now.resources))
        d["image"] = ui::IconDataUrl(now);
    if (was.rect.x != now.rect.x || was.rect.y != now.rect.y || was.rect.cx != now.rect.cx ||
        was.rect.cy != now.rect.cy)
        d["rect"] = {now.rect.x, now.rect.y, now.rect.cx, now.rect.cy};
    if (was.visible != now.visible) d["visible"] = now.visible;
    if (was.enabled != now.enabled) d["enabled"] = now.enabled;
    if (was.check != now.check) d["check"] = now.check;
    if (was.items != now.items) d["items"] = now.items;
    if (was.sel != now.sel) d["sel"] = now.sel;
    if (!d.empty()) d["hwnd"] = now.hwnd;
    return d;
}

// The plug-in's pages send values to the node only from these buttons; every other button reads or moves
// between fields. A viewer's page shows them disabled (the host refuses a viewer's write whatever the
// page shows).
bool WritesToNode(const ui::WindowRec& w) {
    if (w.kind != ui::WindowKind::PushButton) return false;
    std::string caption;
    for (char c : w.text) {
        if (c != '&') caption += c;
    }
    return caption == "Write" || caption == "Sync";
}

// A whole window: what never changes, and the fields that differ from a new record's (the page fills
// in the rest: the ID of a static control, no text, not read-only, right-aligned or centred, no tab stop,
// group or default button, shown, enabled, unchecked, no items, no selection).
json WindowJson(const ui::WindowRec& w) {
    ui::WindowRec fresh;
    fresh.kind = w.kind;
    fresh.parent = w.parent;
    json j = WindowDiff(fresh, w);
    j["hwnd"] = w.hwnd;
    j["parent"] = w.parent;
    if (w.id != ui::IDC_STATIC) j["id"] = w.id;
    j["kind"] = ui::KindName(w.kind);
    if (w.templateId != 0) j["template"] = w.templateId;
    if (WritesToNode(w)) j["writes"] = true;
    return j;
}

json BoxJson(const ui::MessageBoxRec& b) {
    return {{"id", b.id}, {"owner", b.owner}, {"text", b.text}, {"caption", b.caption}, {"type", b.type}};
}

// The fields of a node's entry that most nodes have at one value, and that value: an entry leaves out
// a field at that value (the page reads a missing one so), which takes a third off the node list of a
// large site. A field that comes back to it is still sent, as it is, in the node's update.
const json& NodeDefaults() {
    static const json defaults = {
        {"plugIn", true}, {"problem", ""}, {"online", true}, {"trends", true}, {"open", false}};
    return defaults;
}

json WithoutDefaults(json node) {
    for (const auto& [key, value] : NodeDefaults().items()) {
        if (const auto it = node.find(key); it != node.end() && *it == value) node.erase(it);
    }
    return node;
}

// A node's entry in the node list; its picture is named by its key in the snapshot's "pictures".
json NodeJson(shell::HostApp& app, const shell::HostNode& n, const std::string& pictureKey) {
    json node = {{"id", n.id},
                 {"name", n.node->Name()},
                 {"programId", n.node->ProgramId()},
                 {"plugIn", n.control != nullptr},
                 {"problem", n.plugInProblem},
                 {"picture", pictureKey},
                 {"online", !n.channel->Offline()},
                 {"trends", n.node->ProgramId() == sim::kRx4ProgramId},
                 {"open", app.OpenNode() == n.id}};
    const auto writeJson = [](const shell::Channel::LastWrite& w) {
        json j = {{"nv", w.nv},   {"ok", w.ok},         {"time", w.time},
                  {"who", w.who}, {"change", w.change}, {"seq", w.seq}};
        if (!w.why.empty()) j["why"] = w.why;
        return j;
    };
    if (const auto w = n.channel->GetLastWrite()) node["lastWrite"] = writeJson(*w);
    if (const auto recent = n.channel->RecentWrites(); !recent.empty()) {
        json& writes = node["writes"] = json::array();
        for (const auto& w : recent) writes.push_back(writeJson(w));
    }
    if (const auto c = app.ClockOffsets().Get(n.id)) {
        json& clock = node["clock"] = {{"offset", c->offset}, {"pcOffset", c->pcOffset}};
        // An offline node's clock cannot be read: the list says when it last was.
        if (n.channel->Offline()) clock["readAt"] = c->readAt;
    }
    return node;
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
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) {
            error = std::string("\"") + name + "\" must be true or false";
            return false;
        }
    } else {
        if (!v.is_number_integer()) {
            error = std::string("\"") + name + "\" must be an integer";
            return false;
        }
        // A number above the signed range arrives unsigned; read as signed it would wrap.
        const bool fits =
            v.is_number_unsigned()
                ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                : v.get<std::int64_t>() >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                      v.get<std::int64_t>() <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
        if (!fits) {
            error = std::string("\"") + name + "\" is out of range";
            return false;
        }
    }
    out = v.get<T>();
    return true;
}

std::string NewInstance() {
    std::random_device rd;
    const std::uint64_t n = (static_cast<std::uint64_t>(rd()) << 32) | rd();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
    return text;
}

}  // namespace

WebView::WebView(shell::HostApp& app, Sender send)
    : app_(app), send_(std::move(send)), instance_(NewInstance()) {
    for (const ui::WindowRec* w : ui::AllWindows()) shown_[w->hwnd] = *w;
    // The pictures are drawn once, at start, and most nodes share one: each distinct picture is sent
    // once, under a key, and a node names its picture by the key ("" for none).
    std::unordered_map<std::string, std::string> keyOf;
    nodesShown_ = json::array();
    for (const shell::HostNode& n : app_.Nodes()) {
        std::string key;
        if (!n.picture.empty()) {
            auto [it, added] = keyOf.try_emplace(n.picture, std::to_string(keyOf.size() + 1));
            if (added) pictures_[it->second] = n.picture;
            key = it->second;
        }
        nodesShown_.push_back(WithoutDefaults(NodeJson(app_, n, key)));
        nodeTexts_.push_back(Dump(nodesShown_.back()));
    }
    // What was marked before is in the list just made.
    app_.Changes().Take();
    sheetOpenShown_ = app_.SheetOpen();
}

WebView::~WebView() {
    *alive_ = false;
}

void WebView::Broadcast(const std::string& text) {
    for (ClientId c : clients_) send_(c, text, {});
}

// Anything sent outside a frame goes after the frame of what came before it.
void WebView::SendDirect(ClientId client, const std::string& text) {
    Flush();
    send_(client, text, {});
}

void WebView::SendError(ClientId client, const std::string& message, bool input) {
    json j = {{"type", "error"}, {"message", message}};
    // Input that the window model refused (a window hidden or disabled meanwhile, say, by another
    // browser): the page puts the control back and need not show the reason.
    if (input) j["input"] = true;
    SendDirect(client, Dump(j));
}

void WebView::Queue(Op op) {
    if (op.kind == Op::Created || op.kind == Op::Changed) opOf_[op.hwnd] = ops_.size();
    ops_.push_back(std::move(op));
    if (flushPosted_) return;
    flushPosted_ = true;
    ui::Loop().Post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto a = alive.lock(); a && *a) Flush();
    });
}

void WebView::Touch(ui::HWND hwnd) {
    if (opOf_.count(hwnd) == 0) Queue({Op::Changed, hwnd, {}});
}

void WebView::QueueNodes() {
    // Only the nodes marked since the last look are read, and each sends the fields that differ from
    // what the browsers were told; the list itself never changes after start-up.
    for (const int id : app_.Changes().Take()) {
        const shell::HostNode* n = app_.FindNode(id);
        if (n == nullptr) continue;
        json& shown = nodesShown_[static_cast<std::size_t>(id) - 1];
        json now = NodeJson(app_, *n, shown["picture"].get<std::string>());
        json changed = json::object();
        for (const auto& [key, value] : now.items()) {
            const auto was = shown.find(key);
            const auto byDefault = NodeDefaults().find(key);
            const bool same =
                was != shown.end() ? *was == value : byDefault != NodeDefaults().end() && *byDefault == value;
            if (!same) changed[key] = value;
        }
        if (changed.empty()) continue;
        changed["id"] = id;
        shown = WithoutDefaults(std::move(now));
        nodeTexts_[static_cast<std::size_t>(id) - 1] = Dump(shown);
        nodesText_.clear();
        Queue({Op::Other, 0, json{{"node", std::move(changed)}}});
    }
    if (app_.SheetOpen() != sheetOpenShown_) {
        sheetOpenShown_ = app_.SheetOpen();
        Queue({Op::Other, 0, json{{"sheetOpen", sheetOpenShown_}}});
    }
}

void WebView::Flush() {
    flushPosted_ = false;
    if (ops_.empty()) return;
    // A window gone with its parent needs no word of its own: the page removes a window's descendants.
    std::unordered_set<ui::HWND> gone;
    for (const Op& op : ops_) {
        if (op.kind == Op::Destroyed) gone.insert(op.hwnd);
    }
    json frame = json::array();
    for (Op& op : ops_) {
        switch (op.kind) {
            case Op::Created:
            case Op::Changed: {
                const ui::WindowRec* w = ui::GetWindow(op.hwnd);
                if (w == nullptr) break;
                auto shown = shown_.find(op.hwnd);
                json entry = shown == shown_.end() ? WindowJson(*w) : WindowDiff(shown->second, *w);
                if (auto ack = acks_.find(op.hwnd); ack != acks_.end()) {
                    entry["hwnd"] = w->hwnd;
                    entry["ack"] = ack->second;
                    entry["text"] = w->text;
                    entry["sel"] = w->sel;
                    entry["check"] = w->check;
                }
                shown_[op.hwnd] = *w;
                if (!entry.empty()) frame.push_back(std::move(entry));
                break;
            }
            case Op::Destroyed: {
                auto shown = shown_.find(op.hwnd);
                if (shown == shown_.end()) break;
                if (gone.count(shown->second.parent) == 0) frame.push_back(json{{"gone", op.hwnd}});
                shown_.erase(shown);
                break;
            }
            case Op::Other:
                frame.push_back(std::move(op.entry));
                break;
            case Op::Dropped:
                break;
        }
    }
    ops_.clear();
    opOf_.clear();
    acks_.clear();
    if (!frame.empty()) Broadcast(Dump(frame));
}

void WebView::ClientConnected(ClientId client, const shell::User& user) {
    Flush();
    clients_.insert(client);
    json windows = json::array();
    for (const ui::WindowRec* w : ui::AllWindows()) windows.push_back(WindowJson(*w));
    json boxes = json::array();
    for (const ui::MessageBoxRec& b : ui::PendingMessageBoxes()) boxes.push_back(BoxJson(b));
    const json snapshot = {{"type", "snapshot"},
                           {"instance", instance_},
                           {"pictures", pictures_},
                           {"sheetOpen", sheetOpenShown_},
                           {"clients", clients_.size()},
                           {"user", {{"name", user.name}, {"role", shell::RoleName(user.role)}}},
                           {"site", {{"now", app_.Clock().WallMillis()}, {"speed", app_.Clock().Speed()}}},
                           {"windows", windows},
                           {"boxes", boxes}};
    // The node list, most of a large site's snapshot, is put together from each node's text, written
    // when the node changed, once for every browser that connects until a node changes again, and goes
    // in as the object's last member.
    if (nodesText_.empty()) {
        std::size_t size = 2 + nodeTexts_.size();
        for (const std::string& t : nodeTexts_) size += t.size();
        nodesText_.reserve(size);
        nodesText_.push_back('[');
        for (const std::string& t : nodeTexts_) {
            if (nodesText_.size() > 1) nodesText_.push_back(',');
            nodesText_.append(t);
        }
        nodesText_.push_back(']');
    }
    std::string text = Dump(snapshot);
    text.pop_back();
    text.append(",\"nodes\":").append(nodesText_).push_back('}');
    send_(client, std::move(text), {});
    TellClientCount(client);
}

void WebView::ClientDisconnected(ClientId client) {
    if (clients_.erase(client) > 0) TellClientCount(0);
    // A list that a page gone dropped is closed, as the focus leaving it would close it.
    for (auto it = droppedBy_.begin(); it != droppedBy_.end();) {
        if (it->second == client) {
            ui::input::CloseUp(it->first, false);
            it = droppedBy_.erase(it);
        } else {
            ++it;
        }
    }
}

// The other browsers learn how many are connected, so that each can say when a sheet is open in more
// than one window.
void WebView::TellClientCount(ClientId except) {
    Flush();
    const std::string text = Dump(json::array({json{{"clients", clients_.size()}}}));
    for (ClientId c : clients_) {
        if (c != except) send_(c, text, {});
    }
}

void WebView::WindowCreated(const ui::WindowRec& window) {
    Queue({Op::Created, window.hwnd, {}});
}

void WebView::WindowChanged(const ui::WindowRec& window) {
    Touch(window.hwnd);
}

void WebView::WindowDestroyed(ui::HWND hwnd) {
    droppedBy_.erase(hwnd);
    // A window made and gone within one task is never shown.
    if (auto it = opOf_.find(hwnd); it != opOf_.end()) {
        Op& op = ops_[it->second];
        const bool created = op.kind == Op::Created;
        op.kind = Op::Dropped;
        opOf_.erase(it);
        acks_.erase(hwnd);
        if (created) return;
    }
    if (shown_.count(hwnd) > 0) Queue({Op::Destroyed, hwnd, {}});
}

void WebView::MessageBoxShown(const ui::MessageBoxRec& box) {
    Queue({Op::Other, 0, json{{"box", BoxJson(box)}}});
}

void WebView::MessageBoxClosed(int id) {
    Queue({Op::Other, 0, json{{"boxClosed", id}}});
}

void WebView::ClientMessage(ClientId client, const shell::User& user, const std::string& text) {
    // Everything the plug-in does in this task, a sheet opened by it included, is done for this user.
    const shell::ActingFor acting(app_, {user.name, user.MayWrite()});
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) {
        SendError(client, "malformed message: expected a JSON object with a \"type\"", false);
        return;
    }
    const std::string type = j["type"].get<std::string>();
    std::string error;
    std::uint32_t hwnd = 0;
    int index = 0;
    // Input may carry the page's sequence number, which the frame of this task acknowledges.
    std::int64_t seq = 0;
    if (j.contains("seq") && !Member(j, "seq", seq, error)) return SendError(client, error, false);
    bool input = false;
    if (type == "properties" || type == "about") {
        int node = 0;
        if (!Member(j, "node", node, error)) return SendError(client, error, false);
        if (app_.SheetOpen()) return SendError(client, "a window of the plug-in is already open", false);
        if (app_.FindNode(node) == nullptr)
            return SendError(client, "no node " + std::to_string(node), false);
        // Runs until the plug-in's window closes; meanwhile the nested loop goes on taking input, and
        // the browsers hear first that the window is open.
        ui::Loop().Post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (auto a = alive.lock(); a && *a) QueueNodes();
        });
        error = type == "properties" ? app_.OpenProperties(node) : app_.ShowAbout(node);
        QueueNodes();
    } else if (type == "text") {
        std::string value;
        if (Member(j, "hwnd", hwnd, error) && Member(j, "text", value, error)) {
            input = true;
            error = ui::input::TypeText(hwnd, value);
        }
    } else if (type == "select") {
        if (Member(j, "hwnd", hwnd, error) && Member(j, "index", index, error)) {
            input = true;
            error = ui::input::SelectItem(hwnd, index);
            droppedBy_.erase(hwnd);
        }
    } else if (type == "drop") {
        bool open = false, accept = false;
        if (Member(j, "hwnd", hwnd, error) && Member(j, "open", open, error) &&
            (open || Member(j, "accept", accept, error))) {
            input = true;
            error = open ? ui::input::DropDown(hwnd) : ui::input::CloseUp(hwnd, accept);
            if (open && error.empty()) droppedBy_[hwnd] = client;
            if (!open) droppedBy_.erase(hwnd);
        }
    } else if (type == "step") {
        if (Member(j, "hwnd", hwnd, error) && Member(j, "step", index, error)) {
            input = true;
            error = ui::input::StepItem(hwnd, index);
        }
    } else if (type == "click") {
        if (Member(j, "hwnd", hwnd, error)) {
            input = true;
            error = ui::input::Click(hwnd);
        }
    } else if (type == "tab") {
        if (Member(j, "hwnd", hwnd, error) && Member(j, "index", index, error)) {
            input = true;
            error = ui::input::SelectTab(hwnd, index);
        }
    } else if (type == "close") {
        if (Member(j, "hwnd", hwnd, error)) {
            input = true;
            error = ui::input::Close(hwnd);
        }
    } else if (type == "answer") {
        int box = 0;
        if (Member(j, "box", box, error)) error = ui::input::AnswerBox(box, ui::IDOK);
    } else {
        error = "unknown message type \"" + shell::Echo(type) + "\"";
    }
    // A click may have written to the node: its last write shows in the node list.
    QueueNodes();
    if (input && j.contains("seq") && ui::GetWindow(hwnd) != nullptr) {
        acks_[hwnd] = static_cast<std::uint64_t>(seq);
        Touch(hwnd);
    }
    if (!error.empty()) SendError(client, error, input);
}

}  // namespace web
