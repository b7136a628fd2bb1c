// The window framework: timers, modal loops, property sheets, message boxes, message maps and input.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "clock/pcclock.h"
#include "support/ui_fixture.h"
#include "ui/ansi.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/msgbox.h"

namespace {

using namespace ui;

// The table is built by the lambda on the first call and stays the same for the whole run, so the
// pointer that TestModule keeps to it remains valid for every test. A test that needs other
// templates makes its own table and module instead of changing this one.
const ResourceTable& TestResources() {
    static const ResourceTable table = [] {
        ResourceTable t;
        DialogTemplate d;
        d.id = 10;
        d.rect = {0, 0, 100, 50};
        d.caption = "Test dialog";
        // The order of the option buttons matters, because WS_GROUP starts a new group: 31 and 32
        // form one group and 33 stands alone in the next. Button 32 has a tab stop from the
        // template although it isn't the first of its group, which the input test relies on.
        d.controls = {
            {WindowKind::PushButton, IDOK, "OK", {50, 30, 40, 14}, WS_TABSTOP, {}},
            {WindowKind::PushButton, 20, "Go", {5, 30, 40, 14}, WS_TABSTOP, {}},
            {WindowKind::Edit, 21, "", {5, 5, 40, 12}, WS_BORDER, {}},
            {WindowKind::Edit, 22, "fixed", {50, 5, 40, 12}, ES_READONLY, {}},
            {WindowKind::ComboBox, 23, "", {5, 15, 40, 40}, CBS_DROPDOWN, {"A", "B"}},
            {WindowKind::RadioButton, 31, "r1", {5, 45, 9, 8}, BS_AUTORADIOBUTTON | WS_GROUP, {}},
            {WindowKind::RadioButton, 32, "r2", {15, 45, 9, 8}, BS_AUTORADIOBUTTON | WS_TABSTOP, {}},
            {WindowKind::RadioButton, 33, "r3", {25, 45, 9, 8}, BS_AUTORADIOBUTTON | WS_GROUP, {}},
        };
        t.dialogs.emplace(10, d);
        DialogTemplate c;
        c.id = 14;
        c.rect = {0, 0, 100, 50};
        // The trailing space in "ON " matters: typing "ON" gives text that begins the item without
        // being equal to it, so the combo box cases can tell a prefix match from the item's own
        // text.
        c.controls = {{WindowKind::ComboBox,
                       50,
                       "",
                       {5, 5, 40, 40},
                       CBS_DROPDOWN | WS_TABSTOP,
                       {"OFF", "ON ", "Auto"}}};
        t.dialogs.emplace(14, c);
        // Each page template has a string under the same id, so that one number serves for both:
        // TestPage(11) finds template 11 and the title "Page 11". The widths differ as well, 131
        // to 133.
        for (int id : {11, 12, 13}) {
            DialogTemplate p;
            p.id = id;
            p.rect = {0, 0, 120 + id, 80};
            p.controls = {{WindowKind::PushButton, 40, "Act", {5, 5, 40, 14}, WS_TABSTOP, {}}};
            t.dialogs.emplace(id, p);
            t.strings.emplace(id, "Page " + std::to_string(id));
        }
        return t;
    }();
    return table;
}

ModuleState& TestModule() {
    // "Test app" is the caption that AfxMessageBox gives its boxes, so the expectations in the
    // tests below must name it.
    static ModuleState state{"test", &TestResources(), "Test app", {}, {}};
    return state;
}

// A dialog on template 10 that counts its calls and lets a test put its own code into two of them
// through onInit and onGo. Both hooks may stay empty.
class TestDialog : public CDialog {
  public:
    TestDialog() : CDialog(10) {}
    const MessageMap* GetMessageMap() const override { return &kMessageMap; }
    // The base goes first because it leads to DoDataExchange, which binds the edit member to
    // control 21; the onInit hooks already set text through that member.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ++inits;
        if (onInit) onInit(*this);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 21, edit); }
    // The hook runs inside the command handler, so a hook that calls DoModal keeps OnGo from
    // returning until the inner dialog has ended. The counter is raised before that.
    void OnGo() {
        ++goClicks;
        if (onGo) onGo(*this);
    }
    void OnRadio() { ++radioClicks; }

    CEdit edit;
    int inits = 0, goClicks = 0, radioClicks = 0;
    std::function<void(TestDialog&)> onInit, onGo;
    static const MessageMap kMessageMap;
};
// Only ids 20 and 31 have handlers here. Any other command, such as IDOK, is looked up further
// along the chain in the map of CDialog.
constexpr MsgMapEntry kDialogEntries[] = {
    OnCommandEntry<&TestDialog::OnGo>(20),
    OnCommandEntry<&TestDialog::OnRadio>(31),
};
const MessageMap TestDialog::kMessageMap{&CDialog::kMessageMap, kDialogEntries};

// Overrides the Go handler of its base; the radio entry is still found in the base's map.
class DerivedDialog : public TestDialog {
  public:
    // This override is what makes the search begin at the derived map. Without it the inherited
    // one would return TestDialog's map and OnGoDerived would not be found.
    const MessageMap* GetMessageMap() const override { return &kMessageMap; }
    void OnGoDerived() { ++derivedGo; }
    int derivedGo = 0;
    static const MessageMap kMessageMap;
};
constexpr MsgMapEntry kDerivedEntries[] = {OnCommandEntry<&DerivedDialog::OnGoDerived>(20)};
const MessageMap DerivedDialog::kMessageMap{&TestDialog::kMessageMap, kDerivedEntries};

