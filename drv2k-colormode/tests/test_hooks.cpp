// Tests of the DDI hook table and the device record: table order and
// indexes, Unidrv's entry points found by index, the pass-through hooks with
// their arguments and results, missing entries, and OEMEnablePDEV /
// OEMDisablePDEV with the sizes noted in the private devmode.
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "enable.h"
#include "fake_unidrv.h"
#include "intrface.h"
#include "jobstate.h"
#include "machine/testing.h"
#include "oempdev.h"

namespace {

using drv2k_test::FakeDevice;

// ---- A fake Unidrv whose every entry point records its call ----------------

struct Call {
    int pos;
    std::vector<uintptr_t> args;
};
std::vector<Call> g_calls;

template <typename T> uintptr_t Word(T v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(v);
    else
        return static_cast<uintptr_t>(v);
}

// What Unidrv's entry point at pos answers: distinct per position and never
// a plain TRUE, so that a hook which answers on its own is caught.
template <typename R> R ResultOf(int pos) {
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(uintptr_t{0x7000} + static_cast<uintptr_t>(pos));
    else
        return static_cast<R>(0x100 + pos);
}

template <int Pos, typename Fn> struct FakeEntry;
template <int Pos, typename R, typename... A> struct FakeEntry<Pos, R (*)(A...)> {
    static R Call(A... a) {
        g_calls.push_back({Pos, {Word(a)...}});
        return ResultOf<R>(Pos);
    }
};

template <typename T> T Sentinel(size_t k) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(uintptr_t{0x5000} + k * 0x10);
    else
        return static_cast<T>(0x40 + k);
}

// Calls a hook with the device as its first argument and a distinct sentinel
// for every other; returns the result as a word and the arguments passed.
template <typename R, typename First, typename... Rest, size_t... I>
std::pair<uintptr_t, std::vector<uintptr_t>> InvokeWith(R (*hook)(First, Rest...), First first,
                                                        std::index_sequence<I...>) {
    std::vector<uintptr_t> args{Word(first), Word(Sentinel<Rest>(I + 1))...};
    R r = hook(first, Sentinel<Rest>(I + 1)...);
    return {Word(r), args};
}

struct HookRow {
    int pos;
    ULONG iFunc;
    PFN pfnHook;   // the hook the table must hold
    PFN pfnUnidrv; // the fake Unidrv entry point
    // Calls the hook on the device; result and arguments.
    std::function<std::pair<uintptr_t, std::vector<uintptr_t>>(FakeDevice&)> invoke;
    uintptr_t expected; // Unidrv's answer, which the hook must hand back
    uintptr_t failure;  // the hook's answer without a Unidrv entry point
};

template <typename Fn> struct ReturnOf;
template <typename R, typename... A> struct ReturnOf<R (*)(A...)> { using type = R; };

template <int Pos, typename Fn> HookRow Row(ULONG iFunc, Fn hook) {
    HookRow row;
    row.pos = Pos;
    row.iFunc = iFunc;
    row.pfnHook = DdiFnCast<PFN>(hook);
    row.pfnUnidrv = DdiFnCast<PFN>(&FakeEntry<Pos, Fn>::Call);
    row.invoke = [hook](FakeDevice& dev) {
        return [&]<typename R, typename First, typename... Rest>(R (*h)(First, Rest...)) {
            First first;
            if constexpr (std::is_same_v<First, DHPDEV>)
                first = reinterpret_cast<DHPDEV>(&dev.devobj);
            else
                first = &dev.surf;
            return InvokeWith(h, first, std::index_sequence_for<Rest...>{});
        }(hook);
    };
    row.expected = Word(ResultOf<typename ReturnOf<Fn>::type>(Pos));
    row.failure = 0;
    return row;
}

