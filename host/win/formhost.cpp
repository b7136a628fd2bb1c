// rx4formhost: hosts the control as standard containers do, and prints what the control answers.
//
//   rx4formhost --snapdir DIR SCRIPT
//
// SCRIPT holds one line, "form PROGID" or "atl PROGID". "form" is a container of our own that activates the
// control in place as a form designer does: its own IOleClientSite, IOleInPlaceSiteEx, IOleControlSite,
// IOleInPlaceFrame and IOleInPlaceUIWindow, the verbs listed and run, the control moved and deactivated,
// an empty property set saved and loaded, the class information and the event connection point, then
// Close. "atl" hosts it in the system's ATL window ("AtlAxWin" of atl.dll) by its ProgID. Both print the
// screen pixels that bitmap 1 of the class's module should show ("expect NAME X Y RRGGBB") before
// "snap NAME", and wait for DIR\NAME.done (a screenshot is taken).
#include "winapi.h"
// The platform headers after the system's.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "com/ole.h"

namespace {

void Print(const std::string& line) {
    // The flush matters because the program that takes the screenshots follows this output while
    // the host is still running: a "snap" line left in a buffer would keep both sides waiting.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Narrow(const wchar_t* text) {
    if (text == nullptr) return "";
    // The length -1 makes the count include the terminating zero, so "form" gives n = 5 and a
    // string of 4. The second call writes all 5 bytes, the last one onto the string's own
    // terminator. A failed conversion gives n = 0 and an empty string.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    // Mirrors Narrow: n counts wide characters with the terminating zero, which the string's
    // length leaves out.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

std::string GuidText(const GUID& guid) {
    // The text form with braces takes 38 characters and a zero, so 40 are enough. Callers paste it
    // into registry paths as it is, braces included.
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return Narrow(text);
}

// Lets the windows paint for ms milliseconds.
void Pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Each round empties the message queue, then sleeps until input arrives or 20 ms pass, so the
    // wait may run slightly over ms. The control lives on this thread and paints only while its
    // messages are dispatched here.
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, com::FALSE, 20, QS_ALLINPUT);
    }
}

// Set once by wmain from the command line; Snap looks here for the .done files.
std::wstring g_snapDir;
// Path of the class's in-process server, read from the registry by wmain before either host runs.
// Snap takes the expected bitmap from this file.
std::wstring g_module;

// The pixels bitmap 1 of the module shows one to one with its top left corner at screen x, y: a grid
// over its 30 x 30 square; then a screenshot.
void Snap(const std::string& name, int x, int y) {
    // The module is mapped for its resources alone, so none of its code runs through this handle,
    // separately from the copy that COM loaded as the server.
    HMODULE module = ::LoadLibraryExW(g_module.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    auto* bitmap = static_cast<HBITMAP>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_BITMAP, 0, 0, 0));
    // A missing bitmap costs the "expect" lines but not the screenshot: the "snap" line and the
    // wait below still follow, so the exchange with the other side stays in step.
    if (bitmap == nullptr) {
        Print("error: bitmap 1 of the module does not load");
    } else {
        HDC dc = ::CreateCompatibleDC(nullptr);
        // The previous object is kept because a bitmap cannot be deleted while it is selected into
        // a device context; it goes back in before DeleteDC and DeleteObject.
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        // Offsets run 1, 5, 9 up to 29, eight on each axis, which gives 64 points. With the corner
        // at 320, 110 the last one is expected at screen 349, 139.
        for (int dy = 1; dy < 30; dy += 4) {
            for (int dx = 1; dx < 30; dx += 4) {
                const COLORREF c = ::GetPixel(dc, dx, dy);
                char line[96];
                std::snprintf(line, sizeof line, "expect %s %d %d %02X%02X%02X", name.c_str(), x + dx, y + dy,
                              GetRValue(c), GetGValue(c), GetBValue(c));
                Print(line);
            }
        }
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        ::DeleteObject(bitmap);
    }
    if (module != nullptr) ::FreeLibrary(module);
    // Lets the control finish painting before the screenshot is asked for.
    Pump(300);
    Print("snap " + name);
    const std::wstring done = g_snapDir + L"\\" + Wide(name) + L".done";
    // Waits at most 600 rounds of 50 ms, about 30 seconds, for the file to appear, and pumps
    // messages meanwhile so that the control can repaint. When the time runs out the run goes on
    // without an error.
    for (int i = 0; i < 600 && ::GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Pump(50);
}

