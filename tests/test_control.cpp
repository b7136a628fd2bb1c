// The control module: drawing, the About box through IDispatch, persistence version, the version
// resource, self-registration with the Node key, against a registry file of the test's own, and what a
// container drives: verbs, in-place activation on a form of the window model, extent, persistence,
// connection points and class information.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "control/rx4_3d5_ctrl.h"
#include "resources/resources.h"
#include "support/control.h"
#include "support/ui_fixture.h"
#include "ui/input.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kClassKey = "CLSID\\{06984BBA-E7E6-11D6-911C-0050DA7B772B}";
constexpr const char* kNodeKey = "CLSID\\{06984BBA-E7E6-11D6-911C-0050DA7B772B}\\Node";

// Gives each test an empty registry file and one live control. The fixture owns one reference to
// the control, and a test that releases it early must set the pointer to null.
class ControlTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // The process id and the test name keep tests that run at the same time from sharing a
        // registry file.
        dir = fs::temp_directory_path() / ("rx4-ctl-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Set before the control is created, so that nothing the test does reaches a registry
        // other than its own file.
        reg::SetStorePath((dir / "registry.db").string());
        control = CreateRx4Control(nullptr);
    }
    void TearDown() override {
        // Skipped when the test has already given up the control; releasing it a second time would
        // touch a destroyed object.
        if (control != nullptr) control->Release();
        UiTest::TearDown();
        reg::SetStorePath("");
        fs::remove_all(dir);
    }
    template <class I>
    I* Query(const com::IID& iid) {
        void* p = nullptr;
        EXPECT_EQ(control->QueryInterface(iid, &p), com::S_OK);
        return static_cast<I*>(p);
    }
    // Reads the default value of a key under HKEY_CLASSES_ROOT. The marker "<missing>" lets a
    // failed comparison show that the key was not there, as opposed to a key with an empty value.
    static std::string Value(const std::string& path) {
        char buf[512];
        reg::LONG n = sizeof buf;
        const reg::LONG rc = reg::RegQueryValue(reg::HKEY_CLASSES_ROOT, path.c_str(), buf, &n);
        return rc == reg::ERROR_SUCCESS ? std::string(buf) : "<missing>";
    }
    static bool Exists(const std::string& path) {
        reg::HKEY k = nullptr;
        if (reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, path.c_str(), &k) != reg::ERROR_SUCCESS) return false;
        reg::RegCloseKey(k);
        return true;
    }
    // Collects the names by index until the first call that does not succeed. A key that cannot be
    // opened gives an empty list, the same as a key without subkeys.
    static std::vector<std::string> Subkeys(const std::string& path) {
        std::vector<std::string> names;
        reg::HKEY k = nullptr;
        if (reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, path.c_str(), &k) != reg::ERROR_SUCCESS) return names;
        char name[128];
        for (reg::DWORD i = 0; reg::RegEnumKey(k, i, name, sizeof name) == reg::ERROR_SUCCESS; ++i)
            names.push_back(name);
        reg::RegCloseKey(k);
        return names;
    }
    // The whole store as text. Comparing two of these catches any entry that was added, lost or
    // changed, including ones no test names.
    static std::string Export() {
        std::string text;
        reg::ExportRegedit4(text);
        return text;
    }

    com::IOleObject* control = nullptr;
    fs::path dir;
};

// ---- drawing ---------------------------------------------------------------------------------------

gdi::Bitmap Bitmap1() {
    return *gdi::DecodeBmp(rx4::ModuleResources().bitmaps.at(rx4::IDB_RX4_3D5));
}

TEST_F(ControlTest, DrawsBitmap1sTopLeft30x30AndNothingElse) {
    const gdi::Bitmap bmp = Bitmap1();
    ASSERT_EQ(bmp.width, 31);
    ASSERT_EQ(bmp.height, 31);
    auto* view = Query<com::IViewObject>(com::IID_IViewObject);
    // A colour for the ground, so that a pixel painted outside the rectangle shows up as a
    // difference.
    constexpr gdi::Pixel kGround = 0xFF123456u;
    const struct {
        const char* what;
        int left, top, right, bottom;
        int x, y, w, h;  // the normalised rectangle
    } cases[] = {
        {"30 x 30, one to one", 5, 7, 35, 37, 5, 7, 30, 30},
        {"inverted both ways", 35, 37, 5, 7, 5, 7, 30, 30},
        {"stretched twice", 0, 0, 60, 60, 0, 0, 60, 60},
        {"shrunk to 15 x 10", 40, 3, 25, 13, 25, 3, 15, 10},
    };
    // Each case starts on a fresh canvas, so pixels left by an earlier case cannot hide a miss.
    for (const auto& c : cases) {
        gdi::HDC canvas = gdi::CreateCanvas(70, 70, kGround);
        ASSERT_EQ(view->Draw(canvas, c.left, c.top, c.right, c.bottom), com::S_OK);
        const gdi::Bitmap& out = *gdi::CurrentBitmap(canvas);
        for (int y = 0; y < 70; ++y) {
            for (int x = 0; x < 70; ++x) {
                // Right and bottom edges are excluded. The source column is (2 × offset + 1) × 30
                // / (2 × width) in whole numbers: at width 60, offset 59 gives 119 × 30 / 120 =
                // 29, and at width 15, offset 0 gives 30 / 30 = 1. At width 30 the column equals
                // the offset.
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                // Each target pixel shows the source pixel under its centre, from the 30 x 30 square.
                const gdi::Pixel want = inside ? bmp.At((2 * (x - c.x) + 1) * 30 / (2 * c.w),
                                                        (2 * (y - c.y) + 1) * 30 / (2 * c.h))
                                               : kGround;
                ASSERT_EQ(out.At(x, y), want) << c.what << " at " << x << "," << y;
            }
        }
        gdi::DeleteDC(canvas);
    }
    // The 31st column and row never show: at 31 x 31 the last target pixels repeat column and row 29.
    gdi::HDC canvas = gdi::CreateCanvas(31, 31, kGround);
    view->Draw(canvas, 0, 0, 31, 31);
    // (2 × 30 + 1) × 30 / 62 is 29 in whole numbers, so the last target pixel comes from row and
    // column 29 and not from 30.
    EXPECT_EQ(gdi::CurrentBitmap(canvas)->At(30, 30), bmp.At(29, 29));
    gdi::DeleteDC(canvas);
    view->Release();
}

