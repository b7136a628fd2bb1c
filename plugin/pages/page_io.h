#pragma once
// Small helpers the tabs share: number formatting as the tabs show values, the fields a Write may
// send, and the node's clock.
#include <array>
#include <cstdio>
#include <set>
#include <string>

#include "nodeaccess/node_io.h"
#include "ui/window.h"

namespace rx4 {

// value formatted by a printf conversion such as "%.1f".
inline std::string Format(const char* conversion, double value) {
    constexpr std::size_t kRoom = 64;  // enough for any double in the tabs' conversions
    char text[kRoom];
    std::snprintf(text, sizeof text, conversion, value);
    return text;
}

// The text of a window as atof reads it.
double TextValue(const ui::CWnd& window);

// The item a combo box holds: its selection, or, without one, the item whose text the user typed into its
// edit field (in any case, blanks at either end aside: "on" is "ON "); -1 when the text names no item.
// Typing into the closed box, even an item's whole text, leaves it without a selection, which a Write
// would otherwise store as "none" in place of the item the field shows.
int ChosenItem(const ui::CComboBox& combo);

// The editable fields of a page that hold a value the user has seen or chosen: one a successful read
// filled, or one the user typed into or chose in (an edit cleared on purpose included). A Write sends
// only these, so a field left blank because its read failed never overwrites what the node holds.
class SeenFields {
  public:
    void Clear() { m_ids.clear(); }
    void Add(int id) { m_ids.insert(id); }
    void Add(const ui::CWnd& field) { Add(field.GetDlgCtrlID()); }
    bool Contains(const ui::CWnd& field) const { return m_ids.contains(field.GetDlgCtrlID()); }

  private:
    std::set<int> m_ids;
};

// Message-map entries that route the user's typing into an edit box or a combo box's edit field, and
// the user's choice in a combo box, to Fn(control ID).
template <auto Fn>
constexpr std::array<ui::MsgMapEntry, 3> UserInputEntries() {
    constexpr int kAnyControl = 0xFFFF;
    return {ui::OnCommandRangeEntry<Fn>(0, kAnyControl, ui::EN_CHANGE),
            ui::OnCommandRangeEntry<Fn>(0, kAnyControl, ui::CBN_EDITCHANGE),
            ui::OnCommandRangeEntry<Fn>(0, kAnyControl, ui::CBN_SELCHANGE)};
}

// The node's clock (NV 13) as "D/M-YYYY" and "H:MM"; a failed read leaves both fields as they are.
void ShowNodeTime(const ui::CWnd& page, ui::CWnd& timeField, ui::CWnd& dateField);

}  // namespace rx4
