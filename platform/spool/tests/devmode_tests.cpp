// Devmodes kept by the spooler: the user's printing preferences (level 9), the
// printer's own devmode (level 8, administrators only), what GetPrinter and
// DocumentProperties hand out and merge, and bad devmodes refused.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "spool/spool_admin.h"
#include "spool/spool_store.h"
#include "spool/spool_win32.h"
#include "spool/winspool.h"

namespace {

// Bytes of driver-specific data that follow the public DEVMODEW fields in each test devmode.
constexpr WORD kExtra = 16;

// A devmode with a driver part of kExtra bytes, all set to fill.
std::vector<BYTE> Devmode(SHORT copies, SHORT paper, BYTE fill, WORD extra = kExtra) {
    // The whole buffer is filled first and the header copied over its front, so only the trailing
    // driver part keeps fill; with extra 16 the last 16 bytes all equal fill.
    std::vector<BYTE> bytes(sizeof(DEVMODEW) + extra, fill);
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmDriverExtra = extra;
    dm.dmDriverVersion = 0x0100;
    // Only copies, paper size and orientation are named, which the merge test depends on.
    dm.dmFields = DM_COPIES | DM_PAPERSIZE | DM_ORIENTATION;
    dm.dmCopies = copies;
    dm.dmPaperSize = paper;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    std::memcpy(bytes.data(), &dm, sizeof dm);
    return bytes;
}

// The pointer aliases the vector's storage, so the vector must outlive it and not be resized while
// it is used.
DEVMODEW* Dm(std::vector<BYTE>& b) {
    return reinterpret_cast<DEVMODEW*>(b.data());
}

class SpoolDevmodeTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(vmk::spool::AddPrinter({"Test Printer", "Test Driver", "USB001"}));
    }
    // Handles default to plain use access; setting the printer's own devmode needs
    // PRINTER_ALL_ACCESS.
    HANDLE Open(DWORD access = PRINTER_ACCESS_USE) {
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW d{nullptr, nullptr, access};
        std::u16string name = u"Test Printer";
        EXPECT_TRUE(OpenPrinterW(name.data(), &h, &d));
        return h;
    }
    BOOL Set(HANDLE h, DWORD level, std::vector<BYTE>* dm) {
        // PRINTER_INFO_9W stands in for level 8 too, as both structures hold only a devmode
        // pointer; a null dm sends a null devmode, which removes the stored one.
        PRINTER_INFO_9W info{dm ? Dm(*dm) : nullptr};
        return SetPrinterW(h, level, reinterpret_cast<LPBYTE>(&info), 0);
    }
    // GetPrinter's devmode at a level (8, 9 or 2), as bytes; empty when null.
    std::vector<BYTE> Get(HANDLE h, DWORD level) {
        DWORD needed = 0;
        // The first call has no buffer, so it must fail and report the size needed.
        EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
        std::vector<BYTE> buf(needed);
        EXPECT_TRUE(GetPrinterW(h, level, buf.data(), needed, &needed));
        // Level 2 keeps pDevMode among many other fields; at levels 8 and 9 it is the only member.
        LPDEVMODEW dm = level == 2 ? reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode
                                   : reinterpret_cast<PRINTER_INFO_9W*>(buf.data())->pDevMode;
        if (!dm) return {};
        const BYTE* p = reinterpret_cast<const BYTE*>(dm);
        // The devmode and its driver part must lie wholly inside the returned buffer and start
        // 8-byte aligned.
        EXPECT_GE(p, buf.data());
        EXPECT_LE(p + dm->dmSize + dm->dmDriverExtra, buf.data() + buf.size());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        return std::vector<BYTE>(p, p + dm->dmSize + dm->dmDriverExtra);
    }
    // DocumentProperties as an application calls it: the size, then the devmode.
    std::vector<BYTE> Document(HANDLE h, std::vector<BYTE>* in = nullptr) {
        // Mode 0 asks only for the size of the full devmode, public part plus driver part.
        const LONG size = DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, 0);
        EXPECT_GE(size, static_cast<LONG>(sizeof(DEVMODEW)));
        // A negative (failed) size is clamped to zero rather than cast to a huge size_t.
        std::vector<BYTE> out(static_cast<size_t>(std::max<LONG>(size, 0)));
        // Success returns 1; the input devmode is read only when DM_IN_BUFFER is set.
        EXPECT_EQ(1, DocumentPropertiesW(nullptr, h, nullptr, Dm(out), in ? Dm(*in) : nullptr,
                                         DM_OUT_BUFFER | (in ? DM_IN_BUFFER : 0)));
        return out;
    }
};