// Draw reports success even when it could paint nothing, so a container sees no error and its
// canvas keeps what it had.
TEST_F(ControlTest, NothingIsPaintedWhenTheMemoryContextCannotBeMade) {
    auto* view = Query<com::IViewObject>(com::IID_IViewObject);
    gdi::HDC canvas = gdi::CreateCanvas(30, 30, 0xFF000000u);
    gdi::FailCompatibleDCForTest(true);
    EXPECT_EQ(view->Draw(canvas, 0, 0, 30, 30), com::S_OK);
    // Switched back before the pixels are checked: a failing ASSERT_EQ leaves the test at once and
    // would otherwise leave the failure on for later tests.
    gdi::FailCompatibleDCForTest(false);
    for (gdi::Pixel p : gdi::CurrentBitmap(canvas)->pixels) ASSERT_EQ(p, 0xFF000000u);
    gdi::DeleteDC(canvas);
    view->Release();
}

// Needs neither a control nor a registry, since the pictures are decoded straight from the
// module's resources.
TEST(ControlPictures, BitmapAndIconDecode) {
    const auto icon32 = gdi::DecodeIcon(rx4::ModuleResources().icons.at(rx4::IDI_ABOUTDLL), 32);
    const auto icon16 = gdi::DecodeIcon(rx4::ModuleResources().icons.at(rx4::IDI_ABOUTDLL), 16);
    ASSERT_TRUE(icon32 && icon16);
    EXPECT_EQ(icon32->width, 32);
    EXPECT_EQ(icon16->width, 16);
    // The top byte of a pixel is its alpha, so 0 here means fully transparent whatever the colour
    // bits hold.
    EXPECT_EQ(icon32->At(0, 0) >> 24, 0u) << "the ground is transparent";
    EXPECT_EQ(icon32->At(5, 4), 0xFFFFFFFFu) << "the plate is white";
    const gdi::Bitmap bmp = Bitmap1();
    // The icon carries the bitmap's picture at the same position, so one pixel inside the plate
    // must agree in both.
    EXPECT_EQ(icon32->At(10, 10), bmp.At(10, 10));
    // A PNG starts with a signature of 8 bytes; anything longer has at least begun its chunks.
    EXPECT_EQ(gdi::EncodePng(bmp).size() > 8, true);
}

// ---- automation --------------------------------------------------------------------------------------

TEST_F(ControlTest, TheAboutBoxRunsThroughInvoke) {
    auto* dispatch = Query<com::IDispatch>(rx4::IID_DRx4_3d5);
    // Written in lower case: automation looks names up without regard to case, so this must still
    // find the method.
    const char* names[] = {"aboutbox"};
    com::DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id), com::S_OK);
    EXPECT_EQ(id, -552);
    com::UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), com::S_OK);
    EXPECT_EQ(count, 1u);

    // Queued before Invoke, because the box is modal and Invoke does not come back while it is
    // open. The step inspects the box and then clicks OK, which is what lets the call below
    // return.
    display.Then([&] {
        const ui::HWND about = Find(ui::WindowKind::Dialog);
        const ui::WindowRec& w = *ui::GetWindow(about);
        EXPECT_EQ(w.text, "About Rx4_3d5 Control");
        EXPECT_EQ(w.parent, 0u);
        EXPECT_EQ(w.rect, (ui::Rect{34, 22, 260, 55})) << "at its template position, not centred";
        EXPECT_FALSE(w.style & ui::DS_CENTER);
        EXPECT_EQ(w.templateId, 1);
        EXPECT_EQ(ui::GetWindow(ui::FindChild(about, ui::IDOK))->text, "OK");
        EXPECT_EQ(ui::input::Click(ui::FindChild(about, ui::IDOK)), "");
    });
    com::DISPPARAMS none;
    EXPECT_EQ(
        dispatch->Invoke(-552, com::IID_NULL, 0, com::DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
        com::S_OK);
    EXPECT_EQ(Find(ui::WindowKind::Dialog), 0u) << "Invoke returns when the box is closed";
    // This call and the next have no display step queued to close a box, so both must be refused
    // before one opens.
    EXPECT_EQ(dispatch->Invoke(7, com::IID_NULL, 0, com::DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              com::DISP_E_MEMBERNOTFOUND);
    com::VARIANT arg;
    // One positional argument and no named ones, for a method that takes none.
    com::DISPPARAMS one{&arg, nullptr, 1, 0};
    EXPECT_EQ(dispatch->Invoke(-552, com::IID_NULL, 0, com::DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
              com::DISP_E_BADPARAMCOUNT);
    dispatch->Release();
}

// The type information is looked up through the registry. The test's registry starts empty, so the
// first call fails, and the same call succeeds once RegisterServer has written the library's
// entry.
TEST_F(ControlTest, TypeInfoComesFromTheRegisteredTypeLibrary) {
    auto* dispatch = Query<com::IDispatch>(com::IID_IDispatch);
    com::ITypeInfo* info = nullptr;
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0x0409, &info), com::TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(rx4::RegisterServer(), com::S_OK);
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0x0409, &info), com::S_OK);
    com::GUID guid{};
    info->GetGuid(&guid);
    EXPECT_EQ(guid, rx4::IID_DRx4_3d5);
    std::string name, doc;
    // Member -1 asks for the documentation of the type itself instead of one of its members.
    info->GetDocumentation(-1, &name, &doc);
    EXPECT_EQ(name, "_DRx4_3d5");
    EXPECT_EQ(doc, "Dispatch interface for Rx4_3d5 Control");
    info->Release();
    com::ITypeLib* lib = nullptr;
    // Loads the library by its identifier and version 1.0, the route other programs take, so this
    // also checks what registration wrote.
    ASSERT_EQ(com::LoadRegTypeLib(rx4::LIBID_Rx4_3d5Lib, 1, 0, 0, &lib), com::S_OK);
    com::TLIBATTR attr{};
    lib->GetLibAttr(&attr);
    EXPECT_EQ(attr.wLibFlags, com::LIBFLAG_FCONTROL);
    EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
    std::string helpFile;
    lib->GetDocumentation(-1, &name, &doc, &helpFile);
    EXPECT_EQ(name, "Rx4_3d5Lib");
    EXPECT_EQ(helpFile, "Rx4_3d5.hlp");
    lib->Release();
    dispatch->Release();
}

