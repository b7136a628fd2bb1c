// The control's Properties verb, the property sheet with the host's interfaces, and the node name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "control/rx4_3d5_ctrl.h"
#include "nodeaccess/sheet.h"
#include "support/control.h"
#include "support/fake_site.h"
#include "support/ui_fixture.h"
#include "ui/input.h"
#include "ui/msgbox.h"

namespace {

using ui::WindowKind;

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the entry's byte offset.
template <class F>
std::size_t EntryNumber(F f) {
    // Mirrors the two words of such a pointer so that memcpy can read them without an undefined
    // cast. With 8-byte pointers the entry at offset 56 is held as 57, and (57 - 1) / 8 gives
    // entry 7; the first entry is held as 1 and gives 0.
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } rep;
    static_assert(sizeof rep == sizeof f);
    std::memcpy(&rep, &f, sizeof rep);
    return (rep.ptr - 1) / sizeof(void*);
}

// A Display that also notes which windows existed when each message box came up.
class WatchingDisplay : public StrictDisplay {
  public:
    void MessageBoxShown(const ui::MessageBoxRec& box) override {
        nameFieldAtBox.push_back(ui::GetWindow(NameField()) ? ui::GetWindow(NameField())->text : "<none>");
        StrictDisplay::MessageBoxShown(box);
    }
    // Searches the windows of the whole UI for the edit field with ID 343 and returns 0 when there
    // is none, for example while no sheet is open.
    static ui::HWND NameField() {
        for (const ui::WindowRec* w : ui::AllWindows()) {
            if (w->kind == WindowKind::Edit && w->id == 343) return w->hwnd;
        }
        return 0;
    }
    // Gains one entry for each box shown. A test that opens several sheets on one fixture has to
    // clear it between them, together with boxes.
    std::vector<std::string> nameFieldAtBox;
};

class SheetTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // Comes after the base set-up so that this display is the one in place when the test body
        // runs.
        ui::SetDisplay(&watching);
    }

    com::IOleObject* CreateControl(com::IOleClientSite* site) { return CreateRx4Control(site); }

    // Returns null when no sheet window exists or the window's object is of another class, so
    // callers test the result before using it.
    rx4::CSheet* OpenSheet() {
        return ui::DynamicDowncast<rx4::CSheet>(ui::CWnd::FromHandlePermanent(Find(WindowKind::Sheet)));
    }

    // Runs the Properties verb; check runs while the sheet is open, then "Exit" is pressed.
    void RunSheet(com::IOleObject* control, const std::function<void(rx4::CSheet&)>& check) {
        // Queued before the verb is run, because DoVerb returns only after the sheet has closed;
        // code placed after DoVerb could no longer look at the open sheet.
        watching.Then([&] {
            rx4::CSheet* sheet = OpenSheet();
            ASSERT_NE(sheet, nullptr);
            check(*sheet);
            // The "Exit" button carries the ID IDOK. Click answers with an empty text when the
            // press was accepted and with a reason otherwise.
            EXPECT_EQ(ui::input::Click(ui::FindChild(sheet->m_hWnd, ui::IDOK)), "");
        });
        EXPECT_EQ(control->DoVerb(com::OLEIVERB_PROPERTIES), com::S_OK);
        EXPECT_EQ(Find(WindowKind::Sheet), 0u) << "the sheet is gone when the verb returns";
    }

    // Dereferences the window it finds, so it may be called only while the first tab with the name
    // field exists, as in RunSheet's check.
    static std::string NameText() { return ui::GetWindow(WatchingDisplay::NameField())->text; }

    WatchingDisplay watching;
};

}  // namespace

// Callers reach these methods by their position in the table, so adding, removing or reordering a
// virtual method would make a separately built host call the wrong one. Entries 0 to 2 are the COM
// base methods.
TEST(NodeAccess, InterfaceEntriesKeepTheirNumbers) {
    EXPECT_EQ(EntryNumber(&sdk::INvReader::QueryInterface), 0u);
    EXPECT_EQ(EntryNumber(&sdk::INvReader::AddRef), 1u);
    EXPECT_EQ(EntryNumber(&sdk::INvReader::Release), 2u);
    EXPECT_EQ(EntryNumber(&sdk::INvReader::ReadNv), 7u);
    EXPECT_EQ(EntryNumber(&sdk::INvReader::GetNodeName), 9u);
    EXPECT_EQ(EntryNumber(&sdk::INvWriter::WriteNv), 8u);
}