class TestPage : public CPropertyPage {
  public:
    // The id is passed twice, as the template and as the title string, which is why TestResources
    // fills both under one number.
    explicit TestPage(int id) : CPropertyPage(id, id) {}
    BOOL OnInitDialog() override {
        CPropertyPage::OnInitDialog();
        ++inits;
        return TRUE;
    }
    void OnReset() override { ++resets; }
    void OnTimer(UINT_PTR id) override { timerIds.push_back(id); }
    int inits = 0, resets = 0;
    // Ids are kept in the order of arrival, so a test can check which timer fired first as well as
    // how often.
    std::vector<UINT_PTR> timerIds;
};

// A page with one drop-down combo box that logs what its parent hears of it, with the selection and
// edit text at that moment.
class ComboPage : public CPropertyPage {
  public:
    ComboPage() : CPropertyPage(14, 14) {}
    // The entry is written before the base handles the command, so it holds the state at the
    // moment of the notification. SELCHANGE(1,"OFF"), for example, shows that the selection has
    // already moved to item 1 while the edit text is still that of item 0.
    BOOL OnCommand(int id, UINT code) override {
        static const std::map<UINT, const char*> kNames = {
            {CBN_SELCHANGE, "SELCHANGE"},      {CBN_EDITCHANGE, "EDITCHANGE"}, {CBN_EDITUPDATE, "EDITUPDATE"},
            {CBN_DROPDOWN, "DROPDOWN"},        {CBN_CLOSEUP, "CLOSEUP"},       {CBN_SELENDOK, "SELENDOK"},
            {CBN_SELENDCANCEL, "SELENDCANCEL"}};
        const WindowRec* w = GetWindow(FindChild(m_hWnd, id));
        // The lookup with at() throws for a code that isn't in the table, so an unforeseen
        // notification can't slip past unlogged. Entries are parted by one space, with none before
        // the first, and the expected logs must match that exactly.
        log += std::string(log.empty() ? "" : " ") + kNames.at(code) + "(" + std::to_string(w->sel) + ",\"" +
               w->text + "\")";
        return CPropertyPage::OnCommand(id, code);
    }
    std::string log;
};

class UiFramework : public UiTest {
  protected:
    // Makes TestModule the current module for the length of each test, so templates, strings and
    // the application title are found there. As a member of the derived fixture it is built after
    // UiTest and released before it.
    ModuleStateGuard guard{&TestModule()};
};

HWND Child(HWND parent, int id) {
    return FindChild(parent, id);
}

}  // namespace

TEST_F(UiFramework, TimersRunOnTheTestClockAndEndWithTheirWindow) {
    SetDisplay(nullptr);  // no scripted input: the virtual clock moves to each due timer
    TestPage page(11);
    ASSERT_TRUE(page.CreateFromTemplate(0, WindowKind::Dialog));
    page.SetTimer(1, 2000);
    page.SetTimer(7, 3000);
    // Timers 1 and 7 are both due at 6000 ms. Timer 1 comes first, makes the fourth entry and ends
    // the loop, so the second call of timer 7 is not recorded.
    Loop().RunUntil([&] { return page.timerIds.size() == 4; });
    EXPECT_EQ(page.timerIds, (std::vector<UINT_PTR>{1, 7, 1, 1}));  // at 2000, 3000, 4000 and 6000 ms
    EXPECT_EQ(clock.Now(), Millis(6000));
    // The two timers end in different ways: 7 is killed by hand, while 1 is still running and has
    // to go with its window.
    page.KillTimer(7);
    page.DestroyWindow();
    EXPECT_FALSE(ui::detail::NextTimerDue());
    // With no timer left and no scripted input, nothing could ever make the condition true, so the
    // loop must throw instead of waiting for ever.
    EXPECT_THROW(Loop().RunUntil([] { return false; }), std::logic_error);
}

TEST_F(UiFramework, FastForwardFiresATimerAtEveryDueTimeAndAJumpFiresItOnce) {
    TestPage page(11);
    ASSERT_TRUE(page.CreateFromTemplate(0, WindowKind::Dialog));
    page.SetTimer(1, 2000);
    // The steps run on from one another on the same timer, so their order matters: 1999 ms after a
    // firing gives nothing, and 1 ms more gives the next one.
    const struct {
        bool jump;
        int ms;
        std::size_t fired;
    } steps[] = {
        {false, 6000, 3},                                  // at 2000, 4000 and 6000 ms
        {false, 1999, 0}, {false, 1, 1}, {true, 6000, 1},  // late: fires once and is not caught up
        {false, 1999, 0}, {false, 1, 1},
    };
    for (const auto& s : steps) {
        page.timerIds.clear();
        if (s.jump) {
            // Moves the clock in one go without running the loop, then runs the loop until a pass
            // finds nothing to do. The jump from 8000 to 14000 ms passes the due times 10000,
            // 12000 and 14000, yet the timer may fire just once.
            clock.Advance(Millis(s.ms));
            while (Loop().RunPending() > 0) {
            }
        } else {
            FastForward(s.ms);
        }
        EXPECT_EQ(page.timerIds.size(), s.fired) << (s.jump ? "jump " : "fast-forward ") << s.ms;
    }
    // The sum of all steps: 6000 + 1999 + 1 + 6000 + 1999 + 1.
    EXPECT_EQ(clock.Now(), Millis(16000));
    page.DestroyWindow();
}