TEST_F(ControlTest, IdentityStatusAndPersistedVersion) {
    // The pointer is first cast to the framework's control base, which implements the interface,
    // and then checked at run time for the concrete class.
    auto* ctrl = ui::DynamicDowncast<rx4::CRx4_3d5Ctrl>(static_cast<ui::COleControl*>(control));
    ASSERT_NE(ctrl, nullptr);
    com::CLSID clsid{};
    EXPECT_EQ(ctrl->GetClassID(&clsid), com::S_OK);
    EXPECT_EQ(clsid, rx4::CLSID_Rx4_3d5);
    // 0x20191 is 131473 in decimal, the text that registration writes under MiscStatus\1. The two
    // must change together.
    EXPECT_EQ(ctrl->GetMiscStatus(), 0x20191u);
    EXPECT_EQ(ctrl->GetUserTypeNameID(), 1u);
    // false makes an exchange that saves and true one that loads with the given version. The
    // version has the major number in the high word and the minor in the low, so 1.0 is
    // 0x00010000.
    ui::CPropExchange saving(false);
    ctrl->DoPropExchange(&saving);
    EXPECT_EQ(saving.GetVersion(), 0x00010000u);
    ui::CPropExchange loading(true, 0x00010000);
    ctrl->DoPropExchange(&loading);
    EXPECT_EQ(ctrl->m_dwVersionLoaded, 0x00010000u);
}

TEST(VersionResource, SaysWhatTheModuleIs) {
    const ui::VersionInfo& v = rx4::ModuleResources().version;
    EXPECT_EQ(v.fileVersion[0], 1);
    EXPECT_EQ(v.fileVersion[3], 1);
    // File type 2 is a dynamic library, which is what a control module is.
    EXPECT_EQ(v.fileType, 2u);
    // The block name is the language followed by the code page in hexadecimal: 0409 is US English
    // and 04B0 is 1200, so it must agree with the code page checked next.
    EXPECT_EQ(v.block, "040904B0");
    EXPECT_EQ(v.codePage, 1200);
    const auto get = [&](const std::string& key) -> std::string {
        for (const auto& [k, value] : v.strings) {
            if (k == key) return value;
        }
        return "<none>";
    };
    EXPECT_EQ(get("FileDescription"), "Rx4_3d5 ActiveX Control Module");
    EXPECT_EQ(get("FileVersion"), "1, 0, 0, 1");
    EXPECT_EQ(get("InternalName"), "RX4_3D5");
    EXPECT_EQ(get("OriginalFilename"), "Rx4_3d5.OCX");
    EXPECT_EQ(get("ProductVersion"), "1, 0, 0, 1");
    EXPECT_EQ(get("OLESelfRegister"), "");
    EXPECT_EQ(get("LegalTrademarks"), "");
}

// ---- registration ------------------------------------------------------------------------------------

TEST_F(ControlTest, RegisterWritesTheNodeKeyAndTheClassEntries) {
    ASSERT_EQ(rx4::RegisterServer(), com::S_OK);
    EXPECT_EQ(Value(std::string(kNodeKey) + "\\ProgramID"), "94 52 58 34 5F 32 63 2E");
    // The text must reach the registry exactly as it stands, although "%1" looks like a
    // placeholder to fill in.
    EXPECT_EQ(Value(std::string(kNodeKey) + "\\TestID"), "%1") << "nothing substituted";
    // Subkeys with default values, not named values of Node.
    reg::HKEY node = nullptr;
    ASSERT_EQ(reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, kNodeKey, &node), reg::ERROR_SUCCESS);
    reg::DWORD size = 0;
    // Asks Node for a named value and must not find one, because the data is the default value of
    // a subkey with that name.
    EXPECT_EQ(reg::RegQueryValueEx(node, "ProgramID", nullptr, nullptr, nullptr, &size),
              reg::ERROR_FILE_NOT_FOUND);
    reg::RegCloseKey(node);

    // Taken from the running module, so the expected paths follow wherever the test binary lies.
    const std::string module = ui::AfxGetModuleFileName(&rx4::ModuleState());
    EXPECT_EQ(Value(kClassKey), "Rx4_3d5 Control");
    EXPECT_EQ(Value(std::string(kClassKey) + "\\ProgID"), "Rx4_3d5.Rx4_3d5Ctrl.1");
    EXPECT_EQ(Value("Rx4_3d5.Rx4_3d5Ctrl.1\\CLSID"), "{06984BBA-E7E6-11D6-911C-0050DA7B772B}");
    EXPECT_EQ(Value(std::string(kClassKey) + "\\InprocServer32"), module);
    // The path is followed by the number of the bitmap resource a toolbox shows for the control.
    EXPECT_EQ(Value(std::string(kClassKey) + "\\ToolboxBitmap32"), module + ", 1");
    EXPECT_EQ(Value(std::string(kClassKey) + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(Value(std::string(kClassKey) + "\\TypeLib"), "{06984BB7-E7E6-11D6-911C-0050DA7B772B}");
    EXPECT_EQ(Value(std::string(kClassKey) + "\\Version"), "1.0");
    // The Control key marks the class as a control. Without Insertable, it is not offered in the
    // dialogs that insert documents and other objects.
    EXPECT_TRUE(Exists(std::string(kClassKey) + "\\Control"));
    EXPECT_FALSE(Exists(std::string(kClassKey) + "\\Insertable"));
    // ThreadingModel is a named value beside the default one, so it needs the key opened and
    // RegQueryValueEx; Value reads default values only.
    reg::HKEY inproc = nullptr;
    reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str(), &inproc);
    std::uint8_t model[32];
    // Carries the buffer's size in and the length out. It was used for the query above, so it must
    // be set again or the call would see a wrong capacity.
    size = sizeof model;
    EXPECT_EQ(reg::RegQueryValueEx(inproc, "ThreadingModel", nullptr, nullptr, model, &size),
              reg::ERROR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(model), "Apartment");
    reg::RegCloseKey(inproc);
    EXPECT_EQ(Value("TypeLib\\{06984BB7-E7E6-11D6-911C-0050DA7B772B}\\1.0"),
              "Rx4_3d5 ActiveX Control module");
    EXPECT_EQ(Value("Interface\\{06984BB8-E7E6-11D6-911C-0050DA7B772B}"), "_DRx4_3d5");

    // Twice: the same entries, one Node key with its two subkeys.
    const std::string once = Export();
    ASSERT_EQ(rx4::RegisterServer(), com::S_OK);
    // Compares the whole store, so a second registration may neither add nor alter anything.
    EXPECT_EQ(Export(), once);
    EXPECT_EQ(Subkeys(kNodeKey), (std::vector<std::string>{"ProgramID", "TestID"}));
}