// The control's window: its rectangle in its parent's client area, and its screen origin.
std::string WindowText(::HWND window, ::HWND parent, POINT* screen) {
    ::RECT r{};
    ::GetWindowRect(window, &r);
    // The origin is handed out in screen coordinates before ScreenToClient overwrites it in place.
    // For the form at 300, 100 and a control at 20, 10, the caller gets 320, 110 and the text says
    // "rect 20 10 30 30".
    POINT origin{r.left, r.top};
    if (screen != nullptr) *screen = origin;
    ::ScreenToClient(parent, &origin);
    // "host" means that the control created its window directly under the window it was given.
    // Visibility also depends on the parents, since IsWindowVisible checks them too.
    return "parent " + std::string(::GetParent(window) == parent ? "host" : "other") + " rect " +
           std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
           std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) + " visible " +
           std::to_string(::IsWindowVisible(window) ? 1 : 0);
}

// ---- the form: a designer's container ---------------------------------------------------------------

struct Log {
    // One list is shared by the site, the frame and the document window, so the order of calls
    // across the three objects is kept.
    std::vector<std::string> calls;
    // The calls since the last Take, separated by blanks.
    std::string Take() {
        std::string text;
        for (const std::string& c : calls) text += (text.empty() ? "" : " ") + c;
        // Emptying the list here makes each printed line cover just the calls since the line
        // before it that took them.
        calls.clear();
        return text.empty() ? "none" : text;
    }
};

// The frame's and the form's UI windows, each telling which object is UI active.
class UIWindow : public ::IOleInPlaceFrame {
  public:
    // One class plays both roles, since a frame is also a UI window; the name tells them apart in
    // the log, as in "frame-active" and "doc-active". The log must outlive the object.
    UIWindow(Log& log, std::string name, ::HWND window)
        : log_(log), name_(std::move(name)), window_(window) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        if (object == nullptr) return com::E_POINTER;
        *object = nullptr;
        // The accepted interfaces form one inheritance chain, so a single pointer serves all of
        // them.
        if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IOleWindow) &&
            !::IsEqualIID(iid, IID_IOleInPlaceUIWindow) && !::IsEqualIID(iid, IID_IOleInPlaceFrame))
            return com::E_NOINTERFACE;
        *object = static_cast<::IOleInPlaceFrame*>(this);
        AddRef();
        return com::S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Reaching zero deletes nothing: the object is a member of FormSite. The count exists to show
    // at the end whether the control gave back its references.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetWindow(::HWND* window) override {
        *window = window_;
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return com::E_NOTIMPL; }
    // Together with RequestBorderSpace this tells the control that there is no room for toolbars
    // around the form.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(::IOleInPlaceActiveObject* object, LPCOLESTR) override {
        ::HWND window = nullptr;
        // Asking the active object for its window separates an object that has one from one that
        // answers without it. The object is not kept, so no reference is taken; null means that
        // nothing is UI active any more.
        if (object != nullptr) object->GetWindow(&window);
        log_.calls.push_back(
            name_ + (object != nullptr ? (window != nullptr ? "-active" : "-active-nowindow") : "-inactive"));
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, ::HWND) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return com::S_OK; }
    // S_FALSE says that the frame did not use the keystroke.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return com::S_FALSE; }
    ULONG refs = 0;

  private:
    Log& log_;
    std::string name_;
    ::HWND window_;
};