TEST_F(SpoolDevmodeTest, APrinterWithNothingStoredAnswersItsDefaults) {
    HANDLE h = Open();
    EXPECT_TRUE(Get(h, 8).empty());
    EXPECT_TRUE(Get(h, 9).empty());
    EXPECT_TRUE(Get(h, 2).empty());
    std::vector<BYTE> dm = Document(h);
    // The defaults carry no driver part, so the size is exactly sizeof(DEVMODEW).
    ASSERT_EQ(dm.size(), sizeof(DEVMODEW));
    EXPECT_EQ(std::u16string(Dm(dm)->dmDeviceName), u"Test Printer");
    EXPECT_EQ(Dm(dm)->dmDriverExtra, 0);
    EXPECT_EQ(Dm(dm)->dmPaperSize, DMPAPER_A4);
    // Paper width and length are in tenths of a millimetre: A4 is 210 by 297 mm.
    EXPECT_EQ(Dm(dm)->dmPaperWidth, 2100);
    EXPECT_EQ(Dm(dm)->dmPaperLength, 2970);
    EXPECT_EQ(Dm(dm)->dmCopies, 1);
    EXPECT_EQ(Dm(dm)->dmPrintQuality, 600);
    EXPECT_EQ(Dm(dm)->dmYResolution, 600);
    EXPECT_EQ(Dm(dm)->dmColor, DMCOLOR_COLOR);
    EXPECT_TRUE(Dm(dm)->dmFields & DM_PAPERSIZE);
    // By name, without a handle, the same.
    std::u16string name = u"Test Printer";
    // Without a handle or output buffer the printer is found by name and only the size comes back.
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, name.data(), nullptr, nullptr, 0),
              static_cast<LONG>(sizeof(DEVMODEW)));
    ClosePrinter(h);
}

TEST_F(SpoolDevmodeTest, PreferencesComeBeforeThePrintersOwnAndStayInTheMachine) {
    HANDLE user = Open();
    HANDLE admin = Open(PRINTER_ALL_ACCESS);
    auto own = Devmode(2, DMPAPER_B5, 0x11);
    auto mine = Devmode(7, DMPAPER_A5, 0x22);

    // Only an administrator's handle sets the printer's own devmode.
    SetLastError(0);
    // Error was cleared just before, so ERROR_ACCESS_DENIED below can come only from this call.
    EXPECT_FALSE(Set(user, 8, &own));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(Set(admin, 8, &own));
    EXPECT_EQ(Get(user, 8), own);
    // With no preferences stored, level 2 and DocumentProperties both fall back to the printer's
    // own devmode.
    EXPECT_EQ(Get(user, 2), own);
    EXPECT_EQ(Document(user), own);

    ASSERT_TRUE(Set(user, 9, &mine));
    EXPECT_EQ(Get(user, 9), mine);
    EXPECT_EQ(Get(user, 8), own);
    // Preferences win for DocumentProperties while level 8 still reports the printer's own.
    EXPECT_EQ(Document(user), mine);
    // Another process reads the same state file.
    vmk::spool::store::State s =
        vmk::spool::store::Parse(vmk::spool::store::Serialize(vmk::spool::store::Load()));
    ASSERT_EQ(s.printers.size(), 1u);
    EXPECT_EQ(s.printers[0].devmode, own);
    ASSERT_EQ(s.printers[0].userDevmodes.size(), 1u);
    EXPECT_EQ(s.printers[0].userDevmodes[0].second, mine);

    // Removing the preferences brings the printer's own back.
    ASSERT_TRUE(Set(user, 9, nullptr));
    EXPECT_TRUE(Get(user, 9).empty());
    EXPECT_EQ(Document(user), own);
    ClosePrinter(user);
    ClosePrinter(admin);
}

TEST_F(SpoolDevmodeTest, AnInputDevmodeMergesTheFieldsItNames) {
    HANDLE h = Open();
    auto mine = Devmode(7, DMPAPER_A5, 0x22);
    ASSERT_TRUE(Set(h, 9, &mine));

    // Copies named, paper not: only the copies change; the same driver's part is taken.
    auto in = Devmode(3, DMPAPER_LETTER, 0x33);
    // The input says copies 3 and Letter paper, but naming only DM_COPIES means the output gets
    // copies 3 and keeps A5 from the preferences.
    Dm(in)->dmFields = DM_COPIES;
    auto out = Document(h, &in);
    EXPECT_EQ(Dm(out)->dmCopies, 3);
    EXPECT_EQ(Dm(out)->dmPaperSize, DMPAPER_A5);
    // The driver part has the same 16-byte size, so it is taken from the input and ends in 0x33.
    EXPECT_EQ(out.back(), 0x33);

    // A driver part of another size is left out; the output keeps its size.
    auto other = Devmode(4, DMPAPER_LETTER, 0x44, 8);
    // Driver part of 8 bytes against the stored 16: paper becomes Letter, copies stay 7, and the
    // stored driver part ending in 0x22 is kept.
    Dm(other)->dmFields = DM_PAPERSIZE;
    out = Document(h, &other);
    ASSERT_EQ(out.size(), mine.size());
    EXPECT_EQ(Dm(out)->dmPaperSize, DMPAPER_LETTER);
    EXPECT_EQ(Dm(out)->dmCopies, 7);
    EXPECT_EQ(out.back(), 0x22);
    ClosePrinter(h);
}