// The hooks that only pass through, with their table positions and indexes.
std::vector<HookRow> PassThroughRows() {
    return {
        Row<UD_DrvDitherColor>(13, &OEMDitherColor),
        Row<UD_DrvCopyBits>(19, &OEMCopyBits),
        Row<UD_DrvBitBlt>(18, &OEMBitBlt),
        Row<UD_DrvStretchBlt>(20, &OEMStretchBlt),
        Row<UD_DrvStrokePath>(14, &OEMStokePath),
        Row<UD_DrvFillPath>(15, &OEMFillPath),
        Row<UD_DrvStrokeAndFillPath>(16, &OEMStrokeAndFillPath),
        Row<UD_DrvPaint>(17, &OEMPaint),
        Row<UD_DrvLineTo>(31, &OEMLineTo),
        Row<UD_DrvEscape>(24, &OEMEscape),
        Row<UD_DrvQueryFont>(26, &OEMQueryFont),
        Row<UD_DrvQueryFontTree>(27, &OEMQueryFontTree),
        Row<UD_DrvQueryFontData>(28, &OEMQueryFontData),
        Row<UD_DrvQueryAdvanceWidths>(53, &OEMQueryAdvanceWidths),
        Row<UD_DrvFontManagement>(47, &OEMFontManagement),
        Row<UD_DrvGetGlyphMode>(37, &OEMGetGlyphMode),
        Row<UD_DrvStretchBltROP>(69, &OEMStretchBltROP),
        Row<UD_DrvPlgBlt>(70, &OEMPlgBlt),
        Row<UD_DrvTransparentBlt>(74, &OEMTransparentBlt),
        Row<UD_DrvAlphaBlend>(71, &OEMAlphaBlend),
        Row<UD_DrvGradientFill>(68, &OEMGradientFill),
    };
}

// The trace name of a hook: StrokePath's hook keeps its historic spelling.
const char* const kHookNames[MAX_DDI_HOOKS] = {
    "OEMRealizeBrush",
    "OEMDitherColor",
    "OEMCopyBits",
    "OEMBitBlt",
    "OEMStretchBlt",
    "OEMTextOut",
    "OEMStokePath",
    "OEMFillPath",
    "OEMStrokeAndFillPath",
    "OEMPaint",
    "OEMLineTo",
    "OEMStartPage",
    "OEMSendPage",
    "OEMEscape",
    "OEMStartDoc",
    "OEMEndDoc",
    "OEMNextBand",
    "OEMStartBanding",
    "OEMQueryFont",
    "OEMQueryFontTree",
    "OEMQueryFontData",
    "OEMQueryAdvanceWidths",
    "OEMFontManagement",
    "OEMGetGlyphMode",
    "OEMStretchBltROP",
    "OEMPlgBlt",
    "OEMTransparentBlt",
    "OEMAlphaBlend",
    "OEMGradientFill",
};

class HookTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ResetJobState();
        g_calls.clear();
    }
    void TearDown() override {
        ResetJobState();
        MachineTest::TearDown();
    }
    // Enables the device with the given Unidrv functions as Unidrv's enable data.
    static void Enable(FakeDevice& dev, std::vector<DRVFN> fns, GDIINFO* pGdiInfo = nullptr) {
        DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT5, static_cast<ULONG>(fns.size()), fns.data()};
        dev.devobj.pdevOEM = OEMEnablePDEV(&dev.devobj, nullptr, 0, nullptr, sizeof(GDIINFO), pGdiInfo,
                                           sizeof(DEVINFO), nullptr, &ded);
        ASSERT_NE(dev.devobj.pdevOEM, nullptr);
    }
};