// Lives on the stack of RunForm, which owns it whatever the reference count says. The activation
// callbacks are logged and answered with S_OK, so the order in which the control makes them can be
// read from the output.
class FormSite final : public ::IOleClientSite, public ::IOleInPlaceSiteEx, public ::IOleControlSite {
  public:
    // The frame and the document window both stand for the same form window.
    FormSite(Log& log, ::HWND form)
        : log_(log), form_(form), frame_(log, "frame", form), document_(log, "doc", form) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        if (object == nullptr) return com::E_POINTER;
        *object = nullptr;
        // Each base has its own vtable, so the cast must pick the right one. IUnknown is answered
        // through IOleClientSite each time, because COM compares objects by that pointer.
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IOleClientSite)) {
            *object = static_cast<::IOleClientSite*>(this);
        } else if (::IsEqualIID(iid, IID_IOleWindow) || ::IsEqualIID(iid, IID_IOleInPlaceSite) ||
                   ::IsEqualIID(iid, IID_IOleInPlaceSiteEx)) {
            *object = static_cast<::IOleInPlaceSiteEx*>(this);
        } else if (::IsEqualIID(iid, IID_IOleControlSite)) {
            *object = static_cast<::IOleControlSite*>(this);
        } else {
            return com::E_NOINTERFACE;
        }
        AddRef();
        return com::S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        *moniker = nullptr;
        return com::E_NOTIMPL;
    }
    // The form offers no container object; the out pointer is still cleared, as COM requires of a
    // failing call.
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        *container = nullptr;
        return com::E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return Call("ShowObject"); }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return Call("OnShowWindow"); }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return com::E_NOTIMPL; }

    // IOleInPlaceSiteEx
    HRESULT STDMETHODCALLTYPE GetWindow(::HWND* window) override {
        log_.calls.push_back("GetWindow");
        *window = form_;
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return Call("CanInPlaceActivate"); }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return Call("OnInPlaceActivate"); }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return Call("OnUIActivate"); }
    HRESULT STDMETHODCALLTYPE GetWindowContext(::IOleInPlaceFrame** frame, ::IOleInPlaceUIWindow** document,
                                               LPRECT where, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO info) override {
        log_.calls.push_back("GetWindowContext");
        // The caller receives both pointers with a reference of its own and must release them; the
        // counts printed at the end of RunForm show whether it did.
        frame_.AddRef();
        *frame = &frame_;
        document_.AddRef();
        *document = &document_;
        *where = position;
        ::GetClientRect(form_, clip);
        // The form has no accelerator table, so the control finds zero entries to check keystrokes
        // against.
        if (info != nullptr) {
            info->fMDIApp = com::FALSE;
            info->hwndFrame = form_;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return Call("OnUIDeactivate"); }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return Call("OnInPlaceDeactivate"); }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return com::S_OK; }
    // The request is only logged: the position stays as it was, and the control moves when RunForm
    // calls SetObjectRects.
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return Call("OnPosRectChange"); }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivateEx(BOOL*, DWORD) override {
        return Call("OnInPlaceActivateEx");
    }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivateEx(BOOL) override { return Call("OnInPlaceDeactivateEx"); }
    HRESULT STDMETHODCALLTYPE RequestUIActivate() override { return Call("RequestUIActivate"); }

    // IOleControlSite
    HRESULT STDMETHODCALLTYPE OnControlInfoChanged() override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE LockInPlaceActive(BOOL) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE GetExtendedControl(IDispatch** object) override {
        *object = nullptr;
        return com::E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TransformCoords(POINTL*, POINTF*, DWORD) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, DWORD) override { return com::S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnFocus(BOOL) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE ShowPropertyFrame() override { return com::E_NOTIMPL; }

    ::RECT position{20, 10, 50, 40};
    // Starts at 0, as no reference is counted for the stack object itself; any value left at the
    // end is a reference still held by the control.
    ULONG refs = 0;
    UIWindow& Frame() { return frame_; }
    UIWindow& Document() { return document_; }

  private:
    HRESULT Call(const char* name) {
        log_.calls.push_back(name);
        return com::S_OK;
    }
    Log& log_;
    ::HWND form_;
    UIWindow frame_;
    UIWindow document_;
};