TEST_F(UiFramework, AMessageBoxNotExpectedOrNotAsExpectedFailsTheTest) {
    static decltype(this) test;
    // Assigned apart from the declaration, because the initialiser of a static runs only once,
    // while a repeated run of the test has a new fixture object.
    test = this;
    EXPECT_NONFATAL_FAILURE(AfxMessageBox("Surprise"), "unexpected message box \"Surprise\"");
    // Text and caption match, so the icon is the only difference. EXPECT_NONFATAL_FAILURE wants
    // exactly one failure with the given words in it; a second complaint about the same box would
    // fail the test.
    EXPECT_NONFATAL_FAILURE(
        {
            test->ExpectMessageBox("Text", "Test app", MB_OK);
            AfxMessageBox("Text", MB_OK | MB_ICONHAND);
        },
        "style of \"Text\"");
    EXPECT_NONFATAL_FAILURE(
        {
            test->ExpectMessageBox("Never", "Test app", MB_ICONEXCLAMATION);
            test->display.VerifyAllCame();
        },
        "expected message box \"Never\" (caption \"Test app\") never came");
    // The call names no style, but the expectation must name the exclamation icon, since an
    // application box without an icon gets that one.
    ExpectMessageBox("Plain", "Test app", MB_ICONEXCLAMATION);
    EXPECT_EQ(AfxMessageBox("Plain"), IDOK) << "an expected box is answered OK";
}

TEST_F(UiFramework, NestedModalLoopsEndInnermostFirst) {
    std::vector<std::string> events;
    TestDialog outer;
    TestDialog inner;
    // Opens the inner dialog from within the outer one's handler. Its second event can be written
    // only after the inner loop has ended, so the order of events shows the order in which the
    // loops end.
    outer.onGo = [&](TestDialog&) {
        events.push_back("inner opens");
        events.push_back("inner returned " + std::to_string(inner.DoModal()));
    };
    // The scripted steps are played in order by whichever modal loop is running: this one by the
    // outer loop, the next by the inner one, the third by the outer one again. The input functions
    // return an empty string when the action was possible and an error text otherwise.
    display.Then([&] { EXPECT_EQ(input::Click(Child(outer.m_hWnd, 20)), ""); });
    display.Then([&] {
        EXPECT_EQ(TopModal(), inner.m_hWnd);
        EXPECT_NE(input::Click(Child(outer.m_hWnd, IDOK)), "") << "the outer dialog is behind the inner one";
        EXPECT_EQ(input::Click(Child(inner.m_hWnd, IDOK)), "");
    });
    display.Then([&] {
        events.push_back("outer still open");
        EXPECT_EQ(input::Close(outer.m_hWnd), "");
    });
    const INT_PTR result = outer.DoModal();
    events.push_back("outer returned " + std::to_string(result));
    // The inner dialog ends through its OK button with IDOK, which is 1, and the outer one through
    // its close box with IDCANCEL, which is 2.
    EXPECT_EQ(events, (std::vector<std::string>{"inner opens", "inner returned 1", "outer still open",
                                                "outer returned 2"}));
    EXPECT_EQ(outer.m_hWnd, 0u);
    EXPECT_EQ(outer.edit.m_hWnd, 0u) << "controls are detached when their dialog ends";
}

TEST_F(UiFramework, PropertySheetCreatesPagesLazilyAndResetsOnClose) {
    TestPage p1(11), p2(12), p3(13);
    CPropertySheet sheet("Caption", nullptr, 0);
    // The sheet is handed pointers to the pages, so these must live until DoModal has returned.
    for (TestPage* p : {&p1, &p2, &p3}) sheet.AddPage(p);
    // At the start only the first page has a window, while all three titles already stand on the
    // tabs: these come from the string table and need no page window.
    display.Then([&] {
        const WindowRec* w = GetWindow(sheet.m_hWnd);
        EXPECT_EQ(w->items, (std::vector<std::string>{"Page 11", "Page 12", "Page 13"}));
        EXPECT_EQ(w->sel, 0);
        EXPECT_EQ(p1.inits, 1);
        EXPECT_EQ(p2.m_hWnd, 0u);
        EXPECT_EQ(p3.m_hWnd, 0u);
        for (int id : {IDOK, ID_APPLY_NOW, IDCANCEL}) EXPECT_NE(sheet.GetDlgItem(id), nullptr) << id;
        // Goes straight to the last tab, so page 2 is never shown. That leaves one page without a
        // window for the check on resets at the end.
        EXPECT_EQ(input::SelectTab(sheet.m_hWnd, 2), "");
    });
    display.Then([&] {
        EXPECT_EQ(p3.inits, 1);
        EXPECT_FALSE(p1.IsWindowVisible());
        EXPECT_TRUE(p3.IsWindowVisible());
        // Going back to the first tab hides page 3 but keeps its window, so its button still
        // exists and the click below is refused for being hidden. Index 3 is one past the last
        // tab.
        EXPECT_EQ(input::SelectTab(sheet.m_hWnd, 0), "");
        EXPECT_NE(input::SelectTab(sheet.m_hWnd, 3), "");
        EXPECT_NE(input::Click(Child(p3.m_hWnd, 40)), "") << "a hidden page's button cannot be clicked";
    });
    display.Then([&] { EXPECT_EQ(input::Close(sheet.m_hWnd), ""); });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(p1.inits, 1) << "showing a page again does not initialise it again";
    EXPECT_EQ(p1.resets, 1);
    EXPECT_EQ(p2.resets, 0) << "a page that never had a window gets no reset";
    EXPECT_EQ(p3.resets, 1);
    EXPECT_TRUE(GetTopLevelWindows().empty());
}