TEST_F(SpoolDevmodeTest, BadRequestsFailAndStoreNothing) {
    HANDLE h = Open(PRINTER_ALL_ACCESS);
    struct Case {
        const char* what;
        std::vector<BYTE> dm;
    };
    // Paper size 9 is DMPAPER_A4.
    auto shortSize = Devmode(1, 9, 0);
    // 156 differs from sizeof(DEVMODEW), so the header size is refused.
    Dm(shortSize)->dmSize = 156;
    auto huge = Devmode(1, 9, 0);
    // The header claims 0x9000 driver bytes while the buffer holds only 16.
    Dm(huge)->dmDriverExtra = 0x9000;
    for (auto& c :
         std::vector<Case>{{"another DEVMODE size", shortSize}, {"a driver part too large", huge}}) {
        SetLastError(0);
        EXPECT_FALSE(Set(h, 9, &c.dm)) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
        // DocumentProperties refuses the same input with -1.
        EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, nullptr, Dm(c.dm), DM_IN_BUFFER), -1) << c.what;
    }
    // Neither refused devmode was stored as preferences.
    EXPECT_TRUE(Get(h, 9).empty());

    auto dm = Devmode(1, 9, 0);
    PRINTER_INFO_9W info{Dm(dm)};
    // SetPrinter takes only levels 8 and 9 here, so level 2 fails even with a valid devmode.
    EXPECT_FALSE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&info), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    EXPECT_FALSE(SetPrinterW(h, 9, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetPrinterW(nullptr, 9, reinterpret_cast<LPBYTE>(&info), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));

    std::vector<BYTE> out(sizeof(DEVMODEW));
    // DM_IN_PROMPT would need a dialog, which is answered with ERROR_NOT_SUPPORTED.
    EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, Dm(out), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // DM_OUT_BUFFER with no output buffer fails with -1.
    EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, DM_OUT_BUFFER), -1);
    std::u16string nobody = u"Nobody";
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, nobody.data(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    ClosePrinter(h);
}

TEST_F(SpoolDevmodeTest, PortAndNameAtLevelFive) {
    HANDLE h = Open();
    DWORD needed = 0;
    // Only the needed size matters from this first call, so its result is not checked.
    GetPrinterW(h, 5, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(h, 5, buf.data(), needed, &needed));
    const auto* info = reinterpret_cast<PRINTER_INFO_5W*>(buf.data());
    EXPECT_EQ(std::u16string(info->pPrinterName), u"Test Printer");
    EXPECT_EQ(std::u16string(info->pPortName), u"USB001");
    EXPECT_EQ(info->Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));
    ClosePrinter(h);
}

TEST(SpoolStateFile, ADamagedDevmodeRecordIsSkipped) {
    namespace store = vmk::spool::store;
    const store::State s =
        store::Parse("printer\tname=P\n"
                     "devmode\tprinter=P\tuser=\tdata=0a0b\n"
                     "devmode\tprinter=P\tuser=ann\tdata=0g\n"   // not hex
                     "devmode\tprinter=P\tuser=bob\tdata=abc\n"  // odd length
                     "devmode\tprinter=Q\tuser=ann\tdata=00\n"   // unknown printer
                     "devmode\tprinter=P\tuser=Ann\tdata=01\n"); // the last of one user wins
    ASSERT_EQ(s.printers.size(), 1u);
    EXPECT_EQ(s.printers[0].devmode, (std::vector<uint8_t>{0x0a, 0x0b}));
    ASSERT_EQ(s.printers[0].userDevmodes.size(), 1u);
    // Ann's record is the only valid user entry left, since ann's and bob's data are not valid hex
    // and the Q record names no printer.
    EXPECT_EQ(s.printers[0].userDevmodes[0].second, (std::vector<uint8_t>{0x01}));
}

} // namespace