// A sink of the control's events: it answers for IDispatch, and there are no events to take.
class Sink final : public ::IDispatch {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        *object = nullptr;
        if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IDispatch)) return com::E_NOINTERFACE;
        *object = static_cast<::IDispatch*>(this);
        AddRef();
        return com::S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return com::S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ::ITypeInfo**) override { return com::E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(const ::IID&, LPOLESTR*, UINT, LCID, DISPID*) override {
        return com::E_NOTIMPL;
    }
    // Any event is accepted and ignored, so a control that fires one sees success.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, const ::IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return com::S_OK;
    }
    // Starts at 1 for the stack object itself, unlike the site's count, so a value above 1 means
    // that the connection point holds the sink.
    ULONG refs = 1;
};

template <class I>
I* Query(::IUnknown* object, const ::IID& iid, const char* name) {
    I* p = nullptr;
    // On success the pointer carries a reference that the caller must release. On failure the
    // error is printed and the caller gets null, so optional parts can be skipped with a plain
    // test.
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&p));
    if (com::FAILED(hr)) Print(std::string("error: no ") + name + " (hr " + std::to_string(hr) + ")");
    return p;
}

std::string Hr(HRESULT hr) {
    // The code is printed as a signed decimal: S_OK is "hr 0", S_FALSE "hr 1" and E_NOINTERFACE
    // "hr -2147467262".
    return "hr " + std::to_string(hr);
}