TEST_F(UiFramework, OkEndsTheSheetWithoutReset) {
    TestPage p1(11);
    CPropertySheet sheet("S");
    sheet.AddPage(&p1);
    // The counterpart of closing by the close box: page 1 has a window here too, so only the way
    // the sheet ends can account for the missing reset.
    display.Then([&] { EXPECT_EQ(input::Click(Child(sheet.m_hWnd, IDOK)), ""); });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(p1.resets, 0);
}

TEST_F(UiFramework, MessageBoxesWaitForTheirAnswer) {
    TestDialog dlg;
    // Both boxes are opened while the dialog is still being initialised, so they must be answered
    // before the scripted step that ends the dialog gets its turn.
    dlg.onInit = [](TestDialog& d) {
        EXPECT_EQ(d.MessageBox("Text", "Caption", MB_ICONEXCLAMATION | MB_OK), IDOK);
        EXPECT_EQ(AfxMessageBox("Plain"), IDOK);
        EXPECT_TRUE(PendingMessageBoxes().empty());
    };
    // 0x30 is MB_ICONEXCLAMATION; MB_OK is 0 and adds nothing. Expectations have to be in place
    // before DoModal, because the boxes come up inside it.
    ExpectMessageBox("Text", "Caption", 0x30);
    ExpectMessageBox("Plain", "Test app", MB_ICONEXCLAMATION);
    display.Then([&] { dlg.EndDialog(IDOK); });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // An assertion, since the lines below index both entries.
    ASSERT_EQ(display.boxes.size(), 2u);
    EXPECT_EQ(display.boxes[0].text, "Text");
    EXPECT_EQ(display.boxes[0].caption, "Caption");
    EXPECT_EQ(display.boxes[0].type, 0x30u);
    EXPECT_EQ(display.boxes[1].caption, "Test app") << "the application box takes the module's title";
    EXPECT_EQ(display.boxes[1].type, MB_ICONEXCLAMATION) << "an OK box without an icon gets the exclamation";
    EXPECT_NE(input::AnswerBox(display.boxes[0].id, IDOK), "") << "an answered box is gone";
}