// The Node key is removed first to show that its absence does not make UnregisterServer fail.
// Afterwards no class, program name, type library or interface key may be left.
TEST_F(ControlTest, UnregisterRemovesEverythingAndNeedsNoNodeKey) {
    ASSERT_EQ(rx4::RegisterServer(), com::S_OK);
    ASSERT_EQ(reg::RegDeleteTree(reg::HKEY_CLASSES_ROOT, kNodeKey), reg::ERROR_SUCCESS);
    EXPECT_EQ(rx4::UnregisterServer(), com::S_OK);
    for (const char* gone :
         {kClassKey, "Rx4_3d5.Rx4_3d5Ctrl.1", "TypeLib\\{06984BB7-E7E6-11D6-911C-0050DA7B772B}",
          "Interface\\{06984BB8-E7E6-11D6-911C-0050DA7B772B}",
          "Interface\\{06984BB9-E7E6-11D6-911C-0050DA7B772B}"}) {
        EXPECT_FALSE(Exists(gone)) << gone;
    }
    // Unregistering the Node key alone creates it on the way and deletes it again.
    EXPECT_EQ(rx4::UnregisterNodeKey(rx4::CLSID_Rx4_3d5, "Node"), ui::TRUE);
    EXPECT_FALSE(Exists(kNodeKey));
}

// Fixes the order of the steps: the type library goes first, and a failure there stops the rest.
// If the class entries went first, a failure would leave the control half unregistered.
TEST_F(ControlTest, ATypeLibraryFailureLeavesTheClassEntriesAlone) {
    ASSERT_EQ(rx4::RegisterServer(), com::S_OK);
    ASSERT_EQ(reg::RegDeleteTree(reg::HKEY_CLASSES_ROOT, "TypeLib"), reg::ERROR_SUCCESS);
    // Taken after the TypeLib key is deleted, so the comparison covers only what UnregisterServer
    // itself does.
    const std::string before = Export();
    EXPECT_EQ(rx4::UnregisterServer(), com::SELFREG_E_TYPELIB);
    EXPECT_EQ(Export(), before) << "the class entries and the Node key were not touched";

    // A registry that cannot be written fails at the type library, the first step.
    reg::SetStorePath((dir / "missing" / "registry.db").string());
    EXPECT_EQ(rx4::RegisterServer(), com::SELFREG_E_TYPELIB);
}

// S_FALSE tells the host to keep the module loaded. Unloading it while an object lives would leave
// that object's code unmapped.
TEST_F(ControlTest, TheModuleStaysWhileAControlLives) {
    EXPECT_EQ(ui::COleObjectFactory::DllCanUnloadNow(rx4::ModuleState()), com::S_FALSE);
    control->Release();
    // Tells TearDown that the reference is already gone.
    control = nullptr;
    EXPECT_EQ(ui::COleObjectFactory::DllCanUnloadNow(rx4::ModuleState()), com::S_OK);
}

// Each registration reads and changes a shared file, so two processes could overwrite each other's
// entries. Twenty registrations from two processes must leave the same store as one.
TEST_F(ControlTest, TwoProcessesRegisteringAtOnceLoseNothing) {
    ASSERT_EQ(rx4::RegisterServer(), com::S_OK);
    // The expected result comes from a single registration, which is then undone so that the
    // children begin with an unregistered control.
    const std::string single = Export();
    ASSERT_EQ(rx4::UnregisterServer(), com::S_OK);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            reg::SetStorePath((dir / "registry.db").string());
            int failures = 0;
            // A failed registration adds 1, so the exit status counts failures, from 0 to 10.
            for (int i = 0; i < 10; ++i) failures += rx4::RegisterServer() != com::S_OK;
            // _exit ends the child at once. Returning instead would run the rest of the test and
            // TearDown in the child too, and TearDown deletes the directory the other process is
            // still using.
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal counts as a failure as well, because its exit status would
        // mean nothing. Both are waited for before the store is read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    reg::SetStorePath((dir / "registry.db").string());
    EXPECT_EQ(Export(), single);
}

// ---- what a container drives ---------------------------------------------------------------------------