int RunForm(const CLSID& clsid) {
    // A popup without border or caption has a client area equal to its window, so client position
    // 20, 10 is screen position 320, 110.
    const ::HWND form = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | 0x10000000 /* WS_VISIBLE */, 300, 100,
                                          200, 150, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    Log log;
    FormSite site(log, form);
    ::IOleObject* object = nullptr;
    HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    reinterpret_cast<void**>(&object));
    Print("create " + Hr(hr));
    // Returns 1 only where the run cannot go on, here or at a missing required interface. Other
    // failures show in the printed codes while the run continues.
    if (com::FAILED(hr)) return 1;

    DWORD misc = 0;
    object->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // cb carries the buffer size in and the length out. The buffer starts zeroed, so an absent key
    // prints as empty text beside the value the object itself reported.
    char registered[32] = {};
    LONG cb = sizeof registered;
    ::RegQueryValueA(win::kClassesRoot, ("CLSID\\" + GuidText(clsid) + "\\MiscStatus\\1").c_str(), registered,
                     &cb);
    Print("misc " + std::to_string(misc) + " registry " + registered);
    // The site is set before InitNew, so a control that asks its site for something while
    // initialising finds it.
    hr = object->SetClientSite(&site);
    Print("site " + Hr(hr));

    auto* stream = Query<::IPersistStreamInit>(object, IID_IPersistStreamInit, "IPersistStreamInit");
    if (stream == nullptr) return 1;
    Print("initnew " + Hr(stream->InitNew()));
    // IsDirty answers S_OK for changed and S_FALSE for unchanged, so "hr 0" here means that there
    // is something to save.
    Print("dirty " + Hr(stream->IsDirty()));

    ::IEnumOLEVERB* verbs = nullptr;
    hr = object->EnumVerbs(&verbs);
    Print("enumverbs " + Hr(hr));
    if (verbs != nullptr) {
        ::OLEVERB verb{};
        ULONG fetched = 0;
        // Verbs are fetched one at a time. Each name is allocated for the caller, hence the
        // CoTaskMemFree after printing.
        while (verbs->Next(1, &verb, &fetched) == com::S_OK && fetched == 1) {
            Print("verb " + std::to_string(verb.lVerb) + " \"" + Narrow(verb.lpszVerbName) +
                  "\" attributes " + std::to_string(verb.grfAttribs));
            ::CoTaskMemFree(verb.lpszVerbName);
        }
        verbs->Release();
    }

    ::RECT pos = site.position;
    hr = object->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, form, &pos);
    // This first Take also includes callbacks made since the site was set, not just those of the
    // verb.
    Print("inplace " + Hr(hr) + " calls " + log.Take());
    auto* inPlace = Query<::IOleInPlaceObject>(object, IID_IOleInPlaceObject, "IOleInPlaceObject");
    if (inPlace == nullptr) return 1;
    ::HWND window = nullptr;
    // The handle is kept after this so that the run can tell, after deactivation, whether the
    // control destroyed its window.
    hr = inPlace->GetWindow(&window);
    Print("window " + Hr(hr));
    POINT screen{};
    Print("window " + WindowText(window, form, &screen));
    hr = object->DoVerb(com::OLEIVERB_UIACTIVATE, nullptr, &site, 0, form, &pos);
    Print("uiactivate " + Hr(hr) + " calls " + log.Take());
    Snap("form-active", screen.x, screen.y);

    // The size stays 30 x 30 and only the place changes, so the next snapshot expects the same
    // pixels from screen 360, 140. The same rectangle is the clip, which leaves the control fully
    // visible.
    const ::RECT moved{60, 40, 90, 70};
    hr = inPlace->SetObjectRects(&moved, &moved);
    Print("move " + Hr(hr));
    // Refreshes screen, which still holds the place before the move; Snap needs the new one.
    Print("window " + WindowText(window, form, &screen));
    Snap("form-moved", screen.x, screen.y);

    hr = inPlace->UIDeactivate();
    // No Take follows the move, so callbacks made during it or during the snapshot are listed here
    // too.
    Print("uideactivate " + Hr(hr) + " calls " + log.Take());
    hr = inPlace->InPlaceDeactivate();
    Print("inplacedeactivate " + Hr(hr) + " calls " + log.Take() + " window " +
          (::IsWindow(window) ? "kept" : "gone"));
    inPlace->Release();

    IStream* memory = nullptr;
    ::CreateStreamOnHGlobal(nullptr, com::TRUE, &memory);
    hr = stream->Save(memory, com::TRUE);
    ULARGE_INTEGER size{}, max{};
    const LARGE_INTEGER zero{};
    // Seeking to the end returns the position there, which is the number of bytes saved.
    memory->Seek(zero, STREAM_SEEK_END, &size);
    stream->GetSizeMax(&max);
    // Zeroed first, so a save shorter than four bytes prints 00 for the rest.
    std::uint8_t bytes[8] = {};
    ULONG read = 0;
    memory->Seek(zero, STREAM_SEEK_SET, nullptr);
    memory->Read(bytes, sizeof bytes, &read);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    Print("save " + Hr(hr) + " bytes " + std::to_string(size.QuadPart) + " " + hex + " sizemax " +
          std::to_string(max.QuadPart));
    // Reading the bytes moved the position, and Load starts from wherever the stream stands.
    memory->Seek(zero, STREAM_SEEK_SET, nullptr);
    Print("load " + Hr(stream->Load(memory)));
    Print("dirty " + Hr(stream->IsDirty()));
    memory->Release();
    stream->Release();

    if (auto* bag = Query<::IPersistPropertyBag>(object, IID_IPersistPropertyBag, "IPersistPropertyBag")) {
        Print("bag initnew " + Hr(bag->InitNew()));
        bag->Release();
    }
    if (auto* control = Query<::IOleControl>(object, IID_IOleControl, "IOleControl")) {
        CONTROLINFO info{};
        // The caller must fill in the structure's size before the call.
        info.cb = sizeof info;
        hr = control->GetControlInfo(&info);
        Print("controlinfo " + Hr(hr) + " accelerators " + std::to_string(info.cAccel));
        // The result is kept in a variable so that the freeze surely comes before the thaw; the
        // order of calls within one expression would not guarantee it. The two calls balance.
        const HRESULT frozen = control->FreezeEvents(com::TRUE);
        Print("freeze " + Hr(frozen) + " " + Hr(control->FreezeEvents(com::FALSE)));
        control->Release();
    }
    if (auto* info = Query<::IProvideClassInfo2>(object, IID_IProvideClassInfo2, "IProvideClassInfo2")) {
        ::ITypeInfo* type = nullptr;
        hr = info->GetClassInfoA(&type);  // GetClassInfo, as the system header names it
        std::string guid = "none";
        if (type != nullptr) {
            TYPEATTR* attr = nullptr;
            // The attributes belong to the type info and go back through ReleaseTypeAttr before
            // the type info itself is released. A coclass prints as "kind 5".
            if (com::SUCCEEDED(type->GetTypeAttr(&attr))) {
                guid = GuidText(attr->guid) + " kind " + std::to_string(attr->typekind);
                type->ReleaseTypeAttr(attr);
            }
            type->Release();
        }
        Print("classinfo " + Hr(hr) + " " + guid);
        // If the call fails without writing, the zeroed GUID is printed.
        GUID events{};
        hr = info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
        Print("events " + Hr(hr) + " " + GuidText(events));
        info->Release();
    }
    if (auto* points = Query<::IConnectionPointContainer>(object, IID_IConnectionPointContainer,
                                                          "IConnectionPointContainer")) {
        ::IEnumConnectionPoints* all = nullptr;
        int count = 0;
        if (com::SUCCEEDED(points->EnumConnectionPoints(&all))) {
            ::IConnectionPoint* p = nullptr;
            // The fetched count may be null because one item is asked for at a time. Each point
            // comes with a reference, released as soon as it is counted.
            while (all->Next(1, &p, nullptr) == com::S_OK) {
                ++count;
                p->Release();
            }
            all->Release();
        }
        GUID events{};
        // The event interface is named here independently of the GUID printed above, so the lookup
        // does not depend on that answer.
        CLSIDFromString(L"{06984BB9-E7E6-11D6-911C-0050DA7B772B}", &events);
        ::IConnectionPoint* point = nullptr;
        hr = points->FindConnectionPoint(events, &point);
        Print("connection points " + std::to_string(count) + " find " + Hr(hr));
        if (point != nullptr) {
            Sink sink;
            DWORD cookie = 0;
            hr = point->Advise(&sink, &cookie);
            // "held 1" shows that Advise took a reference to the sink.
            Print("advise " + Hr(hr) + " held " + std::to_string(sink.refs > 1 ? 1 : 0));
            hr = point->Unadvise(cookie);
            // Read between the two calls, so it shows the effect of the first Unadvise alone. The
            // second passes a cookie already given up, to print what the control answers then.
            const bool held = sink.refs > 1;
            const HRESULT again = point->Unadvise(cookie);
            Print("unadvise " + Hr(hr) + " held " + std::to_string(held ? 1 : 0) + " again " + Hr(again));
            point->Release();
        }
        points->Release();
    }

    // The control was deactivated above, so this runs its default verb from the inactive state,
    // and Close then has to undo whatever the verb activated.
    hr = object->DoVerb(com::OLEIVERB_PRIMARY, nullptr, &site, 0, form, &pos);
    Print("primary " + Hr(hr) + " calls " + log.Take());
    hr = object->Close(OLECLOSE_NOSAVE);
    Print("close " + Hr(hr) + " calls " + log.Take());
    // Makes the control drop the site before its last release; the site is on this function's
    // stack and ends with it.
    object->SetClientSite(nullptr);
    // Release returns the references that remain, so 0 means the control is gone and that nothing
    // obtained above still holds it.
    const ULONG left = object->Release();
    Print("released " + std::to_string(left) + " site references " + std::to_string(site.refs) + " frame " +
          std::to_string(site.Frame().refs) + " doc " + std::to_string(site.Document().refs));
    ::DestroyWindow(form);
    return 0;
}

