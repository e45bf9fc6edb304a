// End-to-end: both built rendering plug-ins installed into a fresh machine and
// loaded from its driver folder the way the universal driver loads them.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ddi/prcomoem.h"
#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "unidrv/render_plugin.h"

namespace {

using vmk::unidrv::RenderPlugin;

// The size of the plug-in's private devmode. OEMDM_SIZE must report it, and every record buffer
// below is made this long.
constexpr DWORD kOemDevSize = 2408;
constexpr DWORD kSignature = 0x4D534654; // 'MSFT'

// One built variant: its rendering plug-in path and its printer. The printer name is wide for
// OpenPrinterW and narrow for the spooler's AddForm.
struct Variant {
    const char* name;
    const char* plugin;
    const char16_t* printer;
    const char* printerA;
};
const Variant kVariants[] = {
    {"Usb", vmk::unidrv::kUsbRenderPlugin, u"VMK731L Printer", "VMK731L Printer"},
    {"Net", vmk::unidrv::kNetRenderPlugin, u"VMK731LN Printer", "VMK731LN Printer"},
};

// gtest uses this to show the parameter by its short name in messages.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

// memcpy avoids reading a possibly misaligned struct straight out of the byte vector. The vector
// must hold at least sizeof h bytes.
OEM_DMEXTRAHEADER Header(const std::vector<BYTE>& record) {
    OEM_DMEXTRAHEADER h;
    std::memcpy(&h, record.data(), sizeof h);
    return h;
}

int16_t Int16At(const std::vector<BYTE>& record, size_t offset) {
    int16_t v;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

class RenderPluginTest : public vmk::testing::MachineTest, public ::testing::WithParamInterface<Variant> {
protected:
    // Each test gets a freshly initialized machine and an open handle to this variant's printer.
    // The DevMode calls pass that handle on as hPrinter.
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        vmk::host::InitReport report;
        ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error, &report)) << error;
        std::u16string name = GetParam().printer;
        ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    }
    // printer_ stays null when SetUp stopped before opening it, so ClosePrinter is skipped.
    void TearDown() override {
        if (printer_) ClosePrinter(printer_);
        MachineTest::TearDown();
    }

    // dmDriverExtra announces the private part's size. dmCollate starts true so the test can see
    // the plug-in clear it.
    DEVMODEW PublicDevmode() {
        DEVMODEW dm{};
        dm.dmSize = sizeof(DEVMODEW);
        dm.dmDriverExtra = kOemDevSize;
        dm.dmPaperSize = DMPAPER_A4;
        dm.dmPaperWidth = 2100;
        dm.dmPaperLength = 2970;
        dm.dmCollate = DMCOLLATE_TRUE;
        return dm;
    }

    HANDLE printer_ = nullptr;
};

