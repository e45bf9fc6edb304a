// End-to-end: both built UI plug-ins installed into a fresh machine and loaded
// from its driver folder the way the universal driver's UI half loads them.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "unidrv/render_plugin.h"
#include "unidrv/ui_host.h"

namespace {

using vmk::unidrv::UiPlugin;

constexpr size_t kOemDevSize = 2408;

struct Variant {
    const char* name;
    const char* plugin;
    const char* printer;
};
const Variant kVariants[] = {
    {"Usb", vmk::unidrv::kUsbUiPlugin, "VMK731L Printer"},
    {"Net", vmk::unidrv::kNetUiPlugin, "VMK731LN Printer"},
};

void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

template <typename T> T At(const std::vector<BYTE>& record, size_t offset) {
    T v;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

class UiHostTest : public vmk::testing::MachineTest, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error)) << error;
        // Three user forms on this build's printer, none on the other.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(vmk::spool::AddForm(GetParam().printer, "Mine " + std::to_string(i),
                                            100000 + i * 1000, 150000, FORM_USER, &error))
                << error;
    }
};

TEST_P(UiHostTest, LoadsAndAnswersAsTheUniversalDriverExpects) {
    std::string error;
    auto plugin = UiPlugin::Load(GetParam().plugin, &error);
    ASSERT_TRUE(plugin) << error;
    EXPECT_EQ(2u, plugin->Services().References()); // the host's and the plug-in's
    EXPECT_EQ(S_FALSE, plugin->CanUnloadNow());

    DWORD value = 0, needed = 0;
    ASSERT_EQ(S_OK, plugin->GetInfo(OEMGI_GETSIGNATURE, &value, sizeof value, &needed));
    EXPECT_EQ(0x4D534654u, value);
    ASSERT_EQ(S_OK, plugin->GetInfo(OEMGI_GETVERSION, &value, sizeof value, &needed));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(E_FAIL, plugin->GetInfo(OEMGI_GETINTERFACEVERSION, &value, sizeof value, &needed));

    vmk::unidrv::DevModeBuffers size;
    ASSERT_EQ(S_OK, plugin->DevMode(OEMDM_SIZE, size));
    EXPECT_EQ(kOemDevSize, size.bufSize);

    // A new record for the printer.
    DEVMODEW pub{};
    pub.dmSize = sizeof pub;
    pub.dmPaperSize = DMPAPER_A4;
    pub.dmCollate = DMCOLLATE_TRUE;
    std::vector<BYTE> record(kOemDevSize, 0xA5);
    vmk::unidrv::DevModeBuffers defaults;
    defaults.publicOut = &pub;
    defaults.oemOut = record.data();
    defaults.bufSize = kOemDevSize;
    ASSERT_EQ(S_OK, plugin->DevMode(OEMDM_DEFAULT, defaults));
    EXPECT_EQ(kOemDevSize, At<DWORD>(record, 0));
    EXPECT_EQ(0x4D534654u, At<DWORD>(record, 4));
    EXPECT_EQ(0, pub.dmCollate);
    EXPECT_EQ(2100, pub.dmPaperWidth);        // the paper fix
    EXPECT_EQ(0, At<BYTE>(record, 1532 + 1)); // the UI build shows the watermark
    std::vector<BYTE> convert(kOemDevSize, 0);
    vmk::unidrv::DevModeBuffers conv;
    conv.oemIn = record.data();
    conv.oemOut = convert.data();
    std::memcpy(convert.data() + 4, record.data() + 4, 4); // same signature: a copy
    ASSERT_EQ(S_OK, plugin->DevMode(OEMDM_CONVERT, conv));
    EXPECT_EQ(At<SHORT>(record, 156), At<SHORT>(convert, 156));

    // DefaultOEMDevmode lists the forms of the block's printer; with none
    // given the UI build's default branch opens its own.
    HANDLE printer = nullptr;
    std::u16string other = GetParam().plugin == std::string(vmk::unidrv::kUsbUiPlugin) ? u"VMK731LN Printer"
                                                                                       : u"VMK731L Printer";
    ASSERT_TRUE(OpenPrinterW(other.data(), &printer, nullptr));
    std::vector<BYTE> onOther(kOemDevSize, 0);
    vmk::unidrv::DevModeBuffers withHandle;
    withHandle.printer = printer;
    withHandle.oemOut = onOther.data();
    ASSERT_EQ(S_OK, plugin->DevMode(OEMDM_DEFAULT, withHandle));
    EXPECT_EQ(0, At<SHORT>(onOther, 156)); // the other printer has no user forms
    ClosePrinter(printer);

    BYTE profile[32] = {};
    ULONG cb = sizeof profile;
    FLONG flags = 0;
    ASSERT_EQ(S_OK, plugin->QueryColorProfile(nullptr, &pub, record.data(), 0, profile, &cb, &flags));
    EXPECT_EQ(u"OEMPROFILE.icm", std::u16string(reinterpret_cast<const char16_t*>(profile)));
    EXPECT_EQ(2u, flags);

    // Published once: a second offer is not asked again.
    EXPECT_EQ(S_OK, plugin->PublishDriverInterface(&plugin->Services()));
    EXPECT_EQ(2u, plugin->Services().References());

    EXPECT_EQ(0u, plugin->Release());
    EXPECT_EQ(1u, plugin->Services().References()); // let go with the object
    EXPECT_EQ(S_OK, plugin->CanUnloadNow());
}

TEST_P(UiHostTest, UserFormCountOfANewRecord) {
    std::string error;
    auto plugin = UiPlugin::Load(GetParam().plugin, &error);
    ASSERT_TRUE(plugin) << error;
    // The record of a convert with a foreign input is a default one, whose
    // user forms the UI build lists on its own printer.
    std::vector<BYTE> foreign(kOemDevSize, 0);
    std::vector<BYTE> out(kOemDevSize, 0);
    std::memcpy(out.data() + 4, "TFSM", 4);
    vmk::unidrv::DevModeBuffers conv;
    conv.oemIn = foreign.data();
    conv.oemOut = out.data();
    ASSERT_EQ(S_OK, plugin->DevMode(OEMDM_CONVERT, conv));
    EXPECT_EQ(3, At<SHORT>(out, 156));
    EXPECT_EQ(1000, At<SHORT>(out, 234 + 4)); // slot 0's width
    // Slot 5 is the user-defined size, named from the 32-bit driver folder's
    // file, of which this 64-bit machine has none.
    EXPECT_EQ(u"User Defined Size",
              std::u16string(reinterpret_cast<const char16_t*>(out.data() + 234 + 5 * 70 + 8)));
}

TEST_P(UiHostTest, LoadFailuresNameTheStep) {
    std::string error;
    // The rendering plug-in is no UI plug-in: its class object is refused.
    const char* render = GetParam().plugin == std::string(vmk::unidrv::kUsbUiPlugin)
                             ? vmk::unidrv::kUsbRenderPlugin
                             : vmk::unidrv::kNetRenderPlugin;
    EXPECT_FALSE(UiPlugin::Load(render, &error));
    EXPECT_NE(std::string::npos, error.find("DllGetClassObject failed with 0x80040111")) << error;
    EXPECT_FALSE(UiPlugin::Load("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\NONE.so", &error));
    EXPECT_NE(std::string::npos, error.find("NONE.so")) << error;
}

INSTANTIATE_TEST_SUITE_P(Builds, UiHostTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