TEST_F(HookTest, TableOrderAndIndexes) {
    const ULONG expected[MAX_DDI_HOOKS] = {12, 13, 19, 18, 20, 23, 14, 15, 16, 17, 31, 33, 32, 24, 35,
                                           34, 58, 57, 26, 27, 28, 53, 47, 37, 69, 70, 74, 71, 68};
    const PFN hooks[MAX_DDI_HOOKS] = {
        DdiFnCast<PFN>(&OEMRealizeBrush),
        DdiFnCast<PFN>(&OEMDitherColor),
        DdiFnCast<PFN>(&OEMCopyBits),
        DdiFnCast<PFN>(&OEMBitBlt),
        DdiFnCast<PFN>(&OEMStretchBlt),
        DdiFnCast<PFN>(&OEMTextOut),
        DdiFnCast<PFN>(&OEMStokePath),
        DdiFnCast<PFN>(&OEMFillPath),
        DdiFnCast<PFN>(&OEMStrokeAndFillPath),
        DdiFnCast<PFN>(&OEMPaint),
        DdiFnCast<PFN>(&OEMLineTo),
        DdiFnCast<PFN>(&OEMStartPage),
        DdiFnCast<PFN>(&OEMSendPage),
        DdiFnCast<PFN>(&OEMEscape),
        DdiFnCast<PFN>(&OEMStartDoc),
        DdiFnCast<PFN>(&OEMEndDoc),
        DdiFnCast<PFN>(&OEMNextBand),
        DdiFnCast<PFN>(&OEMStartBanding),
        DdiFnCast<PFN>(&OEMQueryFont),
        DdiFnCast<PFN>(&OEMQueryFontTree),
        DdiFnCast<PFN>(&OEMQueryFontData),
        DdiFnCast<PFN>(&OEMQueryAdvanceWidths),
        DdiFnCast<PFN>(&OEMFontManagement),
        DdiFnCast<PFN>(&OEMGetGlyphMode),
        DdiFnCast<PFN>(&OEMStretchBltROP),
        DdiFnCast<PFN>(&OEMPlgBlt),
        DdiFnCast<PFN>(&OEMTransparentBlt),
        DdiFnCast<PFN>(&OEMAlphaBlend),
        DdiFnCast<PFN>(&OEMGradientFill),
    };

    // Through the plug-in method, as Unidrv asks for it.
    void* pv = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &pv), S_OK);
    auto* pcf = static_cast<IClassFactory*>(pv);
    ASSERT_EQ(pcf->CreateInstance(nullptr, IID_IPrintOemUni, &pv), S_OK);
    pcf->Release();
    auto* pUni = static_cast<IPrintOemUni*>(pv);
    vmk::testing::DebugCapture capture;
    DRVENABLEDATA ded{};
    EXPECT_EQ(pUni->EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(ded), &ded), S_OK);
    EXPECT_EQ(capture.Text(), "OEMUNI:  OEMEnableDriver() entry.\r\n");
    EXPECT_EQ(pUni->EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(ded), nullptr), E_FAIL);
    pUni->Release();

    EXPECT_EQ(ded.iDriverVersion, 0x10000u);
    ASSERT_EQ(ded.c, 29u);
    ASSERT_NE(ded.pdrvfn, nullptr);
    for (int i = 0; i < MAX_DDI_HOOKS; ++i) {
        EXPECT_EQ(ded.pdrvfn[i].iFunc, expected[i]) << "position " << i;
        EXPECT_EQ(ded.pdrvfn[i].pfn, hooks[i]) << "position " << i;
    }
}

TEST_F(HookTest, PassThroughCallsUnidrvWithTheSameArguments) {
    std::vector<HookRow> rows = PassThroughRows();
    // Unidrv lists its functions in its own order: hand them over reversed,
    // with an index the plug-in does not hook in between.
    std::vector<DRVFN> fns;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) fns.push_back({it->iFunc, it->pfnUnidrv});
    fns.push_back({INDEX_DrvEnableSurface, DdiFnCast<PFN>(&FakeEntry<99, PFN_DrvStartPage>::Call)});
    FakeDevice dev;
    Enable(dev, fns);

    for (const HookRow& row : rows) {
        SCOPED_TRACE(kHookNames[row.pos]);
        g_calls.clear();
        vmk::testing::DebugCapture capture;
        auto [result, args] = row.invoke(dev);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].pos, row.pos);
        EXPECT_EQ(g_calls[0].args, args);
        EXPECT_EQ(result, row.expected);
        EXPECT_EQ(capture.Text(), std::string("OEMUNI:  ") + kHookNames[row.pos] + "() entry.\r\n");
    }
    OEMDisablePDEV(&dev.devobj);
}