TEST_P(RenderPluginTest, LoadsAndAnswersAsTheUniversalDriverExpects) {
    // The forms are added before loading, so the default record can count them.
    ASSERT_TRUE(vmk::spool::AddForm(GetParam().printerA, "Card", 90000, 50000));
    ASSERT_TRUE(vmk::spool::AddForm(GetParam().printerA, "Slip", 80000, 200000));

    std::string error;
    auto plugin = RenderPlugin::Load(GetParam().plugin, &error);
    ASSERT_TRUE(plugin) << error;
    EXPECT_EQ(plugin->Services().References(), 2u); // ours and the plug-in's
    EXPECT_EQ(plugin->CanUnloadNow(), S_FALSE);

    // GetInfo: signature and version.
    DWORD value = 0, needed = 0;
    // The signature must come back with needed set to 4. Asking for the version into a 3-byte
    // buffer is refused with E_FAIL.
    ASSERT_EQ(plugin->GetInfo(OEMGI_GETSIGNATURE, &value, sizeof value, &needed), S_OK);
    EXPECT_EQ(value, kSignature);
    EXPECT_EQ(needed, 4u);
    ASSERT_EQ(plugin->GetInfo(OEMGI_GETVERSION, &value, sizeof value, &needed), S_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(plugin->GetInfo(OEMGI_GETVERSION, &value, 3, &needed), E_FAIL);

    struct Method {
        const char* name;
        HRESULT answer;
    } methods[] = {{"DevMode", S_OK},
                   {"EnableDriver", S_OK},
                   {"DisableDriver", S_OK},
                   {"FilterGraphics", S_OK},
                   {"TTYGetInfo", S_OK},
                   {"filtergraphics", S_FALSE},
                   {"QueryInterface", S_FALSE},
                   {"PublishDriverInterface", S_FALSE},
                   {"", S_FALSE}};
    // Names are matched exactly: the lowercase spelling and the empty name get S_FALSE, as do the
    // IUnknown and publishing methods.
    for (const auto& m : methods) EXPECT_EQ(plugin->GetImplementedMethod(m.name), m.answer) << m.name;

    // DevMode size, then default: a valid header, the printer's user forms, no collation.
    vmk::unidrv::DevModeBuffers size;
    // OEMDM_SIZE needs no buffers. The size comes back in bufSize through the buffers overload of
    // DevMode.
    ASSERT_EQ(plugin->DevMode(OEMDM_SIZE, size), S_OK);
    EXPECT_EQ(size.bufSize, kOemDevSize);

    std::vector<BYTE> defaults(kOemDevSize, 0); // so that every text in it is terminated
    DEVMODEW pubIn = PublicDevmode(), pubOut = PublicDevmode();
    // With oemIn null, the default is built from nothing and written only to the output record.
    vmk::unidrv::DevModeBuffers def{printer_, &pubIn, &pubOut, nullptr, defaults.data(), kOemDevSize};
    ASSERT_EQ(plugin->DevMode(OEMDM_DEFAULT, def), S_OK);
    EXPECT_EQ(Header(defaults).dwSize, kOemDevSize);
    EXPECT_EQ(Header(defaults).dwSignature, kSignature);
    EXPECT_EQ(Header(defaults).dwVersion, 1u);
    EXPECT_EQ(Int16At(defaults, 156), 2); // UserFormCount: the two forms added above, through the spooler
    EXPECT_EQ(pubOut.dmCollate, 0);
    EXPECT_EQ(pubIn.dmCollate, 0);

    // Convert: a record of this plug-in comes through whole; a foreign one gives defaults.
    std::vector<BYTE> converted(kOemDevSize, 0x11);
    // The signature at byte 4 makes the output look like this plug-in's record. CONVERT with the
    // defaults as input must then replace every byte with those defaults.
    std::memcpy(converted.data() + 4, &kSignature, 4);
    vmk::unidrv::DevModeBuffers conv{printer_,        &pubIn,           &pubOut,
                                     defaults.data(), converted.data(), kOemDevSize};
    ASSERT_EQ(plugin->DevMode(OEMDM_CONVERT, conv), S_OK);
    EXPECT_EQ(converted, defaults);

    // The input has no signature, so MERGE must treat it as foreign. The output keeps a valid
    // header and default field values.
    std::vector<BYTE> foreign(kOemDevSize, 0x22), merged(kOemDevSize, 0x33);
    std::memcpy(merged.data() + 4, &kSignature, 4);
    vmk::unidrv::DevModeBuffers merge{printer_, &pubIn, &pubOut, foreign.data(), merged.data(), kOemDevSize};
    ASSERT_EQ(plugin->DevMode(OEMDM_MERGE, merge), S_OK);
    EXPECT_EQ(Header(merged).dwSize, kOemDevSize);
    EXPECT_EQ(Header(merged).dwSignature, kSignature);
    EXPECT_EQ(Header(merged).dwVersion, 1u);
    EXPECT_EQ(Int16At(merged, 42), 600); // PrintQuality default, not the foreign bytes

    // A mode value not handled by the plug-in is answered with E_FAIL.
    EXPECT_EQ(plugin->DevMode(7, def), E_FAIL);

    // EnableDriver: the 29 hooks in the documented order.
    DRVENABLEDATA ded{};
    // version defaults to DDI_DRIVER_VERSION_NT5.
    ASSERT_EQ(plugin->EnableDriver(&ded), S_OK);
    EXPECT_EQ(ded.iDriverVersion, 0x10000u);
    ASSERT_EQ(ded.c, 29u);
    // The expected iFunc of each slot, in order. Every slot must also carry a non-null function.
    const ULONG order[29] = {12, 13, 19, 18, 20, 23, 14, 15, 16, 17, 31, 33, 32, 24, 35,
                             34, 58, 57, 26, 27, 28, 53, 47, 37, 69, 70, 74, 71, 68};
    for (ULONG i = 0; i < 29; ++i) {
        EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << "position " << i;
        EXPECT_NE(ded.pdrvfn[i].pfn, nullptr) << "position " << i;
    }

    // FilterGraphics goes through the driver services to the spool buffer.
    DEVOBJ devobj{};
    devobj.dwSize = sizeof devobj;
    BYTE bytes[] = {'A', 'B', 'C', 0, 0xFF};
    // No sink is set, so the plug-in's spool write lands in spooled_, which must hold the five
    // bytes unchanged.
    ASSERT_EQ(plugin->Object()->FilterGraphics(&devobj, bytes, sizeof bytes), S_OK);
    EXPECT_EQ(plugin->Services().Spooled(), std::vector<BYTE>(bytes, bytes + sizeof bytes));
    // With a limit of 2, the services report a short write and FilterGraphics answers S_FALSE.
    plugin->Services().SetWriteLimit(2);
    EXPECT_EQ(plugin->Object()->FilterGraphics(&devobj, bytes, sizeof bytes), S_FALSE);

    // DisableDriver lets go of the services; the final Release lets the library go.
    ASSERT_EQ(plugin->DisableDriver(), S_OK);
    // After DisableDriver only the test's own reference to the services remains. The library still
    // cannot unload while the plug-in object lives.
    EXPECT_EQ(plugin->Services().References(), 1u);
    EXPECT_EQ(plugin->CanUnloadNow(), S_FALSE);
    // Release also clears the object pointer, so the LoadedPlugin destructor later releases only
    // the services.
    EXPECT_EQ(plugin->Release(), 0u);
    EXPECT_EQ(plugin->CanUnloadNow(), S_OK);
}

// The variant's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(BothBuilds, RenderPluginTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

using LoaderTest = vmk::testing::MachineTest;

// There are three failure cases: a missing file, a file that is not a library, and a drive the
// machine does not have. Each error message must name the file or the reason.
TEST_F(LoaderTest, LoadFailuresSayWhatWentWrong) {
    std::string error;
    ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error)) << error;
    std::ofstream(MachinePath("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\BROKEN.so")) << "not a library";
    struct Case {
        const char* path;
        const char* says;
    } cases[] = {
        {"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\MISSING.so", "MISSING.so"},
        {"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\BROKEN.so", "BROKEN.so"},
        {"Q:\\elsewhere.so", "not a path of this machine"},
    };
    for (const auto& c : cases) {
        // The error is cleared so each case's message is checked on its own.
        error.clear();
        EXPECT_FALSE(RenderPlugin::Load(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

} // namespace