// A form as a designer hosts a control on it: a client site with an in-place site over a dialog window of
// the window model, logging every call the control makes on the site.
class FakeForm : public com::IOleClientSite {
  public:
    FakeForm() {
        ui::WindowRec rec;
        rec.kind = ui::WindowKind::Dialog;
        rec.rect = {0, 0, 300, 200};
        window = ui::CreateWindowRec(rec);
    }
    // Both interfaces count on the form's single counter, so releasing either one must bring refs
    // down again. With offersInPlace off, the form answers like a container that cannot host a
    // window.
    com::HRESULT QueryInterface(com::REFIID iid, void** object) override {
        *object = nullptr;
        if (iid == com::IID_IUnknown || iid == com::IID_IOleClientSite) {
            *object = static_cast<com::IOleClientSite*>(this);
        } else if (iid == com::IID_IOleInPlaceSite && offersInPlace) {
            *object = &inPlace;
        } else {
            return com::E_NOINTERFACE;
        }
        AddRef();
        return com::S_OK;
    }
    // Counts from 0 and deletes nothing at 0: the fixture owns the form, and the count only shows
    // whether the control gave back each reference it took.
    com::ULONG AddRef() override { return ++refs; }
    com::ULONG Release() override { return --refs; }

    // The in-place site is an object of its own inside the form. It writes each call into the
    // form's log, which lets the tests check the order as well as the calls.
    struct InPlace : com::InterfacePart<com::IOleInPlaceSite, FakeForm> {
        explicit InPlace(FakeForm& f) : InterfacePart(f), form(f) {}
        com::HRESULT GetWindow(com::WindowHandle* w) override {
            form.calls.push_back("GetWindow");
            *w = form.window;
            return com::S_OK;
        }
        // Logs before it answers, so a refusal still leaves a trace. The test chooses the answer
        // through canActivate.
        com::HRESULT CanInPlaceActivate() override {
            form.calls.push_back("CanInPlaceActivate");
            return form.canActivate;
        }
        com::HRESULT OnInPlaceActivate() override { return Log("OnInPlaceActivate"); }
        com::HRESULT OnUIActivate() override { return Log("OnUIActivate"); }
        // Hands the control its place on the form and a clip rectangle that covers the whole 300 x
        // 200 form.
        com::HRESULT GetWindowContext(com::RECT* position, com::RECT* clip) override {
            form.calls.push_back("GetWindowContext");
            *position = form.position;
            *clip = {0, 0, 300, 200};
            return com::S_OK;
        }
        com::HRESULT OnUIDeactivate(com::BOOL) override { return Log("OnUIDeactivate"); }
        com::HRESULT OnInPlaceDeactivate() override { return Log("OnInPlaceDeactivate"); }
        com::HRESULT Log(const char* call) {
            form.calls.push_back(call);
            return com::S_OK;
        }
        FakeForm& form;
    };

    // The calls since the last Calls().
    std::vector<std::string> Calls() { return std::exchange(calls, {}); }

    ui::HWND window = 0;
    // Edges, not sizes: left 20, top 10, right 50, bottom 40 make a window of 30 x 30 at 20,10.
    com::RECT position{20, 10, 50, 40};
    com::HRESULT canActivate = com::S_OK;
    bool offersInPlace = true;
    com::ULONG refs = 0;
    std::vector<std::string> calls;
    InPlace inPlace{*this};
};

using Calls = std::vector<std::string>;
// The order a container relies on: the control asks permission, announces itself, and only then
// fetches the parent window and its rectangle.
const Calls kInPlaceActivation{"CanInPlaceActivate", "OnInPlaceActivate", "GetWindow", "GetWindowContext"};

// Adds a form as the control's client site. The form is a member of the fixture, so it outlives
// the control, which is released in TearDown.
class ContainerTest : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        control->SetClientSite(&form);
    }
    void TearDown() override {
        // Closing first takes down any window still active. The reference count is checked last,
        // after the control itself is gone.
        if (control != nullptr) control->Close(com::OLECLOSE_NOSAVE);
        ControlTest::TearDown();
        EXPECT_EQ(form.refs, 0u) << "the control holds no reference to the form";
    }
    // The control's window: its record, and its picture against bitmap 1 drawn at its size.
    void ExpectWindowAt(const ui::Rect& pixels) {
        void* p = nullptr;
        ASSERT_EQ(control->QueryInterface(com::IID_IOleInPlaceObject, &p), com::S_OK);
        auto* inPlace = static_cast<com::IOleInPlaceObject*>(p);
        com::WindowHandle hwnd = 0;
        EXPECT_EQ(inPlace->GetWindow(&hwnd), com::S_OK);
        inPlace->Release();
        const ui::WindowRec* w = ui::GetWindow(static_cast<ui::HWND>(hwnd));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parent, form.window);
        EXPECT_EQ(w->rect, pixels);
        EXPECT_TRUE(w->visible);
        const gdi::Bitmap* picture = ui::ControlWindowPicture(w->hwnd);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->width, pixels.cx);
        ASSERT_EQ(picture->height, pixels.cy);
        // The expected picture comes from the control's own Draw on a canvas of the same size, so
        // it follows whatever stretching Draw does.
        gdi::HDC want = gdi::CreateCanvas(pixels.cx, pixels.cy, 0);
        auto* view = Query<com::IViewObject>(com::IID_IViewObject);
        view->Draw(want, 0, 0, pixels.cx, pixels.cy);
        view->Release();
        EXPECT_EQ(picture->pixels, gdi::CurrentBitmap(want)->pixels) << "the window shows OnDraw's picture";
        // Two blank pictures would also be equal; this rules that out.
        EXPECT_NE(picture->At(0, 0), 0u) << "something was drawn";
        gdi::DeleteDC(want);
    }
    ui::COleControl& Ctrl() { return *static_cast<ui::COleControl*>(control); }

    FakeForm form;
};

