/*
 * Describes the module's dialogs, strings, pictures, version record and type library as data built
 * at run time. Small factory functions turn an ID, a text and a rectangle into a control; the
 * template functions list these controls, and Page wraps them for the property pages. Control IDs
 * come from ids.h, which ties a template to the code that reads and fills its fields. Build
 * gathers the parts into one table, which ModuleResources creates on its first call and hands out
 * by reference afterwards. The table points to the type library object that ControlTypeLib owns,
 * so both live until the program ends.
 */
#include "resources/resources.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace rx4 {

namespace {

using ui::ControlTemplate;
using ui::DialogTemplate;
using ui::Rect;
using ui::WindowKind;
using namespace ui;  // style constants

// ES_AUTOHSCROLL lets text longer than the box scroll instead of stopping the input at its right
// edge.
constexpr UINT kEdit = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
// Built on kEdit, so a read-only box keeps its border and tab stop, and its text can still be
// selected and copied.
constexpr UINT kReadOnly = kEdit | ES_READONLY;
// CBS_DROPDOWN combines the list with an edit part, so a user can also type a text that is not
// among the items.
constexpr UINT kCombo = CBS_DROPDOWN | WS_TABSTOP;
// Under Windows' rules an automatic radio button clears the others of its group, and WS_GROUP
// begins a new group. With both on each button, every button is a group of its own: checking one
// does not clear its partner, so exclusive choice has to come from code.
constexpr UINT kRadio = BS_AUTORADIOBUTTON | WS_GROUP;

// Frames and labels share IDC_STATIC, which may repeat within a template. A control that code must
// find needs an ID of its own.
ControlTemplate Group(std::string text, Rect r) {
    return {WindowKind::GroupBox, IDC_STATIC, std::move(text), r, 0, {}};
}
ControlTemplate Label(std::string text, Rect r, UINT style = 0) {
    return {WindowKind::Static, IDC_STATIC, std::move(text), r, style, {}};
}
// The style argument replaces the default and is not added to it. A caller that wants right
// alignment passes kEdit | ES_RIGHT, since ES_RIGHT alone would lose the border and the tab stop.
ControlTemplate Edit(int id, Rect r, UINT style = kEdit) {
    return {WindowKind::Edit, id, "", r, style, {}};
}
// As with Edit, a given style replaces the default, which is why the OK button names WS_TABSTOP
// again beside BS_DEFPUSHBUTTON.
ControlTemplate Button(int id, std::string text, Rect r, UINT style = WS_TABSTOP) {
    return {WindowKind::PushButton, id, std::move(text), r, style, {}};
}
ControlTemplate Combo(int id, Rect r, std::vector<std::string> items) {
    return {WindowKind::ComboBox, id, "", r, kCombo, std::move(items)};
}
ControlTemplate Radio(int id, std::string text, Rect r) {
    return {WindowKind::RadioButton, id, std::move(text), r, kRadio, {}};
}

// Gives the property pages one size, 300 by 200 dialog units; a full-width frame runs from x 7 to
// 293, leaving 7 on both sides. No caption is set here: Build stores the tab title as a string
// under the page's ID.
DialogTemplate Page(int id, std::vector<ControlTemplate> controls) {
    DialogTemplate t;
    t.id = id;
    t.rect = {0, 0, 300, 200};
    t.controls = std::move(controls);
    return t;
}

// A pointer to a literal is ready before any dynamic initialisation, so Build can use it even when
// a static object of another file asks for the table early. It must be wrapped in std::string
// before text is appended with +.
const char* const kMaker = "RX4 Project";

// Does not go through Page, because it is a dialog of its own with a caption, a system menu and a
// smaller rectangle. The icon control's text "1" is the number of the icon, the value of
// IDI_ABOUTDLL, and has to follow it.
DialogTemplate About() {
    DialogTemplate t;
    t.id = IDD_ABOUTBOX_RX4_3D5;
    t.rect = {34, 22, 260, 55};
    t.caption = "About Rx4_3d5 Control";
    t.style = WS_SYSMENU;
    t.controls = {
        {WindowKind::Icon, IDC_STATIC, "1", {10, 10, 20, 20}, 0, {}},
        Label("Rx4_3d5 Control, Version 1.0", {40, 10, 170, 8}),
        Label(kMaker, {40, 25, 170, 8}),
        Button(IDOK, "OK", {221, 7, 32, 14}, BS_DEFPUSHBUTTON | WS_TABSTOP),
    };
    return t;
}

// The node name is the one control here with an ID of its own; the rest is fixed text, with line
// breaks written into the strings.
DialogTemplate NodeInformation() {
    return Page(IDD_PROPPAGE_RX4_3D5,
                {
                    Group("Nodename", {7, 7, 154, 28}),
                    Edit(ctl::node_info::kNodeName, {13, 18, 140, 14}, kReadOnly),
                    Label(std::string(kMaker) + " 2026\nRX4_2c plugin v1.00", {217, 174, 76, 19}, SS_RIGHT),
                    Label(std::string(kMaker) +
                              "\nCommissioning tools\nPO Box 0000\n0000 Example City\nTel: +00 0000 0000\n"
                              "Fax: +00 0000 0001\nwww.example.com",
                          {7, 136, 104, 57}),
                });
}

// Lays out both calendar pages. The control IDs are the same in each and only the template ID
// differs, so an ID alone does not tell which calendar a field belongs to.
DialogTemplate Calendar(int id) {
    std::vector<ControlTemplate> c = {
        Group("Period 1", {66, 12, 77, 115}),
        Group("Period 2", {150, 12, 77, 115}),
        Label("Start ", {75, 23, 18, 8}),
        Label("Stop ", {110, 23, 18, 8}),
        Label("Start ", {158, 23, 18, 8}),
        Label("Stop ", {194, 23, 18, 8}),
        Label("Start ", {76, 131, 18, 8}),
        Label("Stop ", {112, 131, 18, 8}),
        Label("Calender status", {154, 130, 50, 8}),
        Label("Date", {252, 23, 16, 8}),
        Label("Time", {252, 49, 16, 8}),
    };
    namespace ids = ctl::calendar;
    using namespace rx4_2c::schedule;
    // Turns a byte position of the schedule record into the ID of the edit box that shows it. Byte
    // 0 has no box and would give 0.
    const auto field = [](std::size_t byte) { return ids::kScheduleField[byte]; };
    // One line of the grid. The IDs stand in screen order, start before stop, while the record
    // holds stop before start: Monday's bytes map to 361, 325, 377, 369, and its boxes from left
    // to right are 325, 361, 369, 377.
    struct Row {
        const char* name;
        int y;
        std::vector<int> ids;  // Period 1 start, Period 1 stop, Period 2 start, Period 2 stop
    };
    std::vector<Row> rows;
    // Names and y positions in screen order. The heights are listed because the steps between them
    // vary from 12 to 14.
    const std::pair<const char*, int> days[] = {{"Monday", 31},   {"Tuesday", 45}, {"Wednesday", 58},
                                                {"Thursday", 71}, {"Friday", 83},  {"Saturday", 96},
                                                {"Sunday", 109}};
    for (std::size_t i = 0; i < std::size(days); ++i) {
        // The screen starts its week on Monday and the record on Sunday. With Monday as day 1 of
        // 7, the last line has i = 6 and (1 + 6) % 7 = 0, which is Sunday.
        const std::size_t day = (kMonday + i) % kDays;
        rows.push_back({days[i].first,
                        days[i].second,
                        {field(Period1Start(day)), field(Period1Stop(day)), field(Period2Start(day)),
                         field(Period2Stop(day))}});
    }
    // Holiday has one period, so its row holds two IDs. It is added after the loop because its
    // bytes follow those of the weekdays and have positions of their own.
    rows.push_back({"Holiday", 141, {field(kHolidayStart), field(kHolidayStop)}});
    for (const Row& r : rows) c.push_back(Label(r.name, {22, r.y, 42, 8}));
    // In a Windows dialog the Tab key follows the order of the controls in the template, so these
    // buttons come before the edit boxes; moving the lines changes that path.
    c.push_back(Button(ids::kRead, "Read", {251, 179, 42, 14}));
    c.push_back(Button(ids::kWrite, "Write", {251, 163, 42, 14}));
    c.push_back(Button(ids::kDefault, "Default", {251, 147, 42, 14}));
    c.push_back(Button(ids::kReset, "Reset", {251, 131, 42, 14}));
    // The x position for each index of Row::ids. The boxes start 4 units left of their "Start" and
    // "Stop" headings, for example 71 under the heading at 75.
    const int columns[] = {71, 106, 154, 190};
    for (const Row& r : rows) {
        // Runs to the row's own size and not to 4, so Holiday fills the two Period 1 columns and
        // leaves the others empty.
        for (std::size_t i = 0; i < r.ids.size(); ++i) {
            c.push_back(Edit(r.ids[i], {columns[i], r.y, 30, 12}, kEdit | ES_RIGHT));
        }
    }
    c.push_back(Edit(ids::kStatus, {155, 141, 72, 13}, kReadOnly));
    c.push_back(Edit(ids::kNodeDate, {238, 34, 42, 14}, kReadOnly));
    c.push_back(Edit(ids::kNodeTime, {238, 57, 42, 14}, kReadOnly));
    return Page(id, std::move(c));
}

// IDs are unique within one template only: 333 and 334 are the node's date and time here and on
// the calendar pages, but dew point and humidity on the temperature page. Take them from the
// namespace of the page in hand.
DialogTemplate SetTime() {
    namespace ids = ctl::set_time;
    return Page(IDD_PROPPAGE4, {
                                   Group("Current time on PC", {21, 7, 164, 28}),
                                   Label("Date", {39, 19, 16, 8}),
                                   Label("Time", {112, 19, 16, 8}),
                                   Group("Current time in Node", {21, 58, 164, 28}),
                                   Label("Date", {39, 70, 16, 8}),
                                   Label("Time", {112, 70, 16, 8}),
                                   Edit(ids::kPcDate, {63, 17, 46, 14}, kReadOnly),
                                   Edit(ids::kPcTime, {137, 17, 40, 14}, kReadOnly),
                                   Edit(ids::kNodeDate, {63, 68, 46, 14}, kReadOnly),
                                   Edit(ids::kNodeTime, {137, 68, 40, 14}, kReadOnly),
                                   Button(ids::kSync, "Sync", {21, 39, 163, 15}),
                               });
}

// The six settings that the page can write are editable. The live temperature, humidity, dew point
// and both alarm states are read-only, as the page's timer overwrites them. Numbers are
// right-aligned against their unit labels, while the alarm boxes, which show words, stay
// left-aligned.
DialogTemplate Temperature() {
    const UINT right = kEdit | ES_RIGHT;
    const UINT roRight = kReadOnly | ES_RIGHT;
    namespace ids = ctl::temperature;
    return Page(IDD_PROPPAGE5, {
                                   Group("Actual temperature", {136, 7, 71, 65}),
                                   Edit(ids::kTemperature, {152, 18, 37, 12}, roRight),
                                   Label("°C", {191, 20, 11, 8}),
                                   Edit(ids::kTemperatureOffset, {152, 50, 37, 12}, right),
                                   Label("°C", {191, 52, 11, 8}),
                                   Group("Temperature alarm", {136, 81, 157, 70}),
                                   Edit(ids::kAlarmSetpoint, {152, 106, 37, 12}, right),
                                   Label("°C", {191, 108, 11, 8}),
                                   Label("Setpoint", {150, 95, 27, 8}),
                                   Edit(ids::kAlarmDeadband, {152, 134, 37, 12}, right),
                                   Label("°C", {191, 137, 11, 8}),
                                   Label("Deadband", {151, 124, 34, 8}),
                                   Edit(ids::kHighAlarm, {236, 106, 37, 12}, kReadOnly),
                                   Label("Activated/deactivated", {217, 89, 72, 8}),
                                   Button(ids::kRead, "Read", {254, 179, 39, 14}),
                                   Button(ids::kWrite, "Write", {254, 162, 39, 14}),
                                   Edit(ids::kLowAlarm, {236, 133, 37, 12}, kReadOnly),
                                   Label("High", {217, 108, 16, 8}),
                                   Label("Low", {217, 135, 14, 8}),
                                   Group("Humidity", {7, 7, 98, 186}),
                                   Edit(ids::kDewPoint, {37, 172, 40, 14}, roRight),
                                   Label("°C", {80, 176, 11, 8}),
                                   Label("Dew point temperature", {18, 160, 72, 8}),
                                   Edit(ids::kHumidity, {37, 35, 40, 14}, roRight),
                                   Label("%", {80, 38, 11, 8}),
                                   Label("Humidity", {18, 23, 28, 8}),
                                   Edit(ids::kHumidityMin, {37, 66, 40, 14}, right),
                                   Label("%", {80, 69, 11, 8}),
                                   Label("Minimum sensor level", {18, 54, 68, 8}),
                                   Edit(ids::kHumidityMax, {37, 95, 40, 14}, right),
                                   Label("%", {80, 98, 11, 8}),
                                   Label("Maximum sensor level", {18, 83, 70, 8}),
                                   Edit(ids::kHumidityOffset, {37, 124, 40, 14}, right),
                                   Label("%", {80, 128, 11, 8}),
                                   Label("Sensor offset", {18, 113, 42, 8}),
                                   Label("Temperature offset", {141, 38, 60, 8}),
                               });
}

// One of the three output-action templates: three rows of value, state and occupancy controls.
struct ActionTemplate {
    int id;
    // A reference to one of the constant arrays in ids.h, which outlive the building of the
    // template. Its order, top to bottom, must match that of the groups and rectangles below.
    const std::array<ctl::actions::Row, 3>& rows;
    std::vector<std::pair<std::string, Rect>> groups;
    std::vector<std::pair<std::string, Rect>> headings;
    // Needs six entries, found at row * 2 + column with column 0 for Enable and 1 for Disable.
    std::vector<Rect> values;  // Enable, Disable of each row, top to bottom
    // Six entries indexed like the values. The height of a drop-down combo box includes its opened
    // list: on the input page the first one spans y 54 to 95 and reaches past the next row's value
    // box at 85, though the closed box does not.
    std::vector<Rect> states;
    // Six entries indexed like the values, again with the opened list in the height.
    std::vector<Rect> occupancies;
    // One list for all six occupancy boxes of the template.
    std::vector<std::string> occupancyItems;
    // Read comes first. Both are plain rectangles, so exchanging them in an initialiser compiles
    // and swaps the buttons on screen.
    Rect read, write;
};

// Builds the controls of a page from its tables: frames and headings first, then each row's
// controls, then the buttons. The rectangle vectors are indexed without a check, so each must hold
// two entries for every row.
DialogTemplate Actions(const ActionTemplate& a) {
    std::vector<ControlTemplate> c;
    for (const auto& [text, r] : a.groups) c.push_back(Group(text, r));
    for (const auto& [text, r] : a.headings) c.push_back(Label(text, r));
    for (std::size_t row = 0; row < a.rows.size(); ++row) {
        const ctl::actions::Row& ids = a.rows[row];
        // These three arrays turn the named members of a row into columns, so that one loop body
        // serves both Enable and Disable.
        const int valueIds[] = {ids.enableValue, ids.disableValue};
        const int stateIds[] = {ids.enableState, ids.disableState};
        const int occupancyIds[] = {ids.enableOccupancy, ids.disableOccupancy};
        for (std::size_t col = 0; col < 2; ++col) {
            // The labels are placed relative to the box. For row 1, column 0 of the input page the
            // index is 2 and the box is {37, 85, 29, 13}: "Value" goes to x 37 - 23 = 14, "%" to x
            // 37 + 29 + 2 = 68, both at y 87.
            const Rect& v = a.values[row * 2 + col];
            c.push_back(Label("Value", {v.x - 23, v.y + 2, 21, 8}));
            c.push_back(Edit(valueIds[col], v));
            c.push_back(Label("%", {v.x + v.cx + 2, v.y + 2, 8, 8}));
            const Rect& s = a.states[row * 2 + col];
            c.push_back(Label("State", {s.x - 23, s.y + 2, 21, 8}));
            // The blank in "ON " belongs to the item's text, so a comparison with the selected
            // text has to include it.
            c.push_back(Combo(stateIds[col], s, {"OFF", "ON ", "Auto"}));
        }
        // A loop of its own, so that Tab visits value and state of Enable, then value and state of
        // Disable, and only then the two occupancy boxes.
        for (std::size_t col = 0; col < 2; ++col) {
            c.push_back(Combo(occupancyIds[col], a.occupancies[row * 2 + col], a.occupancyItems));
        }
    }
    // Added last, so Tab reaches the buttons after the three rows, unlike on the calendar pages.
    c.push_back(Button(ctl::actions::kRead, "Read", a.read));
    c.push_back(Button(ctl::actions::kWrite, "Write", a.write));
    return Page(a.id, std::move(c));
}

// A function, not a namespace-scope vector: the table may be built while static objects of other
// files are being initialised, before a vector here would be.
std::vector<std::string> CalendarOccupancy() {
    return {"Occupied", "Unoccupied", "Bypass", "Standby"};
}

// The initialiser follows the member order of ActionTemplate, so a new member there shifts the
// lists here. The occupancy texts differ from those of the calendar pages, and "Unoccupancy " ends
// in a blank, but the four choices come in the same order.
DialogTemplate Inputs() {
    return Actions(
        {IDD_PROPPAGE6,
         ctl::actions::kInputRows,
         {{"Input 6", {7, 22, 286, 49}}, {"Input 7", {7, 74, 286, 48}}, {"Input 8", {7, 124, 286, 52}}},
         {{"nvoIPXSwitch \nEnable", {37, 7, 51, 17}},
          {"nvoIPXSwitch \nDisable", {107, 7, 49, 17}},
          {"nvoIPXOccup", {201, 7, 51, 9}},
          {"Enable", {176, 17, 23, 8}},
          {"Disable", {249, 18, 24, 8}}},
         {{37, 33, 34, 13},
          {109, 34, 34, 13},
          {37, 85, 29, 13},
          {109, 86, 29, 13},
          {37, 137, 29, 13},
          {109, 137, 29, 13}},
         {{37, 54, 34, 41},
          {110, 54, 34, 41},
          {37, 105, 34, 41},
          {109, 105, 34, 41},
          {37, 157, 34, 41},
          {109, 157, 34, 41}},
         {{157, 43, 63, 56},
          {230, 43, 63, 56},
          {157, 95, 63, 56},
          {230, 95, 63, 56},
          {157, 146, 63, 56},
          {230, 146, 63, 56}},
         {"Occupancy", "Unoccupancy ", "Bypass", "Standby"},
         {259, 179, 34, 14},
         {220, 179, 34, 14}});
}

// Coordinates are listed one by one because the rows are not evenly spaced: the Enable value boxes
// lie at y 28, 81 and 137, steps of 53 and 56.
DialogTemplate Calendar1Actions() {
    return Actions({IDD_PROPPAGE7,
                    ctl::actions::kCalendar1Rows,
                    {{"Period 1", {7, 18, 286, 52}},
                     {"Period 2", {7, 71, 286, 52}},
                     {"Common period 1 or 2", {7, 124, 285, 52}}},
                    {{"nvoSwitch \nEnable", {34, 2, 37, 17}},
                     {"nvoSwitch \nDisable", {100, 2, 37, 17}},
                     {"nvoOccupancy \nEnable", {158, 2, 56, 17}},
                     {"nvoOccupancy \nDisable", {225, 2, 61, 17}}},
                    {{32, 28, 34, 12},
                     {100, 29, 34, 12},
                     {32, 81, 34, 12},
                     {100, 81, 34, 12},
                     {32, 137, 34, 12},
                     {100, 137, 34, 12}},
                    {{32, 46, 34, 41},
                     {100, 46, 34, 41},
                     {32, 102, 34, 41},
                     {100, 102, 34, 41},
                     {32, 156, 34, 41},
                     {100, 156, 34, 41}},
                    {{152, 34, 63, 56},
                     {223, 34, 63, 56},
                     {152, 89, 63, 56},
                     {223, 89, 63, 56},
                     {152, 147, 63, 56},
                     {223, 147, 63, 56}},
                    CalendarOccupancy(),
                    {258, 181, 34, 14},
                    {223, 181, 34, 14}});
}

// Has the same captions and structure as the first calendar's page, but its own control IDs and
// slightly different positions. The Enable value of Period 1 is 230 here and 206 there, so code
// that serves both pages must go through the row tables.
DialogTemplate Calendar2Actions() {
    return Actions({IDD_PROPPAGE8,
                    ctl::actions::kCalendar2Rows,
                    {{"Period 1", {7, 17, 286, 52}},
                     {"Period 2", {7, 70, 286, 52}},
                     {"Common period 1 or 2", {7, 125, 286, 52}}},
                    {{"nvoSwitch \nEnable", {30, 1, 37, 17}},
                     {"nvoSwitch \nDisable", {95, 1, 37, 17}},
                     {"nvoOccupancy \nEnable", {152, 2, 56, 17}},
                     {"nvoOccupancy \nDisable", {227, 2, 61, 17}}},
                    {{35, 28, 31, 13},
                     {102, 28, 31, 13},
                     {35, 80, 31, 13},
                     {102, 80, 31, 13},
                     {35, 138, 31, 13},
                     {102, 138, 31, 13}},
                    {{35, 47, 31, 41},
                     {102, 47, 31, 41},
                     {35, 103, 31, 41},
                     {102, 103, 31, 41},
                     {35, 156, 31, 41},
                     {102, 156, 31, 41}},
                    {{152, 34, 63, 56},
                     {223, 34, 63, 56},
                     {152, 88, 63, 56},
                     {223, 88, 63, 56},
                     {152, 142, 63, 56},
                     {223, 142, 63, 56}},
                    CalendarOccupancy(),
                    {258, 181, 34, 14},
                    {223, 181, 34, 14}});
}

// Levels and output status are read-only; the setpoint and the two times can be edited. The radio
// buttons have empty captions, and their text stands in labels beside them because it takes
// several lines. The button itself is therefore only 11 by 8 units.
DialogTemplate Lux() {
    namespace ids = ctl::lux;
    return Page(IDD_PROPPAGE9,
                {
                    Group("Lux level input 3", {7, 7, 286, 127}),
                    Label("Lux level", {32, 26, 29, 8}),
                    Edit(ids::kLuxInput3, {31, 37, 33, 12}, kReadOnly),
                    Label("LUX", {69, 40, 15, 8}),
                    Label("Setpoint", {107, 26, 27, 8}),
                    Edit(ids::kSetpoint, {109, 37, 33, 12}),
                    Label("LUX", {147, 40, 15, 8}),
                    Label("Time Lux OK", {107, 55, 42, 8}),
                    Edit(ids::kOkTime, {109, 65, 33, 12}),
                    Label("s", {146, 68, 8, 8}),
                    Label("Time Lux low", {107, 83, 42, 8}),
                    Edit(ids::kLowTime, {109, 93, 33, 12}),
                    Label("s", {146, 96, 8, 8}),
                    Label("Output status", {195, 103, 43, 8}),
                    Edit(ids::kOutputStatus, {195, 113, 33, 12}, kReadOnly),
                    Radio(ids::kCalendarMode, "", {178, 26, 11, 8}),
                    Label("Output activated when \ncalender 1 is on and lux \nlevel under lux setpoint",
                          {195, 25, 82, 26}),
                    Radio(ids::kLuxOnlyMode, "", {178, 63, 11, 8}),
                    Label("Output is activated on\nlux level under lux setpoint", {195, 62, 75, 25}),
                    Group("Lux level input 4", {7, 148, 95, 45}),
                    Edit(ids::kLuxInput4, {28, 169, 33, 12}, kReadOnly),
                    Label("LUX", {66, 172, 15, 8}),
                    Button(ids::kWrite, "Write", {254, 162, 39, 14}),
                    Button(ids::kRead, "Read", {254, 179, 39, 14}),
                });
}

// Draws a table with one line per flag and one column per byte, then places a pair of radio
// buttons in each cell.
DialogTemplate Alarm() {
    std::vector<ControlTemplate> c = {
        Button(ctl::alarm::kWrite, "Write", {254, 162, 39, 14}),
        Button(ctl::alarm::kRead, "Read", {254, 179, 39, 14}),
    };
    // A group box without a caption is a bare frame, and overlapping frames make the ruled table.
    // The full-width ones that start lower down draw the lines between rows with their top edges;
    // the two narrow ones, 68 and 89 wide, draw the column lines.
    const Rect grid[] = {{7, 7, 237, 186},  {7, 21, 237, 172}, {7, 7, 68, 186},   {73, 7, 89, 186},
                         {7, 44, 237, 149}, {7, 66, 237, 127}, {7, 88, 237, 105}, {7, 109, 237, 84},
                         {7, 157, 237, 36}, {7, 132, 237, 59}};
    for (const Rect& r : grid) c.push_back(Group("", r));
    c.push_back(Label("Input 1", {25, 13, 23, 8}));
    c.push_back(Label("Set (tilkoblet)", {91, 13, 42, 8}));
    c.push_back(Label("UnSet (frakoblet)", {174, 13, 54, 8}));
    c.push_back(Label("Calender", {9, 31, 29, 8}));
    c.push_back(Label("PIR Hold time", {9, 53, 44, 8}));
    c.push_back(Label("Alert", {9, 76, 15, 8}));
    c.push_back(Label("Ordinary mode", {9, 99, 46, 8}));
    c.push_back(Label("Light override ON", {9, 121, 56, 8}));
    c.push_back(Label("Light override OFF", {9, 143, 59, 8}));
    c.push_back(Label("Light ordinary mode\nPIR not activ in\ntemperatury control", {10, 163, 61, 26}));
    // The option buttons of flag Bn of byte b of NV 12.
    const auto one = [](std::size_t b, std::size_t n) { return ctl::alarm::kFlagOptions[b][n].one; };
    const auto zero = [](std::size_t b, std::size_t n) { return ctl::alarm::kFlagOptions[b][n].zero; };
    // The button is tied to its flag by the ID. At 9 by 8 units it has no room for its caption, so
    // the text meant for the user is a separate label with its own rectangle.
    struct Option {
        int id;
        const char* caption;
        int x, y;
        const char* label;
        Rect labelRect;
    };
    // Within a pair neither the numbers nor the sides follow one pattern: flag 0 of byte 0 has 317
    // for one and 318 for zero, flag 1 has 322 and 321, and flag 1 puts its zero on the left.
    // Looking the IDs up by flag and value avoids relying on either.
    const Option options[] = {
        {one(0, 0), "nci03Config_high_B0_1", 85, 37, "Standby", {76, 27, 27, 8}},
        {zero(0, 0), "nci03Config_high_B0_0", 127, 37, "UnOccup", {115, 27, 32, 8}},
        {one(1, 0), "nci03Config_low_B0_1", 177, 37, "Standby", {168, 27, 27, 8}},
        {zero(1, 0), "nci03Config_low_B0_0", 217, 37, "UnOccup", {205, 27, 32, 8}},
        {zero(0, 1), "nci03Config_high_B1_0", 85, 59, "5s", {85, 50, 8, 8}},
        {one(0, 1), "nci03Config_high_B1_1", 127, 59, "Normally", {118, 50, 28, 8}},
        {zero(1, 1), "nci03Config_low_B1_0", 177, 59, "5s", {178, 50, 8, 8}},
        {one(1, 1), "nci03Config_low_B1_1", 217, 59, "Normally", {208, 50, 28, 8}},
        {one(0, 2), "nci03Config_high_B2_0", 85, 82, "Alarm", {81, 72, 18, 8}},
        {zero(0, 2), "nci03Config_high_B2_0", 127, 82, "Normally", {118, 72, 28, 8}},
        {one(1, 2), "nci03Config_low_B2_1", 177, 82, "Alarm", {173, 72, 18, 8}},
        {zero(1, 2), "nci03Config_low_B2_0", 217, 82, "Normally", {208, 72, 28, 8}},
        {one(0, 3), "nci03Config_high_B3_1", 85, 103, "ON", {83, 94, 12, 8}},
        {zero(0, 3), "nci03Config_high_B3_0", 127, 103, "OFF", {125, 94, 14, 8}},
        {one(1, 3), "nci03Config_low_B3_1", 177, 103, "ON", {175, 94, 12, 8}},
        {zero(1, 3), "nci03Config_low_B3_0", 217, 103, "OFF", {215, 94, 14, 8}},
        {one(0, 4), "nci03Config_high_B4_1", 85, 125, "ON", {83, 115, 12, 8}},
        {zero(0, 4), "nci03Config_high_B4_0", 127, 125, "OFF", {125, 115, 14, 8}},
        {one(1, 4), "nci03Config_low_B4_1", 177, 125, "ON", {175, 115, 12, 8}},
        {zero(1, 4), "nci03Config_low_B4_0", 217, 125, "OFF", {215, 115, 14, 8}},
        {one(0, 5), "nci03Config_high_B5_1", 85, 147, "ON", {84, 138, 12, 8}},
        {zero(0, 5), "nci03Config_high_B5_0", 127, 147, "OFF", {126, 138, 14, 8}},
        {one(1, 5), "nci03Config_low_B5_1", 177, 147, "ON", {176, 138, 12, 8}},
        {zero(1, 5), "nci03Config_low_B5_0", 217, 147, "OFF", {216, 138, 14, 8}},
        {one(0, 6), "nci03Config_high_B5_1", 86, 172, "ON", {84, 162, 12, 8}},
        {zero(0, 6), "nci03Config_high_B5_0", 128, 172, "OFF", {126, 162, 14, 8}},
        {one(1, 6), "nci03Config_low_B5_1", 178, 172, "ON", {176, 162, 12, 8}},
        {zero(1, 6), "nci03Config_low_B5_0", 218, 172, "OFF", {216, 162, 14, 8}},
    };
    for (const Option& o : options) {
        c.push_back(Label(o.label, o.labelRect));
        c.push_back(Radio(o.id, o.caption, {o.x, o.y, 9, 8}));
    }
    return Page(IDD_PROPPAGE10, std::move(c));
}

// Runs once, from ModuleResources. It must not call that function itself, since the static table
// there is still being initialised at this point.
ui::ResourceTable Build() {
    ui::ResourceTable t;
    // The elements of an initialiser list are constant, so d is a copy, which can then be moved
    // into the table. Page 210 gets a template without controls.
    for (DialogTemplate d : {About(), NodeInformation(), Calendar(IDD_PROPPAGE2), Calendar(IDD_PROPPAGE3),
                             SetTime(), Temperature(), Inputs(), Calendar1Actions(), Calendar2Actions(),
                             Lux(), Alarm(), Page(IDD_PROPPAGE11, {})}) {
        // Reading d.id beside the move is fine: std::move only casts, and moving an int leaves its
        // value. The IDs must differ, as a standard map's emplace keeps the first entry of a key.
        t.dialogs.emplace(d.id, std::move(d));
    }
    // The tab titles use the template IDs as keys, so a new page needs an entry here as well as a
    // template above.
    t.strings = {
        {IDS_RX4_3D5, "Rx4_3d5 Control"},
        {IDS_RX4_3D5_PPG, "Rx4_3d5 Property Page"},
        {IDD_PROPPAGE_RX4_3D5, "Node Information"},
        {IDD_PROPPAGE2, "Calender 1"},
        {IDD_PROPPAGE3, "Calender 2"},
        {IDD_PROPPAGE4, "Set Time"},
        {IDD_PROPPAGE5, "Temperature"},
        {IDD_PROPPAGE6, "Input 6-8"},
        {IDD_PROPPAGE7, "Cal. 1 setting"},
        {IDD_PROPPAGE8, "Cal. 2 setting"},
        {IDD_PROPPAGE9, "Lux"},
        {IDD_PROPPAGE10, "Alarm"},
        {IDD_PROPPAGE11, "Ny"},
    };
    // The about box, the first string, the bitmap and the icon all have number 1; they do not
    // collide because each kind has its own container. The bitmap is a whole file image, with 14 +
    // 40 + 64 = 118 bytes of headers and palette before the pixels.
    t.bitmaps[IDB_RX4_3D5] = ControlBitmap();
    t.icons[IDI_ABOUTDLL] = ControlIcon();
    // Only the first and last parts are set, for 1, 0, 0, 1. The FileVersion and ProductVersion
    // strings below repeat the numbers as text and have to be changed with them.
    t.version.fileVersion[0] = 1, t.version.fileVersion[3] = 1;
    t.version.productVersion[0] = 1, t.version.productVersion[3] = 1;
    t.version.fileOs = 4;    // VOS__WINDOWS32
    t.version.fileType = 2;  // VFT_DLL
    // Language and code page in hexadecimal: 0409 is the language below, and 04B0 is 1200, the
    // Unicode code page. The three lines must agree, because Windows programs look up the strings
    // by this block name.
    t.version.block = "040904B0";
    t.version.language = 0x0409;
    t.version.codePage = 1200;
    t.version.strings = {
        {"CompanyName", kMaker},
        {"FileDescription", "Rx4_3d5 ActiveX Control Module"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "RX4_3D5"},
        {"LegalCopyright", std::string("Copyright (C) ") + kMaker},
        {"LegalTrademarks", ""},
        {"OriginalFilename", "Rx4_3d5.OCX"},
        {"ProductName", "Rx4_3d5 ActiveX Control Module"},
        {"ProductVersion", "1, 0, 0, 1"},
        {"OLESelfRegister", ""},
    };
    // Stores the address of a function's static object, not a copy. That object is complete before
    // the table is, so it is also destroyed after it and the pointer holds for the table's whole
    // life.
    t.typelib = &ControlTypeLib();
    return t;
}

}  // namespace