// ---- the system's ATL host ------------------------------------------------------------------------------

int RunAtl(const std::string& progId) {
    HMODULE atl = ::LoadLibraryW(L"atl.dll");
    if (atl == nullptr) {
        Print("error: atl.dll does not load");
        return 1;
    }
    using Init = BOOL(WINAPI*)();
    using GetControl = HRESULT(WINAPI*)(::HWND, ::IUnknown**);
    // The address comes as a generic function pointer; going through void* converts it to the
    // unrelated signature.
    auto init = reinterpret_cast<Init>(reinterpret_cast<void*>(::GetProcAddress(atl, "AtlAxWinInit")));
    auto getControl =
        reinterpret_cast<GetControl>(reinterpret_cast<void*>(::GetProcAddress(atl, "AtlAxGetControl")));
    if (init == nullptr || getControl == nullptr) {
        Print("error: atl.dll has no AtlAxWinInit or AtlAxGetControl");
        return 1;
    }
    // Registers the "AtlAxWin" window class, so it must run before the window is created.
    Print("atl init " + std::to_string(init()));
    // The window's text is the ProgID, from which the ATL host creates the control while the
    // window is being created. The 30 x 30 size matches the square that Snap samples.
    const ::HWND host =
        ::CreateWindowExW(0, L"AtlAxWin", Wide(progId).c_str(), WS_POPUP | 0x10000000 /* WS_VISIBLE */, 100,
                          100, 30, 30, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    Print("atl window " + std::to_string(host != nullptr ? 1 : 0));
    if (host == nullptr) return 1;
    ::IUnknown* control = nullptr;
    // The control comes back with a reference of its own, released below.
    HRESULT hr = getControl(host, &control);
    Print("atl control " + Hr(hr));
    if (control == nullptr) return 1;
    auto* inPlace = Query<::IOleInPlaceObject>(control, IID_IOleInPlaceObject, "IOleInPlaceObject");
    ::HWND window = nullptr;
    if (inPlace != nullptr) inPlace->GetWindow(&window);
    Print("atl in place " + std::to_string(window != nullptr ? 1 : 0));
    // Stays 0, 0 when the control has no window; the snapshot is taken all the same.
    POINT screen{};
    if (window != nullptr) Print("atl window " + WindowText(window, host, &screen));
    Snap("atl-host", screen.x, screen.y);
    // Both references are given back before the host window is destroyed, so that the host's own
    // teardown can end the control.
    if (inPlace != nullptr) inPlace->Release();
    control->Release();
    ::DestroyWindow(host);
    // Handles messages still queued by the teardown before the last line is printed.
    Pump(100);
    Print("atl done");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string mode, progId;
    if (argc == 4 && std::wstring(argv[1]) == L"--snapdir") {
        g_snapDir = argv[2];
        std::ifstream script(argv[3]);
        // Reads the first two words, separated by any white space. A script that cannot be opened
        // leaves mode empty, which ends in the usage text and exit code 2.
        script >> mode >> progId;
    }
    if (mode != "form" && mode != "atl") {
        Print("usage: rx4formhost --snapdir DIR SCRIPT, the script being \"form PROGID\" or \"atl PROGID\"");
        return 2;
    }
    ::OleInitialize(nullptr);
    CLSID clsid{};
    HRESULT hr = ::CLSIDFromProgID(Wide(progId).c_str(), &clsid);
    Print("class " + Hr(hr) + " " + GuidText(clsid));
    wchar_t server[32768] = {};
    // The size is in bytes, 65536 for the 32768 wide characters. The value read is the key's
    // default one, the server's path.
    LONG cb = sizeof server;
    ::RegQueryValueW(win::kClassesRoot, Wide("CLSID\\" + GuidText(clsid) + "\\InprocServer32").c_str(),
                     server, &cb);
    g_module = server;
    // Stands as the exit code when the ProgID is not registered, in which case neither host runs.
    int rc = 1;
    if (com::SUCCEEDED(hr)) rc = mode == "atl" ? RunAtl(progId) : RunForm(clsid);
    ::OleUninitialize();
    return rc;
}