TEST_F(ContainerTest, EnumVerbsListsTheVerbsOfThisControl) {
    std::vector<com::OLEVERB> verbs;
    ASSERT_EQ(control->EnumVerbs(&verbs), com::S_OK);
    // The numbers are OLE's standard verbs: primary, show, in-place activate, UI activate and
    // properties. Attribute 1 says the verb never makes the object dirty and 2 puts it on the
    // container's menu, so only the two named verbs, with 3, appear there.
    const struct {
        std::int32_t verb;
        const char* name;
        com::DWORD attributes;
    } want[] = {{0, "&Edit", 3}, {-1, "", 1}, {-5, "", 1}, {-4, "", 1}, {-7, "&Properties...", 3}};
    // Stops the test on a different count, because the loop indexes want by the size of verbs.
    ASSERT_EQ(verbs.size(), std::size(want));
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        EXPECT_EQ(verbs[i].lVerb, want[i].verb) << i;
        EXPECT_EQ(verbs[i].name, want[i].name) << i;
        EXPECT_EQ(verbs[i].grfAttribs, want[i].attributes) << i;
    }
    EXPECT_EQ(control->DoVerb(-3), com::E_NOTIMPL) << "Hide is not a verb of this control";
}

// Walks the states up and down: Loaded, InPlaceActive, UIActive, back to InPlaceActive, then
// Running. Each step may make only its own calls on the site, and repeating a verb in a state
// already reached makes none.
TEST_F(ContainerTest, InPlaceThenUIActivationMovingAndDeactivation) {
    EXPECT_EQ(Ctrl().GetOleState(), ui::COleControl::OleState::Loaded);
    ASSERT_EQ(control->DoVerb(com::OLEIVERB_INPLACEACTIVATE), com::S_OK);
    EXPECT_EQ(form.Calls(), kInPlaceActivation);
    EXPECT_EQ(Ctrl().GetOleState(), ui::COleControl::OleState::InPlaceActive);
    ExpectWindowAt({20, 10, 30, 30});
    EXPECT_EQ(control->DoVerb(com::OLEIVERB_INPLACEACTIVATE), com::S_OK);
    EXPECT_EQ(form.Calls(), Calls{}) << "already in-place active";

    ASSERT_EQ(control->DoVerb(com::OLEIVERB_UIACTIVATE), com::S_OK);
    EXPECT_EQ(form.Calls(), Calls{"OnUIActivate"});
    EXPECT_EQ(Ctrl().GetOleState(), ui::COleControl::OleState::UIActive);
    EXPECT_EQ(control->DoVerb(com::OLEIVERB_UIACTIVATE), com::S_OK);
    EXPECT_EQ(form.Calls(), Calls{});

    void* p = nullptr;
    ASSERT_EQ(control->QueryInterface(com::IID_IOleInPlaceObject, &p), com::S_OK);
    auto* inPlace = static_cast<com::IOleInPlaceObject*>(p);
    // Edges again: 160 - 100 = 60 wide and 95 - 50 = 45 high. The picture must be drawn anew at
    // that size, which ExpectWindowAt checks.
    const com::RECT moved{100, 50, 160, 95}, clip{0, 0, 300, 200};
    EXPECT_EQ(inPlace->SetObjectRects(&moved, &clip), com::S_OK);
    ExpectWindowAt({100, 50, 60, 45});

    EXPECT_EQ(inPlace->UIDeactivate(), com::S_OK);
    EXPECT_EQ(form.Calls(), Calls{"OnUIDeactivate"});
    EXPECT_EQ(Ctrl().GetOleState(), ui::COleControl::OleState::InPlaceActive);
    // Kept before deactivation, because afterwards the control has no window to report and the
    // test must still show that this one was destroyed.
    const ui::HWND hwnd = static_cast<ui::HWND>(Ctrl().GetInPlaceWindow());
    EXPECT_EQ(inPlace->InPlaceDeactivate(), com::S_OK);
    EXPECT_EQ(form.Calls(), Calls{"OnInPlaceDeactivate"});
    // Deactivation leaves the object Running; only Close takes it back to Loaded, as the next test
    // shows.
    EXPECT_EQ(Ctrl().GetOleState(), ui::COleControl::OleState::Running);
    EXPECT_FALSE(ui::IsWindow(hwnd));
    EXPECT_EQ(ui::ControlWindowPicture(hwnd), nullptr);
    // Starts at 1 so that the check for 0 proves the failing call cleared it.
    com::WindowHandle none = 1;
    EXPECT_EQ(inPlace->GetWindow(&none), com::E_FAIL);
    EXPECT_EQ(none, 0u);
    inPlace->Release();
}

TEST_F(ContainerTest, PrimaryShowAndUIActivateActivateInPlaceAndTheUserInterface) {
    Calls full = kInPlaceActivation;
    full.push_back("OnUIActivate");
    // Each verb starts from Loaded, since Close at the end of the round undoes the activation.
    // Primary, show and UI activate must therefore make the same five calls.
    for (const std::int32_t verb : {com::OLEIVERB_PRIMARY, com::OLEIVERB_SHOW, com::OLEIVERB_UIACTIVATE}) {
        ASSERT_EQ(control->DoVerb(verb), com::S_OK) << verb;
        EXPECT_EQ(form.Calls(), full) << verb;
        ExpectWindowAt({20, 10, 30, 30});
        EXPECT_EQ(control->Close(com::OLECLOSE_NOSAVE), com::S_OK);
        // Taken down in the reverse order: the user interface first, then the window.
        EXPECT_EQ(form.Calls(), (Calls{"OnUIDeactivate", "OnInPlaceDeactivate"})) << verb;
        EXPECT_EQ(Ctrl().GetOleState(), ui::COleControl::OleState::Loaded);
        EXPECT_EQ(ui::GetChildren(form.window), std::vector<ui::HWND>{}) << verb;
    }
}

