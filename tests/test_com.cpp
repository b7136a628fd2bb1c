// COM essentials: GUID text, HRESULT words and the module's class-factory contract.
#include <gtest/gtest.h>

#include "com/guid.h"
#include "com/unknown.h"
#include "control/rx4_3d5_ctrl.h"

TEST(Guid, ParsesAndFormats) {
    // The constexpr makes the compiler parse this text, so a malformed GUID here would not build.
    constexpr com::GUID g = com::MakeGuid("06984BBA-E7E6-11D6-911C-0050DA7B772B");
    EXPECT_EQ(g.Data1, 0x06984BBAu);
    EXPECT_EQ(g.Data2, 0xE7E6);
    EXPECT_EQ(g.Data4[7], 0x2B);
    EXPECT_EQ(com::GuidToString(g), "{06984BBA-E7E6-11D6-911C-0050DA7B772B}");
    EXPECT_EQ(com::ParseGuid("{06984bba-e7e6-11d6-911c-0050da7b772b}"), g);
    // In turn: nothing, a brace that is not closed, one digit too few, an X in place of a hyphen,
    // and a G among the hex digits.
    for (const char* bad :
         {"", "{06984BBA-E7E6-11D6-911C-0050DA7B772B", "06984BBA-E7E6-11D6-911C-0050DA7B772",
          "06984BBAXE7E6-11D6-911C-0050DA7B772B", "06984BBG-E7E6-11D6-911C-0050DA7B772B"}) {
        EXPECT_FALSE(com::ParseGuid(bad)) << bad;
    }
}

TEST(Guid, StringFromGuid2WritesThirtyNineUnits) {
    char16_t buffer[64];
    // The filler makes a write past the end visible. The text takes 38 characters with its braces
    // and one more for the zero, so unit 39 must still hold the filler.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    ASSERT_EQ(com::StringFromGUID2(rx4::CLSID_Rx4_3d5, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{06984BBA-E7E6-11D6-911C-0050DA7B772B}");
    EXPECT_EQ(buffer[39], u'#');
    EXPECT_EQ(com::StringFromGUID2(rx4::CLSID_Rx4_3d5, buffer, 38), 0);
    EXPECT_EQ(com::StringFromGUID2(rx4::CLSID_Rx4_3d5, nullptr, 39), 0);
}

TEST(HResult, SaysWhatACodeMeans) {
    EXPECT_EQ(com::HResultText(com::S_OK), "0x00000000 (S_OK: success)");
    EXPECT_EQ(com::HResultText(com::SELFREG_E_CLASS),
              "0x80040201 (SELFREG_E_CLASS: failed to register or unregister the classes)");
    // A code without an entry of its own is shown as the bare number.
    EXPECT_EQ(com::HResultText(com::MakeHr(0x80001234)), "0x80001234");
}

TEST(ClassFactory, ContractOfTheModulesFactory) {
    auto& module = rx4::ModuleState();
    // A pointer that is not null at the start shows that a refused call clears its output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        ui::COleObjectFactory::DllGetClassObject(module, com::IID_IUnknown, com::IID_IClassFactory, &object),
        com::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(
        ui::COleObjectFactory::DllGetClassObject(module, rx4::CLSID_Rx4_3d5, com::IID_IClassFactory, &object),
        com::S_OK);
    auto* factory = static_cast<com::IClassFactory*>(object);

    object = reinterpret_cast<void*>(1);
    // The control does not offer IClassFactory, so the object made for this request has to go away
    // again, or the module would stay loaded.
    EXPECT_EQ(factory->CreateInstance(nullptr, com::IID_IClassFactory, &object), com::E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ui::COleObjectFactory::DllCanUnloadNow(module), com::S_OK)
        << "a refused creation leaves no object";

    // Any outer object that is not null is refused; the factory serves as one because it is at
    // hand.
    com::IUnknown* outer = factory;
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer, com::IID_IUnknown, &object), com::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(factory->CreateInstance(nullptr, com::IID_IOleObject, &object), com::S_OK);
    auto* control = static_cast<com::IOleObject*>(object);
    EXPECT_EQ(ui::COleObjectFactory::DllCanUnloadNow(module), com::S_FALSE);

    void* unknown = nullptr;
    ASSERT_EQ(control->QueryInterface(com::IID_IUnknown, &unknown), com::S_OK);
    // CreateInstance gave the first reference and QueryInterface the second, so AddRef reports 3.
    // The releases count down to 0, where the object ends and the module may unload.
    EXPECT_EQ(control->AddRef(), 3u);
    EXPECT_EQ(control->Release(), 2u);
    EXPECT_EQ(static_cast<com::IUnknown*>(unknown)->Release(), 1u);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(control->QueryInterface(com::IID_IClassFactory, &none), com::E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(control->Release(), 0u);
    EXPECT_EQ(ui::COleObjectFactory::DllCanUnloadNow(module), com::S_OK);

    // A lock holds the module without any living object, and each lock needs its own unlock.
    factory->LockServer(com::TRUE);
    EXPECT_EQ(ui::COleObjectFactory::DllCanUnloadNow(module), com::S_FALSE);
    factory->LockServer(com::FALSE);
    EXPECT_EQ(ui::COleObjectFactory::DllCanUnloadNow(module), com::S_OK);
}