TEST_F(SheetTest, BothInterfacesTenTabsOnlyExitAndReleasedWriterFirst) {
    FakeSite site(true, true);
    com::IOleObject* control = CreateControl(&site);
    // Taken after the control is created, since the control holds a reference of its own; the
    // comparison below then shows only what the sheet adds.
    const int siteRefsWithControl = site.siteRefs;
    RunSheet(control, [&](rx4::CSheet& sheet) {
        const ui::WindowRec* w = ui::GetWindow(sheet.m_hWnd);
        EXPECT_EQ(w->text, "RX4");
        EXPECT_EQ(w->items, (std::vector<std::string>{"Node Information", "Calender 1", "Calender 2",
                                                      "Set Time", "Temperature", "Input 6-8",
                                                      "Cal. 1 setting", "Cal. 2 setting", "Lux", "Alarm"}));
        EXPECT_EQ(std::count(w->items.begin(), w->items.end(), "Ny"), 0);
        EXPECT_EQ(w->sel, 0);
        // Hidden buttons are left out, so the sheet may still own other push buttons as long as
        // the user sees none but "Exit".
        std::vector<std::string> visibleButtons;
        for (ui::HWND h : ui::GetChildren(sheet.m_hWnd)) {
            const ui::WindowRec* b = ui::GetWindow(h);
            if (b->kind == WindowKind::PushButton && b->visible) visibleButtons.push_back(b->text);
        }
        EXPECT_EQ(visibleButtons, std::vector<std::string>{"Exit"});
        // With both queries successful, the pointer the pages use and the pointer the sheet must
        // release are the same object. The counts of 1 below show that the two members share a
        // single reference.
        EXPECT_EQ(sheet.m_pNvReader, sheet.m_pOwnedReader);
        EXPECT_EQ(sheet.m_pNvWriter, sheet.m_pOwnedWriter);
        EXPECT_EQ(sheet.m_pClientSite, &site);
        EXPECT_EQ(site.reader.refs, 1);
        EXPECT_EQ(site.writer.refs, 1);
        EXPECT_EQ(site.siteRefs, siteRefsWithControl) << "the sheet takes no reference on the site";
        EXPECT_EQ(NameText(), "RX4 Room 101");
    });
    EXPECT_TRUE(watching.boxes.empty());
    // The order counts: the name is asked for once while the sheet is open, then the writer is
    // released before the reader.
    EXPECT_EQ(site.events, (std::vector<std::string>{"name 50", "release writer", "release reader"}));
    EXPECT_EQ(site.reader.refs, 0);
    EXPECT_EQ(site.writer.refs, 0);
    // The current control is still set after the sheet has closed. The cast goes through
    // COleControl because the run-time class lookup cannot start from an IOleObject pointer.
    EXPECT_EQ(rx4::GetCurrentControl(),
              ui::DynamicDowncast<rx4::CRx4_3d5Ctrl>(static_cast<ui::COleControl*>(control)));
    control->Release();
}

TEST_F(SheetTest, OneInterfaceGivesNoMessage) {
    // The first pass offers the reader alone, the second the writer alone. Either one is enough to
    // keep the warning away, but the node name comes through the reader, so the second pass leaves
    // the field empty.
    for (const bool readerOnly : {true, false}) {
        FakeSite site(readerOnly, !readerOnly);
        com::IOleObject* control = CreateControl(&site);
        RunSheet(control, [&](rx4::CSheet& sheet) {
            EXPECT_EQ(sheet.m_pNvReader != nullptr, readerOnly);
            EXPECT_EQ(sheet.m_pNvWriter != nullptr, !readerOnly);
            EXPECT_EQ(NameText(), readerOnly ? "RX4 Room 101" : "");
        });
        EXPECT_TRUE(watching.boxes.empty()) << readerOnly;
        EXPECT_EQ(site.events, readerOnly ? (std::vector<std::string>{"name 50", "release reader"})
                                          : (std::vector<std::string>{"release writer"}));
        control->Release();
    }
}