TEST_F(UiFramework, MessageMapsSearchFromTheMostDerivedClass) {
    DerivedDialog dlg;
    display.Then([&] {
        EXPECT_EQ(input::Click(Child(dlg.m_hWnd, 20)), "");
        EXPECT_EQ(input::Click(Child(dlg.m_hWnd, 31)), "");
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    // Id 20 is in both maps and the search stops at the first hit, so the base's handler isn't
    // called as well. Id 31 is missing from the derived map and is found one link further on.
    EXPECT_EQ(dlg.derivedGo, 1);
    EXPECT_EQ(dlg.goClicks, 0);
    EXPECT_EQ(dlg.radioClicks, 1);
}

TEST_F(UiFramework, InputChangesOnlyWhatTheUserCanReach) {
    TestDialog dlg;
    display.Then([&] {
        const HWND edit = Child(dlg.m_hWnd, 21), fixed = Child(dlg.m_hWnd, 22), combo = Child(dlg.m_hWnd, 23);
        EXPECT_EQ(input::TypeText(edit, "abc"), "");
        EXPECT_EQ(dlg.edit.GetWindowText(), "abc") << "the member control is bound to the typed-into window";
        // Control 22 is read-only. Here and below, refused input must also leave the window's text
        // or selection as it was.
        EXPECT_NE(input::TypeText(fixed, "x"), "");
        EXPECT_EQ(GetWindow(fixed)->text, "fixed");
        EXPECT_NE(input::TypeText(999999, "x"), "");
        EXPECT_NE(input::Click(edit), "");
        EXPECT_EQ(input::SelectItem(combo, 1), "");
        EXPECT_EQ(GetWindow(combo)->sel, 1);
        EXPECT_EQ(GetWindow(combo)->text, "B");
        // The list holds only "A" and "B", so 1 is the last index.
        EXPECT_NE(input::SelectItem(combo, 2), "");
        EXPECT_EQ(GetWindow(combo)->sel, 1);
        EXPECT_EQ(input::TypeText(combo, "typed"), "");
        EXPECT_EQ(GetWindow(combo)->sel, -1) << "typing into a combo box clears its selection";

        // Option buttons: a click checks the button and unchecks the others of its group only, and the
        // tab stop goes with the check, also from a button whose template gave it one of its own (r2).
        const HWND r1 = Child(dlg.m_hWnd, 31), r2 = Child(dlg.m_hWnd, 32), r3 = Child(dlg.m_hWnd, 33);
        const auto tabStop = [](HWND h) { return (GetWindow(h)->style & WS_TABSTOP) != 0; };
        EXPECT_TRUE(tabStop(r2));
        // Button 33 is checked first so that the clicks on the other two come after it. As it is
        // in a group of its own, it must still have its check and tab stop at the end.
        EXPECT_EQ(input::Click(r3), "");
        EXPECT_EQ(input::Click(r1), "");
        EXPECT_FALSE(tabStop(r2)) << "unchecked by its group's click";
        EXPECT_TRUE(tabStop(r1));
        EXPECT_EQ(input::Click(r2), "");
        EXPECT_EQ(GetWindow(r1)->check, 0);
        EXPECT_EQ(GetWindow(r2)->check, 1);
        EXPECT_EQ(GetWindow(r3)->check, 1);
        EXPECT_FALSE(tabStop(r1));
        EXPECT_TRUE(tabStop(r2));
        EXPECT_TRUE(tabStop(r3));
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
}

// The drop-down combo box takes typing, its list and the arrow keys as the system's does: the final
// selection and text, and every notification with the selection and text the parent sees at it.
TEST_F(UiFramework, ComboBoxFollowsTheSystemsRulesForTypingDroppingAndPicking) {
    enum Op { Type, Drop, Enter, Escape, Down, Up, Pick };
    // Only Type uses the text and only Pick the index; the defaults let the other steps be written
    // as {Drop}. The text is the whole new content of the edit field and not one keystroke: "O",
    // "ON", "ON " is typing three characters.
    struct Step {
        Op op;
        std::string text = {};
        int index = 0;
    };
    const struct {
        const char* what;
        // The index of the item selected beforehand, or -1 for none with an empty edit field.
        int start;
        std::vector<Step> steps;
        int sel;
        // The order in the logs depends on the state of the list. In the closed box an arrow key
        // gives SELENDOK and then SELCHANGE; in the dropped list it gives SELCHANGE at once and
        // SELENDOK only on closing; a click gives SELENDOK, CLOSEUP and SELCHANGE. In typing,
        // EDITUPDATE still shows the old selection and EDITCHANGE the new one, as in
        // EDITUPDATE(0,"O") EDITCHANGE(-1,"O").
        std::string text, log;
    } cases[] = {
        {"an item's whole text typed into the closed box selects nothing",
         0,
         {{Type, "O"}, {Type, "ON"}, {Type, "ON "}},
         -1,
         "ON ",
         R"(EDITUPDATE(0,"O") EDITCHANGE(-1,"O") EDITUPDATE(-1,"ON") EDITCHANGE(-1,"ON") EDITUPDATE(-1,"ON ") )"
         R"(EDITCHANGE(-1,"ON "))"},
        {"clearing the text selects nothing",
         1,
         {{Type, ""}},
         -1,
         "",
         R"(EDITUPDATE(1,"") EDITCHANGE(-1,""))"},
        {"typing into the dropped list selects the first item it begins, in any case; Enter keeps the text",
         0,
         {{Drop}, {Type, "o"}, {Type, "on"}, {Enter}},
         1,
         "on",
         R"(DROPDOWN(0,"OFF") EDITUPDATE(0,"o") EDITCHANGE(0,"o") EDITUPDATE(0,"on") EDITCHANGE(1,"on") )"
         R"(SELENDOK(1,"on") CLOSEUP(1,"on"))"},
        {"text that begins no item, typed into the dropped list, selects nothing",
         0,
         {{Drop}, {Type, "x"}, {Escape}},
         -1,
         "x",
         R"(DROPDOWN(0,"OFF") EDITUPDATE(0,"x") EDITCHANGE(-1,"x") SELENDCANCEL(-1,"x") CLOSEUP(-1,"x"))"},
        {"dropping the list selects the item the typed text begins and shows its text",
         0,
         {{Type, "ON"}, {Drop}, {Enter}},
         1,
         "ON ",
         R"(EDITUPDATE(0,"ON") EDITCHANGE(-1,"ON") DROPDOWN(-1,"ON") SELENDOK(1,"ON ") CLOSEUP(1,"ON "))"},
        {"Down in the dropped list after text that begins no item selects the first item",
         1,
         {{Type, "xyz"}, {Drop}, {Down}, {Enter}},
         0,
         "OFF",
         R"(EDITUPDATE(1,"xyz") EDITCHANGE(-1,"xyz") DROPDOWN(-1,"xyz") SELCHANGE(0,"xyz") )"
         R"(SELENDOK(0,"OFF") CLOSEUP(0,"OFF"))"},
        {"Escape closes the list and keeps what Down chose in it",
         0,
         {{Drop}, {Down}, {Escape}},
         1,
         "ON ",
         R"(DROPDOWN(0,"OFF") SELCHANGE(1,"OFF") SELENDCANCEL(1,"ON ") CLOSEUP(1,"ON "))"},
        {"Down in the dropped list without a selection and without text selects the first item",
         -1,
         {{Drop}, {Down}, {Enter}},
         0,
         "OFF",
         R"(DROPDOWN(-1,"") SELCHANGE(0,"") SELENDOK(0,"OFF") CLOSEUP(0,"OFF"))"},
        {"a click on an item closes the list, then the selection changes",
         0,
         {{Drop}, {Pick, "", 2}},
         2,
         "Auto",
         R"(DROPDOWN(0,"OFF") SELENDOK(2,"OFF") CLOSEUP(2,"OFF") SELCHANGE(2,"OFF"))"},
        {"a click on the item already selected says so all the same",
         1,
         {{Drop}, {Pick, "", 1}},
         1,
         "ON ",
         R"(DROPDOWN(1,"ON ") SELENDOK(1,"ON ") CLOSEUP(1,"ON ") SELCHANGE(1,"ON "))"},
        {"Down and Up in the closed box stop at the ends and say so there too",
         0,
         {{Down}, {Down}, {Down}, {Up}},
         1,
         "ON ",
         R"(SELENDOK(1,"OFF") SELCHANGE(1,"OFF") SELENDOK(2,"ON ") SELCHANGE(2,"ON ") SELENDOK(2,"Auto") )"
         R"(SELCHANGE(2,"Auto") SELENDOK(1,"Auto") SELCHANGE(1,"Auto"))"},
        {"Up without a selection selects the item the text begins",
         0,
         {{Type, "Au"}, {Up}},
         2,
         "Auto",
         R"(EDITUPDATE(0,"Au") EDITCHANGE(-1,"Au") SELENDOK(2,"Au") SELCHANGE(2,"Au"))"},
        {"Down without a selection, after text that begins no item, selects the first item",
         0,
         {{Type, "xyz"}, {Down}},
         0,
         "OFF",
         R"(EDITUPDATE(0,"xyz") EDITCHANGE(-1,"xyz") SELENDOK(0,"xyz") SELCHANGE(0,"xyz"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new page for each case, so that the log starts empty and no selection or dropped list
        // carries over.
        ComboPage page;
        ASSERT_TRUE(page.CreateFromTemplate(0, WindowKind::Dialog));
        const HWND combo = Child(page.m_hWnd, 50);
        // Sets the start state straight in the window record, which notifies nobody, so the log
        // begins with the first step. The test for -1 is needed because the cast would turn it
        // into a huge index.
        ModifyWindow(combo, [&](WindowRec& r) {
            r.sel = c.start;
            r.text = c.start >= 0 ? r.items[static_cast<std::size_t>(c.start)] : "";
        });
        for (const Step& s : c.steps) {
            std::string error;
            switch (s.op) {
                case Type:
                    error = input::TypeText(combo, s.text);
                    break;
                case Drop:
                    error = input::DropDown(combo);
                    break;
                case Enter:
                    // True closes the list as Enter does and gives SELENDOK; false closes it as
                    // Escape does and gives SELENDCANCEL. Neither puts back the selection from
                    // before the list was dropped.
                    error = input::CloseUp(combo, true);
                    break;
                case Escape:
                    error = input::CloseUp(combo, false);
                    break;
                case Down:
                    error = input::StepItem(combo, 1);
                    break;
                case Up:
                    error = input::StepItem(combo, -1);
                    break;
                case Pick:
                    error = input::SelectItem(combo, s.index);
                    break;
            }
            // A refused step ends the whole test, because the steps after it would start from the
            // wrong state.
            ASSERT_EQ(error, "");
        }
        EXPECT_EQ(GetWindow(combo)->sel, c.sel);
        EXPECT_EQ(GetWindow(combo)->text, c.text);
        EXPECT_FALSE(GetWindow(combo)->dropped);
        EXPECT_EQ(page.log, c.log);
        page.DestroyWindow();
    }
}

TEST_F(UiFramework, ComboBoxInputThatCannotBeIsRefused) {
    ComboPage page;
    ASSERT_TRUE(page.CreateFromTemplate(0, WindowKind::Dialog));
    const HWND combo = Child(page.m_hWnd, 50);
    EXPECT_NE(input::CloseUp(combo, true), "") << "the list is not dropped";
    // A step is one item up or down, so 2 is refused, and index 3 is one past the last item.
    EXPECT_NE(input::StepItem(combo, 2), "");
    EXPECT_NE(input::SelectItem(combo, 3), "");
    // Refused input must not reach the parent as a notification either.
    EXPECT_EQ(page.log, "");
    ASSERT_EQ(input::DropDown(combo), "");
    ASSERT_EQ(input::DropDown(combo), "") << "dropping a dropped list changes nothing";
    // One entry for two calls: the second drop was accepted but notified nobody. The values show
    // that a combo box fresh from its template has no selection and no text.
    EXPECT_EQ(page.log, R"(DROPDOWN(-1,""))");
    EXPECT_EQ(input::SelectItem(combo, -1), "") << "a script may choose no item";
    EXPECT_EQ(GetWindow(combo)->text, "");
    // Hides the page and not the combo box itself. Dropping an already dropped list was accepted
    // above, so the refusal must come from the hidden parent.
    page.ShowWindow(SW_HIDE);
    EXPECT_NE(input::DropDown(combo), "");
    page.DestroyWindow();
}

TEST(AnsiText, ConvertsBetweenWindows1252AndUtf8) {
    // These pairs hold in both directions. The five bytes that Windows-1252 leaves unassigned go
    // to the code points of the same number, which is what lets every byte survive the round trip.
    const struct {
        const char* what;
        std::string ansi, utf8;
    } both[] = {
        {"ASCII", "8:00 Ok", "8:00 Ok"},
        {"Latin-1 range", "\xE9\xB0\xA0\xFF", "\u00E9\u00B0\u00A0\u00FF"},
        {"euro and quotes", "\x80\x93\x94", "\u20AC\u201C\u201D"},
        {"0x80..0x9F edges", "\x82\x8A\x9C\x9F", "\u201A\u0160\u0153\u0178"},
        {"unassigned bytes", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
        {"zero byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : both) {
        EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << c.what;
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.what;
    }
    // These hold in one direction only, since "?" can't be turned back. A well-formed character
    // without a byte gives one "?" however long it is, so the four bytes of U+1F600 give one.
    // Malformed input gives one for each byte: the surrogate's three bytes give three. U+0080 has
    // no byte because 0x80 is the euro sign.
    const struct {
        const char* what;
        std::string utf8, ansi;
    } toAnsi[] = {
        {"one character, one byte", "8:0\u00E9", "8:0\xE9"},
        {"beyond the code page", "\u0100\u4E2D\u20AD", "???"},
        {"outside the first plane", "a\U0001F600b", "a?b"},
        {"U+0080 has no byte", "\u0080", "?"},
        {"stray continuation byte", "a\x80z", "a?z"},
        {"cut sequence", "a\xC3", "a?"},
        {"overlong form", "\xC0\xAF", "??"},
        {"surrogate", "\xED\xA0\x80", "???"},
    };
    for (const auto& c : toAnsi) EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.what;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. Zero is covered by the table above.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(byte)), byte) << b << " survives the round trip";
    }
}

TEST_F(UiFramework, ThePlugInsTextIsAnsiAndTheModelsUtf8) {
    TestDialog dlg;
    dlg.onInit = [](TestDialog& d) {
        // Calls on the window classes take and return Windows-1252, while the window record holds
        // UTF-8: byte 0x80 goes in and U+20AC is stored.
        d.edit.SetWindowText("22\xB0\x80");
        EXPECT_EQ(GetWindow(d.edit.m_hWnd)->text, "22\u00B0\u20AC");
        EXPECT_EQ(d.MessageBox("\xE9t\xE9", "\x93Q\x94"), IDOK);
    };
    display.Then([&] {
        // The other way round: the user's input is UTF-8 and is read back as Windows-1252. U+00E9
        // becomes the byte 0xE9, and U+0100, which has none, becomes "?".
        EXPECT_EQ(input::TypeText(dlg.edit.m_hWnd, "8:0\u00E9\u0100"), "");
        EXPECT_EQ(dlg.edit.GetWindowText(), "8:0\xE9?");
        CComboBox combo;
        ASSERT_TRUE(combo.SubclassDlgItem(23, &dlg));
        ModifyWindow(combo.m_hWnd, [](WindowRec& r) { r.items = {"\u00C5r", "\u0152"}; });
        EXPECT_EQ(combo.GetLBText(0), "\xC5r");
        EXPECT_EQ(combo.GetLBText(1), "\x8C");
        // Lets go of the window before the local object ends, since the control belongs to the
        // dialog, which is still open.
        combo.Detach();
        dlg.EndDialog(IDOK);
    });
    // Expected in UTF-8, as the display is given the converted text. The box opens from onInit, so
    // it comes before the scripted step above.
    ExpectMessageBox("\u00E9t\u00E9", "\u201CQ\u201D", MB_OK);
    dlg.DoModal();
    ASSERT_EQ(display.boxes.size(), 1u);
    EXPECT_EQ(display.boxes[0].text, "\u00E9t\u00E9");
    EXPECT_EQ(display.boxes[0].caption, "\u201CQ\u201D");
    CPropertySheet sheet("\xC6");
    TestPage page(11);
    sheet.AddPage(&page);
    display.Then([&] {
        EXPECT_EQ(GetWindow(sheet.m_hWnd)->text, "\u00C6");
        sheet.EndDialog(IDOK);
    });
    sheet.DoModal();
}

TEST_F(UiFramework, TheDisplayHearsOnlyOfRealChanges) {
    TestDialog dlg;
    CComboBox combo;
    CButton radio;
    dlg.onInit = [&](TestDialog& d) {
        ASSERT_TRUE(combo.SubclassDlgItem(23, &d));
        ASSERT_TRUE(radio.SubclassDlgItem(31, &d));
        // The order matters, because each setter must differ from the state it finds: "no
        // selection" changes something only after "selection", and "shown" only after "hidden".
        const struct {
            const char* what;
            std::function<void()> set;
        } setters[] = {
            {"text", [&] { d.edit.SetWindowText("12.5"); }},
            {"selection", [&] { combo.SetCurSel(1); }},
            {"no selection", [&] { combo.SetCurSel(-1); }},
            {"check", [&] { radio.SetCheck(1); }},
            {"hidden", [&] { d.edit.ShowWindow(SW_HIDE); }},
            {"shown", [&] { d.edit.ShowWindow(SW_SHOW); }},
            {"disabled", [&] { d.edit.EnableWindow(FALSE); }},
            {"read-only", [&] { d.edit.SetReadOnly(TRUE); }},
        };
        for (const auto& s : setters) {
            // Counted afresh for each setter: the first call must add exactly one and the two
            // repeats nothing.
            const int before = display.changed;
            s.set();
            EXPECT_EQ(display.changed, before + 1) << s.what << ": a change is told";
            s.set();
            s.set();
            EXPECT_EQ(display.changed, before + 1) << s.what << ": the same value again is not";
        }
        const int before = display.changed;
        // The list has two items, so 5 selects none, and the setters above have already left the
        // box without a selection.
        combo.SetCurSel(5);  // out of range: stays without a selection
        EXPECT_EQ(display.changed, before);
    };
    display.Then([&] { dlg.EndDialog(IDOK); });
    dlg.DoModal();
}

TEST_F(UiFramework, ADialogStandsAtItsTemplatePositionAndASheetIsCentred) {
    ResourceTable table;
    DialogTemplate placed;
    placed.id = 30;
    placed.rect = {34, 22, 260, 55};
    table.dialogs.emplace(30, placed);
    DialogTemplate centred = placed;
    // A copy, so the two templates differ only in id and style, and the equal rectangles below
    // show that DS_CENTER leaves the stored position alone.
    centred.id = 31;
    centred.style = DS_CENTER;
    table.dialogs.emplace(31, centred);
    ModuleState module{"positions", &table, "", {}, {}};
    for (const int id : {30, 31}) {
        // Lives for one pass only. After the loop TestModule must be current again, because the
        // page in the sheet below uses template 11, which the local table doesn't have.
        ModuleStateGuard moduleGuard(&module);
        CDialog dlg(id);
        display.Then([&] {
            const WindowRec* w = GetWindow(dlg.m_hWnd);
            EXPECT_EQ(w->parent, 0u);
            EXPECT_EQ(w->rect, (Rect{34, 22, 260, 55})) << id;
            EXPECT_EQ((w->style & DS_CENTER) != 0, id == 31);
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
    }
    CPropertySheet sheet("S");
    TestPage page(11);
    sheet.AddPage(&page);
    display.Then([&] {
        const WindowRec* w = GetWindow(sheet.m_hWnd);
        // A sheet is marked as centred through its style and keeps 0, 0 as its stored position.
        EXPECT_TRUE(w->style & DS_CENTER);
        EXPECT_EQ(w->rect.x, 0);
        EXPECT_EQ(w->rect.y, 0);
        sheet.EndDialog(IDOK);
    });
    sheet.DoModal();
}

TEST(RuntimeClass, FindsCreatesAndTestsKinds) {
    const CRuntimeClass* cls = CRuntimeClass::FromName("CPropertyPage");
    // An assertion, because the pointer is used in the lines below.
    ASSERT_EQ(cls, &CPropertyPage::kRuntimeClass);
    EXPECT_TRUE(cls->IsDerivedFrom(&CWnd::kRuntimeClass));
    EXPECT_FALSE(CWnd::kRuntimeClass.IsDerivedFrom(cls));
    EXPECT_EQ(cls->CreateObject(), nullptr) << "not dynamically creatable";
    EXPECT_EQ(CRuntimeClass::FromName("NoSuchClass"), nullptr);
    CButton button;
    EXPECT_TRUE(button.IsKindOf(&CWnd::kRuntimeClass));
    // CButton and CEdit are both windows but neither derives from the other, so the cast gives
    // null.
    EXPECT_EQ(DynamicDowncast<CEdit>(&button), nullptr);
}

TEST(PcClock, GivesTheRuntimeLibrarysDateAndTimeForms) {
    const struct {
        int year, month, day, hour, minute, second;
        const char *date, *time;
    } cases[] = {{2005, 12, 14, 9, 5, 7, "12/14/05", "09:05:07"},
                 {2000, 1, 1, 0, 0, 0, "01/01/00", "00:00:00"},
                 {2099, 12, 31, 23, 59, 59, "12/31/99", "23:59:59"},
                 {1999, 6, 30, 12, 0, 1, "06/30/99", "12:00:01"}};
    for (const auto& c : cases) {
        // The source holds a reference to the current case, so it must be replaced before the
        // table goes out of scope; SetSource({}) after the loop does that and returns to the
        // system's time.
        pcclock::SetSource([&] {
            std::tm t{};
            // std::tm counts years from 1900 and months from 0, so December 2005 is stored as 105
            // and 11. The year 2000 is stored as 100 and must still print as "00".
            t.tm_year = c.year - 1900;
            t.tm_mon = c.month - 1;
            t.tm_mday = c.day;
            t.tm_hour = c.hour;
            t.tm_min = c.minute;
            t.tm_sec = c.second;
            return t;
        });
        // Eight characters and the terminating zero, the size both functions need.
        char date[9], time[9];
        EXPECT_STREQ(pcclock::_strdate(date), c.date);
        EXPECT_STREQ(pcclock::_strtime(time), c.time);
    }
    pcclock::SetSource({});
    char date[9];
    EXPECT_EQ(std::strlen(pcclock::_strdate(date)), 8u) << "the system's own local time";
}

TEST(PcClock, AChosenStartRunsOn) {
    // The year 2000 is a leap year and 1999 is not, so the same day is valid in one only. The
    // other refused texts have a day or hour out of range, a missing digit, the wrong separators,
    // nothing at all, or a space too many.
    const std::pair<const char*, bool> texts[] = {
        {"2099-12-31 23:59:59", true},   {"2000-02-29 00:00:00", true},
        {"1999-02-29 00:00:00", false},  {"2099-04-31 10:00:00", false},
        {"2099-12-31 24:00:00", false},  {"2099-12-31 23:59:5", false},
        {"2099/12/31 23:59:59", false},  {"", false},
        {"2099-12-31 23:59:59 ", false},
    };
    for (const auto& [text, valid] : texts) {
        std::tm t{};
        EXPECT_EQ(pcclock::ParseDateTime(text, t), valid) << text;
    }
    std::tm start{};
    ASSERT_TRUE(pcclock::ParseDateTime("2099-12-31 23:59:59", start));
    // The clock starts at the last second of the century and runs on from there, so one second
    // later both the date and the time have rolled over.
    pcclock::RunFrom(start);
    char date[9], time[9];
    pcclock::_strdate(date);
    pcclock::_strtime(time);
    // Date and time are read by separate calls and a second may pass before or between them. Each
    // is therefore checked on its own: the old date with the time 00:00:00 is a valid outcome.
    EXPECT_TRUE(std::string(date) == "12/31/99" || std::string(date) == "01/01/00") << date;
    EXPECT_TRUE(std::string(time) == "23:59:59" || std::string(time) == "00:00:00") << time;
    // The source is shared by the whole program, so it is reset for the tests that follow.
    pcclock::SetSource({});
}