TEST_F(HookTest, MissingUnidrvEntryAnswersFailureWithoutACall) {
    std::vector<HookRow> rows = PassThroughRows();
    // Unidrv offers BitBlt only.
    FakeDevice dev;
    Enable(dev, {{INDEX_DrvBitBlt, DdiFnCast<PFN>(&FakeEntry<UD_DrvBitBlt, PFN_DrvBitBlt>::Call)}});
    for (const HookRow& row : rows) {
        SCOPED_TRACE(kHookNames[row.pos]);
        g_calls.clear();
        auto [result, args] = row.invoke(dev);
        if (row.pos == UD_DrvBitBlt) {
            EXPECT_EQ(g_calls.size(), 1u);
        } else {
            EXPECT_TRUE(g_calls.empty());
            EXPECT_EQ(result, row.failure);
        }
    }
    OEMDisablePDEV(&dev.devobj);

    // A surface without a device record, and no surface at all.
    g_calls.clear();
    EXPECT_EQ(OEMBitBlt(&dev.surf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, 0),
              FALSE);
    EXPECT_EQ(OEMPaint(nullptr, nullptr, nullptr, nullptr, 0), FALSE);
    EXPECT_EQ(OEMGetGlyphMode(nullptr, nullptr), 0u);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(HookTest, RealizeBrushAnswersTrueWithoutCallingUnidrv) {
    FakeDevice dev;
    Enable(dev, {{INDEX_DrvRealizeBrush,
                  DdiFnCast<PFN>(&FakeEntry<UD_DrvRealizeBrush, PFN_DrvRealizeBrush>::Call)}});
    vmk::testing::DebugCapture capture;
    BRUSHOBJ bo{};
    EXPECT_EQ(OEMRealizeBrush(&bo, &dev.surf, nullptr, nullptr, nullptr, 0), TRUE);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(capture.Text(), "OEMUNI:  OEMRealizeBrush() entry.\r\n");
    OEMDisablePDEV(&dev.devobj);
}

TEST_F(HookTest, EnablePDEVNotesSizesAndResolutions) {
    FakeDevice dev;
    dev.dm.dmPaperWidth = 2159;
    dev.dm.dmPaperLength = 2794;
    dev.oemdm.UserWidth = 2100;
    dev.oemdm.UserLength = 2970;
    GDIINFO gdi{};
    gdi.ulHorzRes = 4960;
    gdi.ulVertRes = 7014;
    gdi.ulLogPixelsX = gdi.ulLogPixelsY = 600;

    void* pv = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &pv), S_OK);
    auto* pcf = static_cast<IClassFactory*>(pv);
    ASSERT_EQ(pcf->CreateInstance(nullptr, IID_IPrintOemUni, &pv), S_OK);
    pcf->Release();
    auto* pUni = static_cast<IPrintOemUni*>(pv);

    DRVFN fn{INDEX_DrvBitBlt, DdiFnCast<PFN>(&FakeEntry<UD_DrvBitBlt, PFN_DrvBitBlt>::Call)};
    DRVENABLEDATA ded{DDI_DRIVER_VERSION_NT5, 1, &fn};
    vmk::testing::DebugCapture capture;
    PDEVOEM pDevOem = nullptr;
    EXPECT_EQ(pUni->EnablePDEV(&dev.devobj, nullptr, 0, nullptr, sizeof(gdi), &gdi, sizeof(DEVINFO), nullptr,
                               &ded, &pDevOem),
              S_OK);
    ASSERT_NE(pDevOem, nullptr);
    EXPECT_EQ(dev.oemdm.UserWidth, 2159);
    EXPECT_EQ(dev.oemdm.UserLength, 2794);
    EXPECT_EQ(dev.oemdm.ulHorzRes, 4960u);
    EXPECT_EQ(dev.oemdm.ulVertRes, 7014u);
    EXPECT_NE(capture.Text().find("OEMUNI:  <<< pPublicDM >>> \r\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("OEMUNI:  -->ulHorzRes=4960, ulVertRes=7014 (pOemDM)\r\n"),
              std::string::npos);

    auto* poempdev = static_cast<POEMPDEV>(pDevOem);
    EXPECT_EQ(poempdev->TextSnapshot, nullptr);
    EXPECT_EQ(poempdev->TextDrawn, 0);
    EXPECT_EQ(poempdev->BandingActive, 0);
    for (int i = 0; i < MAX_DDI_HOOKS; ++i)
        EXPECT_EQ(poempdev->pfnUnidrv[i] != nullptr, i == UD_DrvBitBlt) << "position " << i;

    // A snapshot still held at the end is freed with the record (the leak
    // checker of the sanitizer build watches this).
    poempdev->TextSnapshot = AllocTextSnapshot();
    dev.devobj.pdevOEM = pDevOem;
    EXPECT_EQ(pUni->ResetPDEV(&dev.devobj, &dev.devobj), S_OK);
    EXPECT_EQ(pUni->DisablePDEV(&dev.devobj), S_OK);
    EXPECT_EQ(dev.devobj.pdevOEM, nullptr);

    // Without a place for the record nothing is made.
    EXPECT_EQ(pUni->EnablePDEV(&dev.devobj, nullptr, 0, nullptr, sizeof(gdi), &gdi, sizeof(DEVINFO), nullptr,
                               &ded, nullptr),
              E_POINTER);
    pUni->Release();
}