TEST_F(SheetTest, NoInterfaceWarnsOnceAfterTheFirstTab) {
    FakeSite site(false, false);
    // Runs the same checks for a site that offers neither interface and for a control without a
    // site. Both casts give the list one element type, which the compiler needs to deduce it.
    for (com::IOleClientSite* s :
         {static_cast<com::IOleClientSite*>(&site), static_cast<com::IOleClientSite*>(nullptr)}) {
        watching.boxes.clear();
        watching.nameFieldAtBox.clear();
        // Announced before the sheet opens because the box comes up inside DoVerb.
        ExpectMessageBox("Node not available!", "Plugin", ui::MB_ICONEXCLAMATION | ui::MB_OK);
        com::IOleObject* control = CreateControl(s);
        RunSheet(control, [&](rx4::CSheet& sheet) {
            EXPECT_EQ(ui::GetWindow(sheet.m_hWnd)->items.size(), 10u);
            EXPECT_EQ(NameText(), "");
        });
        ASSERT_EQ(watching.boxes.size(), 1u);
        EXPECT_EQ(watching.boxes[0].text, "Node not available!");
        EXPECT_EQ(watching.boxes[0].caption, "Plugin");
        // Pins the number behind the flags: MB_ICONEXCLAMATION is 0x30 and MB_OK adds 0.
        EXPECT_EQ(watching.boxes[0].type, 0x30u);
        EXPECT_EQ(watching.nameFieldAtBox, std::vector<std::string>{""})
            << "the first tab exists when it shows";
        control->Release();
    }
    // Read after both passes: the pass without a site adds no event, so the single release belongs
    // to the first control.
    EXPECT_EQ(site.events, std::vector<std::string>{"release site"}) << "only the control's own reference";
}

TEST_F(SheetTest, APointerHandedBackWithARefusalIsReleasedWithTheSheet) {
    // In the first row both queries fail yet both hand back a pointer: the box shows, no name is
    // read, and both pointers are still released. In the other rows one success is enough to
    // suppress the box.
    const struct {
        bool reader, writer;  // offered with success; the other one comes back with E_NOINTERFACE
        std::vector<std::string> events;
        std::size_t boxes;
    } cases[] = {
        {false, false, {"release writer", "release reader"}, 1},
        {true, false, {"name 50", "release writer", "release reader"}, 0},
        {false, true, {"release writer", "release reader"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reader) + std::to_string(c.writer));
        FakeSite site(c.reader, c.writer);
        site.refuseWithPointer = true;
        watching.boxes.clear();
        if (c.boxes == 1)
            ExpectMessageBox("Node not available!", "Plugin", ui::MB_ICONEXCLAMATION | ui::MB_OK);
        com::IOleObject* control = CreateControl(&site);
        RunSheet(control, [&](rx4::CSheet& sheet) {
            // The owned pointers keep whatever came back, even with a refusal, because that
            // reference has to be given up later. The pointers for the pages stay null unless the
            // query succeeded.
            EXPECT_EQ(sheet.m_pOwnedReader, &site.reader);
            EXPECT_EQ(sheet.m_pOwnedWriter, &site.writer);
            EXPECT_EQ(sheet.m_pNvReader, c.reader ? sheet.m_pOwnedReader : nullptr)
                << "pages use only a success";
            EXPECT_EQ(sheet.m_pNvWriter, c.writer ? sheet.m_pOwnedWriter : nullptr);
            EXPECT_EQ(site.reader.refs, 1);
            EXPECT_EQ(site.writer.refs, 1);
        });
        EXPECT_EQ(site.events, c.events);
        EXPECT_EQ(site.reader.refs, 0) << "no reference leaks";
        EXPECT_EQ(site.writer.refs, 0);
        EXPECT_EQ(watching.boxes.size(), c.boxes);
        control->Release();
    }
}

TEST_F(SheetTest, CurrentControlStaysUntilAnotherVerbRuns) {
    FakeSite site(true, true);
    com::IOleObject* first = CreateControl(&site);
    com::IOleObject* second = CreateControl(&site);
    RunSheet(first, [](rx4::CSheet&) {});
    rx4::CRx4_3d5Ctrl* afterFirst = rx4::GetCurrentControl();
    ASSERT_NE(afterFirst, nullptr);
    RunSheet(second, [](rx4::CSheet&) {});
    // Both conditions are needed: a pointer cleared by the second verb would also differ from
    // afterFirst. Both controls are alive here, so two equal addresses could not come from reused
    // memory.
    EXPECT_NE(rx4::GetCurrentControl(), afterFirst);
    EXPECT_NE(rx4::GetCurrentControl(), nullptr);
    second->Release();
    first->Release();
}

TEST_F(SheetTest, ClosingTheSheetIsACancelThatSendsNothing) {
    FakeSite site(true, true);
    com::IOleObject* control = CreateControl(&site);
    // RunSheet cannot serve here because it presses "Exit"; this closes the window itself. The
    // events must match those after "Exit", with no write among them.
    watching.Then([&] { EXPECT_EQ(ui::input::Close(Find(WindowKind::Sheet)), ""); });
    EXPECT_EQ(control->DoVerb(com::OLEIVERB_PROPERTIES), com::S_OK);
    EXPECT_EQ(site.events, (std::vector<std::string>{"name 50", "release writer", "release reader"}));
    control->Release();
}