TEST_F(ContainerTest, NoActivationWithoutAWillingInPlaceSite) {
    // S_FALSE is a success code in COM, so the control has to compare the answer with S_OK; a
    // plain test for failure would take this refusal as permission.
    form.canActivate = com::S_FALSE;
    EXPECT_EQ(control->DoVerb(com::OLEIVERB_UIACTIVATE), com::OLE_E_NOT_INPLACEACTIVE);
    EXPECT_EQ(form.Calls(), Calls{"CanInPlaceActivate"});
    // Now the site query itself fails, so there is nobody to ask, yet the error is the same as for
    // a refusal.
    form.offersInPlace = false;
    EXPECT_EQ(control->DoVerb(com::OLEIVERB_INPLACEACTIVATE), com::OLE_E_NOT_INPLACEACTIVE);
    // With no client site at all the error differs, which lets a caller tell a missing site from
    // an unwilling one.
    control->SetClientSite(nullptr);
    EXPECT_EQ(control->DoVerb(com::OLEIVERB_SHOW), com::E_UNEXPECTED);
    EXPECT_EQ(ui::GetChildren(form.window), std::vector<ui::HWND>{});
    EXPECT_EQ(Ctrl().GetOleState(), ui::COleControl::OleState::Loaded);
}

// The site is taken away and the last reference dropped without Close. The control must then
// destroy its window and give back the site references by itself.
TEST_F(ContainerTest, TheControlEndingInPlaceActiveLeavesNoWindowAndNoReference) {
    ASSERT_EQ(control->DoVerb(com::OLEIVERB_UIACTIVATE), com::S_OK);
    const ui::HWND hwnd = static_cast<ui::HWND>(Ctrl().GetInPlaceWindow());
    control->SetClientSite(nullptr);
    control->Release();
    control = nullptr;
    EXPECT_FALSE(ui::IsWindow(hwnd));
    EXPECT_EQ(form.refs, 0u);
}

TEST_F(ContainerTest, ExtentIsKeptForTheContentAspect) {
    com::SIZEL size;
    ASSERT_EQ(control->GetExtent(com::DVASPECT_CONTENT, &size), com::S_OK);
    // Extents are in hundredths of a millimetre: 30 × 2540 / 96 = 793.75, rounded to 794.
    EXPECT_EQ(size, (com::SIZEL{794, 794})) << "30 pixels at 96 dpi";
    const com::SIZEL bigger{1588, 1058};
    // The new size must come back unchanged; rounding it to whole pixels and back could shift it.
    EXPECT_EQ(control->SetExtent(com::DVASPECT_CONTENT, &bigger), com::S_OK);
    EXPECT_EQ(control->GetExtent(com::DVASPECT_CONTENT, &size), com::S_OK);
    EXPECT_EQ(size, bigger);
    EXPECT_EQ(control->SetExtent(4, &bigger), com::E_FAIL) << "the icon aspect";
    EXPECT_EQ(control->GetExtent(4, &size), com::E_FAIL);
}

// A stream over bytes in memory; Read gives at most what is left.
class MemoryStream : public com::IStream {
  public:
    // Offers no other interface and ignores reference counts, because it lives on the test's
    // stack.
    com::HRESULT QueryInterface(com::REFIID, void** object) override {
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    com::ULONG AddRef() override { return 1; }
    com::ULONG Release() override { return 1; }
    // A short read still returns S_OK and tells only through the count, so the reader has to
    // compare the count with what it asked for. at must never pass the end, or the subtraction
    // would wrap.
    com::HRESULT Read(void* data, com::ULONG size, com::ULONG* read) override {
        const std::size_t n = std::min<std::size_t>(size, bytes.size() - at);
        std::memcpy(data, bytes.data() + at, n);
        at += n;
        *read = static_cast<com::ULONG>(n);
        return com::S_OK;
    }
    // Appends at the end and leaves the read position alone, so a stream just saved can be loaded
    // from its start without a seek.
    com::HRESULT Write(const void* data, com::ULONG size, com::ULONG* written) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        *written = size;
        return com::S_OK;
    }
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
};

// A property bag that logs what is asked of it and holds nothing.
class LoggingBag : public com::IPropertyBag {
  public:
    com::HRESULT QueryInterface(com::REFIID, void** object) override {
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    com::ULONG AddRef() override { return 1; }
    com::ULONG Release() override { return 1; }
    // E_INVALIDARG is the answer for a property the bag does not hold.
    com::HRESULT Read(const char* name, com::VARIANT*) override {
        asked.push_back(std::string("read ") + name);
        return com::E_INVALIDARG;
    }
    com::HRESULT Write(const char* name, com::VARIANT*) override {
        asked.push_back(std::string("write ") + name);
        return com::S_OK;
    }
    std::vector<std::string> asked;
};

TEST_F(ContainerTest, AnEmptyPropertySetIsSavedAndLoaded) {
    auto* persist = Query<com::IPersistStreamInit>(com::IID_IPersistStreamInit);
    com::CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), com::S_OK);
    EXPECT_EQ(clsid, rx4::CLSID_Rx4_3d5);
    EXPECT_EQ(persist->InitNew(), com::S_OK);
    // InitNew alone brings a loaded control to Running; no verb is needed.
    EXPECT_EQ(Ctrl().GetOleState(), ui::COleControl::OleState::Running);
    EXPECT_EQ(persist->IsDirty(), com::S_FALSE);
    std::uint64_t max = 0;
    EXPECT_EQ(persist->GetSizeMax(&max), com::S_OK);
    MemoryStream stream;
    // TRUE asks the control to clear its dirty flag after saving.
    ASSERT_EQ(persist->Save(&stream, com::TRUE), com::S_OK);
    // 0x00010000 is written as four bytes with the lowest first.
    EXPECT_EQ(stream.bytes, (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0x00})) << "the version 1.0 alone";
    EXPECT_EQ(max, stream.bytes.size());
    EXPECT_EQ(persist->IsDirty(), com::S_FALSE);

    // Cleared so that the check after Load shows that the value came from the stream and not from
    // an earlier call.
    Ctrl().m_dwVersionLoaded = 0;
    EXPECT_EQ(persist->Load(&stream), com::S_OK);
    EXPECT_EQ(Ctrl().m_dwVersionLoaded, 0x00010000u);
    EXPECT_EQ(persist->IsDirty(), com::S_FALSE);
    MemoryStream truncated;
    // Three of the four version bytes: the stream delivers them with S_OK, and the control must
    // turn the short count into a read fault.
    truncated.bytes = {0x00, 0x00, 0x01};
    EXPECT_EQ(persist->Load(&truncated), com::STG_E_READFAULT);
    persist->Release();

    auto* bagged = Query<com::IPersistPropertyBag>(com::IID_IPersistPropertyBag);
    LoggingBag bag;
    EXPECT_EQ(bagged->InitNew(), com::S_OK);
    EXPECT_EQ(bagged->Save(&bag, com::TRUE, com::TRUE), com::S_OK);
    Ctrl().m_dwVersionLoaded = 0;
    // Loading from a bag sets version 1.0 although nothing is read from the bag, so the version
    // does not come from there.
    EXPECT_EQ(bagged->Load(&bag), com::S_OK);
    EXPECT_EQ(Ctrl().m_dwVersionLoaded, 0x00010000u);
    EXPECT_EQ(bag.asked, std::vector<std::string>{}) << "the control has no properties to put in a bag";
    EXPECT_EQ(bagged->Load(nullptr), com::E_POINTER);
    bagged->Release();
}