TEST_F(HookTest, EnablePDEVWithoutGdiInfoOrDevmodes) {
    FakeDevice dev;
    dev.oemdm.ulHorzRes = 111;
    dev.oemdm.ulVertRes = 222;
    dev.oemdm.UserWidth = 1234;
    dev.devobj.pPublicDM = nullptr; // no public DEVMODE: sizes stay
    vmk::testing::DebugCapture capture;
    Enable(dev, {});
    EXPECT_EQ(dev.oemdm.ulHorzRes, 0u);
    EXPECT_EQ(dev.oemdm.ulVertRes, 0u);
    EXPECT_EQ(dev.oemdm.UserWidth, 1234);
    EXPECT_NE(capture.Text().find("OEMUNI:  pGdiInfo is NULL\r\n"), std::string::npos);
    OEMDisablePDEV(&dev.devobj);

    // Neither devmode: the record is still made.
    FakeDevice bare;
    bare.devobj.pPublicDM = nullptr;
    bare.devobj.pOEMDM = nullptr;
    Enable(bare, {});
    OEMDisablePDEV(&bare.devobj);
}

// A new device counts its own job from 0, after a finished job or beside a
// device whose job is still printing; ResetPDEV hands a job on to the new
// device with its count.
TEST_F(HookTest, EveryDeviceCountsItsOwnJobAndResetCarriesIt) {
    for (const BYTE endDocSeen : {1, 0}) {
        SCOPED_TRACE(int(endDocSeen));
        FakeDevice first;
        Enable(first, {});
        JOBSTATE& job = static_cast<POEMPDEV>(first.devobj.pdevOEM)->Job;
        job.sPageNum = 5;
        job.JobTotalPages = 7;
        job.NewJob = 0;
        job.dwJobId = 12;
        EndDocSeen = endDocSeen;
        FakeDevice second;
        Enable(second, {});
        const JOBSTATE& fresh = static_cast<POEMPDEV>(second.devobj.pdevOEM)->Job;
        EXPECT_EQ(fresh.sPageNum, 0);
        EXPECT_EQ(fresh.JobTotalPages, 0u);
        EXPECT_EQ(fresh.NewJob, 1);
        EXPECT_EQ(fresh.dwJobId, 0u);
        EXPECT_EQ(EndDocSeen, 0);
        EXPECT_EQ(job.sPageNum, 5); // the other device's job is untouched

        EXPECT_TRUE(OEMResetPDEV(&first.devobj, &second.devobj));
        EXPECT_EQ(fresh.sPageNum, 5);
        EXPECT_EQ(fresh.JobTotalPages, 7u);
        EXPECT_EQ(fresh.NewJob, 0);
        EXPECT_EQ(fresh.dwJobId, 12u);
        OEMDisablePDEV(&second.devobj);
        OEMDisablePDEV(&first.devobj);
    }
}

TEST_F(HookTest, DisablePDEVWithoutRecordOnlyTraces) {
    FakeDevice dev;
    vmk::testing::DebugCapture capture;
    OEMDisablePDEV(&dev.devobj);
    OEMDisablePDEV(nullptr);
    EXPECT_NE(capture.Text().find("NULL != pdevobj->pdevOEM"), std::string::npos);
    EXPECT_NE(capture.Text().find("enable"), std::string::npos);
}

} // namespace