TEST_F(SheetTest, NodeNameShowsTheBytesUpToTheFirstZero) {
    const std::string fifty(50, 'N');
    // Each row gives the raw bytes and the UTF-8 text expected in the field. Byte 0xF8 is one ANSI
    // letter and becomes the two bytes C3 B8; the failed call leaves 'X' in the buffer, yet
    // nothing is shown.
    const struct {
        const char* what;
        std::vector<char> bytes;
        bool fail;
        std::string shown;
    } cases[] = {
        {"fifty bytes without a zero", std::vector<char>(fifty.begin(), fifty.end()), false, fifty},
        {"empty name", {0, 'x', 'y'}, false, ""},
        {"bytes after the first zero", {'R', 'X', '4', 0, 'h', 'i', 'd'}, false, "RX4"},
        {"not trimmed", {' ', 'a', ' ', 0}, false, " a "},
        {"ANSI text", {'K', static_cast<char>(0xF8), 'k', 0}, false, "K\xC3\xB8k"},
        {"failed call", {'X', 0}, true, ""},
    };
    for (const auto& c : cases) {
        FakeSite site(true, true);
        // Clears the default name first, so that a short row is followed by zeros and not by the
        // rest of the longer text.
        site.name.fill(0);
        std::copy(c.bytes.begin(), c.bytes.end(), site.name.begin());
        site.failName = c.fail;
        com::IOleObject* control = CreateControl(&site);
        RunSheet(control, [&](rx4::CSheet&) {
            EXPECT_EQ(NameText(), c.shown) << c.what;
            const ui::HWND field = WatchingDisplay::NameField();
            EXPECT_TRUE(ui::GetWindow(field)->style & ui::ES_READONLY);
            EXPECT_TRUE(ui::GetWindow(field)->style & ui::ES_AUTOHSCROLL);
            // A text that is not empty is the refusal from TypeText, so this checks the field's
            // behaviour as well as the style bits above.
            EXPECT_NE(ui::input::TypeText(field, "edited"), "") << "the user cannot edit the name";
        });
        control->Release();
    }
}

TEST(PageClasses, EachCarriesItsRunTimeClassAndCanBeCreated) {
    // Makes the control's module the current one while the classes and templates are looked up,
    // and restores the former state when the test ends.
    ui::ModuleStateGuard guard(&rx4::ModuleState());
    const struct {
        const char* name;
        int tmpl;
    } pages[] = {{"CRx4_3d5PropPage", 200}, {"CPage2PropPage", 201}, {"CPage3PropPage", 202},
                 {"CPage4PropPage", 203},   {"CPage5PropPage", 204}, {"CPage6PropPage", 205},
                 {"CPage7PropPage", 206},   {"CPage8PropPage", 207}, {"CPage9PropPage", 208},
                 {"CPage10PropPage", 209},  {"CPage11PropPage", 210}};
    for (const auto& p : pages) {
        const ui::CRuntimeClass* cls = ui::CRuntimeClass::FromName(p.name);
        ASSERT_NE(cls, nullptr) << p.name;
        // CreateObject hands over a new object, so the unique_ptr deletes it even when an
        // assertion leaves the loop early.
        std::unique_ptr<ui::CObject> object(cls->CreateObject());
        auto* page = ui::DynamicDowncast<ui::CPropertyPage>(object.get());
        ASSERT_NE(page, nullptr) << p.name;
        // Template and caption share one number, so a page whose resource ID changes needs both
        // resources moved together.
        EXPECT_EQ(page->m_nIDTemplate, p.tmpl);
        EXPECT_EQ(page->m_captionId, p.tmpl);
    }
    // CSheet can be found by name but not created from it, unlike the pages and the control.
    EXPECT_EQ(ui::CRuntimeClass::FromName("CSheet")->CreateObject(), nullptr);
    std::unique_ptr<ui::CObject> control(ui::CRuntimeClass::FromName("CRx4_3d5Ctrl")->CreateObject());
    EXPECT_NE(ui::DynamicDowncast<rx4::CRx4_3d5Ctrl>(control.get()), nullptr);
    EXPECT_EQ(ui::FindDialogTemplate(&rx4::ModuleState(), 210)->controls.size(), 0u);
    EXPECT_EQ(ui::FindDialogTemplate(&rx4::ModuleState(), 1)->caption, "About Rx4_3d5 Control");
}