// The lambda runs on the first call only, and later calls return the same object. Callers may keep
// the reference or its address until the program ends.
const com::TypeLibDesc& ControlTypeLib() {
    static const com::TypeLibDesc lib = [] {
        com::TypeLibDesc d;
        // COM clients find the library, its interfaces and its class by these GUIDs, and
        // containers store them in saved documents. A changed value would cut off those that
        // already know the old one.
        d.libid = com::MakeGuid("06984BB7-E7E6-11D6-911C-0050DA7B772B");
        d.major = 1;
        d.minor = 0;
        d.lcid = 0x0409;
        d.name = "Rx4_3d5Lib";
        d.helpString = "Rx4_3d5 ActiveX Control module";
        d.helpFile = "Rx4_3d5.hlp";
        d.flags = com::LIBFLAG_FCONTROL;
        d.imports = {"stdole2.tlb"};
        // The control's own interface offers AboutBox as its single method; the event interface
        // has no members.
        d.interfaces = {
            {com::MakeGuid("06984BB8-E7E6-11D6-911C-0050DA7B772B"),
             "_DRx4_3d5",
             "Dispatch interface for Rx4_3d5 Control",
             true,
             {{"AboutBox", com::DISPID_ABOUTBOX}}},
            {com::MakeGuid("06984BB9-E7E6-11D6-911C-0050DA7B772B"),
             "_DRx4_3d5Events",
             "Event interface for Rx4_3d5 Control",
             false,
             {}},
        };
        // The second and third GUIDs repeat those of the dispatch and the event interface above,
        // in that order, and must stay equal to them for the class to refer to its interfaces.
        d.coclasses = {{com::MakeGuid("06984BBA-E7E6-11D6-911C-0050DA7B772B"), "Rx4_3d5", "Rx4_3d5 Control",
                        com::MakeGuid("06984BB8-E7E6-11D6-911C-0050DA7B772B"),
                        com::MakeGuid("06984BB9-E7E6-11D6-911C-0050DA7B772B")}};
        return d;
    }();
    return lib;
}

// Building on first use makes the table available to static objects of other files, whatever order
// they are initialised in. Since C++11 two threads that arrive together still build it only once.
const ui::ResourceTable& ModuleResources() {
    static const ui::ResourceTable table = Build();
    return table;
}

}  // namespace rx4