// An event sink that answers for IDispatch only, or for nothing.
class Sink : public com::IUnknown {
  public:
    explicit Sink(bool dispatch) : dispatch_(dispatch) {}
    // Refuses every interface except IDispatch, and that one too when dispatch_ is false; a
    // successful answer adds the reference the caller must give back.
    com::HRESULT QueryInterface(com::REFIID iid, void** object) override {
        *object = nullptr;
        if (iid != com::IID_IDispatch || !dispatch_) return com::E_NOINTERFACE;
        *object = this;
        AddRef();
        return com::S_OK;
    }
    com::ULONG AddRef() override { return ++refs; }
    com::ULONG Release() override { return --refs; }
    // Starts at 1 for the test's own hold. Nothing is deleted at 0, so the count can still be read
    // after the control is gone.
    com::ULONG refs = 1;

  private:
    bool dispatch_;
};

TEST_F(ContainerTest, TheEventConnectionPointTakesAndDropsSinks) {
    auto* points = Query<com::IConnectionPointContainer>(com::IID_IConnectionPointContainer);
    com::IConnectionPoint* point = nullptr;
    // The control's own dispatch interface is not an event source, so it has no connection point,
    // and the output pointer stays null.
    EXPECT_EQ(points->FindConnectionPoint(rx4::IID_DRx4_3d5, &point), com::CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
    ASSERT_EQ(points->FindConnectionPoint(rx4::IID_DRx4_3d5Events, &point), com::S_OK);
    com::IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), com::S_OK);
    EXPECT_EQ(iid, rx4::IID_DRx4_3d5Events);
    std::vector<com::IConnectionPoint*> all;
    ASSERT_EQ(points->EnumConnectionPoints(&all), com::S_OK);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], point);
    // The list holds its own reference to the point, separate from the one FindConnectionPoint
    // gave.
    all[0]->Release();

    Sink sink(true), deaf(false), late(true);
    // none starts at 7 so that a refused Advise is seen to set the cookie to 0, a value no
    // accepted sink receives.
    com::DWORD first = 0, second = 0, none = 7;
    EXPECT_EQ(point->Advise(&sink, &first), com::S_OK);
    EXPECT_EQ(point->Advise(&late, &second), com::S_OK);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(sink.refs, 2u) << "the sink is held";
    EXPECT_EQ(point->Advise(&deaf, &none), com::CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(none, 0u);
    // A refused sink must not be kept: its count is back at the test's own hold.
    EXPECT_EQ(deaf.refs, 1u);
    EXPECT_EQ(point->Unadvise(first), com::S_OK);
    EXPECT_EQ(sink.refs, 1u);
    // A cookie works once; using it again is reported and must not release the sink a second time.
    EXPECT_EQ(point->Unadvise(first), com::CONNECT_E_NOCONNECTION);
    EXPECT_EQ(Ctrl().GetEventSinkCount(), 1u);
    // The test returns each interface it holds before the final release, so that the control
    // really ends and drops the sink still advised.
    point->Release();
    points->Release();
    control->Release();
    control = nullptr;
    EXPECT_EQ(late.refs, 1u) << "a sink still advised is released with the control";
}

TEST_F(ContainerTest, ClassInfoAndMiscStatusAgreeWithTheRegistration) {
    // Class information is read from the registered type library, so registration has to come
    // first.
    ASSERT_EQ(rx4::RegisterServer(), com::S_OK);
    auto* info = Query<com::IProvideClassInfo2>(com::IID_IProvideClassInfo2);
    com::ITypeInfo* coclass = nullptr;
    ASSERT_EQ(info->GetClassInfo(&coclass), com::S_OK);
    com::GUID guid{};
    coclass->GetGuid(&guid);
    EXPECT_EQ(guid, rx4::CLSID_Rx4_3d5);
    std::string name, doc;
    coclass->GetDocumentation(-1, &name, &doc);
    EXPECT_EQ(name, "Rx4_3d5");
    coclass->Release();
    EXPECT_EQ(info->GetGUID(com::GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), com::S_OK);
    EXPECT_EQ(guid, rx4::IID_DRx4_3d5Events);
    // The default event interface is the one kind of identifier it answers for; another kind is
    // refused as a bad argument.
    EXPECT_EQ(info->GetGUID(2, &guid), com::E_INVALIDARG);
    info->Release();
    // Compares the control's live answer with the registered text. A container may read either,
    // before or after it creates the control.
    EXPECT_EQ(std::to_string(Ctrl().GetMiscStatus()), Value(std::string(kClassKey) + "\\MiscStatus\\1"));

    auto* ole = Query<com::IOleControl>(com::IID_IOleControl);
    EXPECT_EQ(ole->FreezeEvents(com::TRUE), com::S_OK);
    EXPECT_TRUE(Ctrl().AreEventsFrozen());
    EXPECT_EQ(ole->FreezeEvents(com::FALSE), com::S_OK);
    EXPECT_FALSE(Ctrl().AreEventsFrozen());
    ole->Release();
}

}  // namespace
