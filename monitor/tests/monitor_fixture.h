// Test fixture of the monitor's core: a fresh machine with the printer's USB
// device and the printer peer in this process, the channel and command-language
// objects, and a status refresh whose window actions are recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/testing.h"
#include "win32/windows.h"

#include "qcl_y5.h"
#include "quil_usb.h"
#include "status_refresh.h"

#if !defined(VMK_NETWORK_BUILD)
#include "cmdpeer/command_peer.h"
#include "setupapi/devices.h"
#endif

namespace monitor_test {

// The dialog's side of the refresh: every window action as a line, and the
// state of the controls it touched.
class RecordingRefresh : public CStatusRefresh {
public:
    using CStatusRefresh::CStatusRefresh;
    void ShowStatusWindow() override {
        log.push_back("show");
        visible = true;
    }
    void HideStatusWindow() override {
        log.push_back("hide");
        visible = false;
    }
    void MoveToCorner() override { log.push_back("corner"); }
    void BringStatusToTop() override { log.push_back("top"); }
    void SetStatusTopmost(BOOL bTopmost) override {
        log.push_back(bTopmost ? "topmost" : "notopmost");
        topmost = bTopmost != 0;
    }
    void ShowStatusItem(int nId, BOOL bShow) override { shown[nId] = bShow != 0; }
    void SetStatusItemText(int nId, const char* pszText) override {
        texts[nId] = pszText;
        if (nId == IDC_JOB_COLLATED) redraws++; // written once per redraw
    }
    void EndAlertMode() override { log.push_back("endalert"); }
    void OpenOrderWebSite() override { log.push_back("order"); }

    int Count(const std::string& action) const {
        int n = 0;
        for (const auto& a : log) n += a == action;
        return n;
    }
    // Buttons 1424..1427 as "1" shown, "0" hidden, "-" untouched.
    std::string Buttons() const {
        std::string s;
        for (int id = 1424; id <= 1427; id++) {
            auto it = shown.find(id);
            s += it == shown.end() ? '-' : (it->second ? '1' : '0');
        }
        return s;
    }

    std::vector<std::string> log;
    std::map<int, bool> shown;
    std::map<int, std::string> texts;
    bool visible = false;
    bool topmost = false;
    int redraws = 0;
};

class MonitorTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The pipes complete a read at once or never: nothing signals a
        // waiting read in the background, so a timed wait need not linger.
        vmk::machine::SetVirtualWaitGraceMs(0);
        std::filesystem::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
        std::filesystem::create_directories(MachinePath("C:\\Windows\\System32\\spool\\drivers\\x64\\3"));
#if !defined(VMK_NETWORK_BUILD)
        ASSERT_TRUE(vmk::setupapi::AddDevice(
            vmk::setupapi::MakePrinterDevice("vmk731l", vmk::setupapi::BuildVendorId())));
        printer_ = std::make_unique<vmk::cmdpeer::InProcessPrinter>("vmk731l");
        std::string error;
        ASSERT_TRUE(printer_->Start(&error)) << error;
#endif
        channel_ = std::make_unique<CQuilUsb>();
        qcl_ = std::make_unique<CQCL_Y5>(channel_.get());
    }
    void TearDown() override {
        refresh_.reset();
        qcl_.reset();
        channel_.reset();
#if !defined(VMK_NETWORK_BUILD)
        printer_.reset();
#endif
        MachineTest::TearDown();
    }

#if !defined(VMK_NETWORK_BUILD)
    vmk::cmdpeer::CommandPeer& Peer() {
        return printer_->Peer();
    }
    void Connect() {
        ASSERT_TRUE(channel_->OpenDevice(1));
    }
#endif

    RecordingRefresh& Refresh(BYTE alert = 0, WORD port = 1) {
        refresh_ = std::make_unique<RecordingRefresh>(channel_.get(), qcl_.get(), alert, port);
        return *refresh_;
    }

    void SetData(const char* section, const char* key, const char* value) {
        WritePrivateProfileStringA(section, key, value, qcl_->DataFilePath());
    }
    std::string Data(const char* section, const char* key, const char* def = "<none>") {
        char buf[512];
        GetPrivateProfileStringA(section, key, def, buf, sizeof(buf), qcl_->DataFilePath());
        return buf;
    }
    void SetText(const char* key, const char* value) {
        WritePrivateProfileStringA("FW_MSG", key, value, qcl_->ResourceFilePath());
    }
    std::string Text(const char* key) {
        char buf[512];
        GetPrivateProfileStringA("FW_MSG", key, "<none>", buf, sizeof(buf), qcl_->ResourceFilePath());
        return buf;
    }
    // The channel's entries as the evaluation will see them.
    void SetEntries(const std::vector<int>& codes) {
        channel_->m_cEntries = static_cast<signed char>(codes.size());
        for (size_t i = 0; i < codes.size(); i++) channel_->m_Entries[i].sCode = static_cast<SHORT>(codes[i]);
    }
    std::vector<int> Entries() const {
        std::vector<int> out;
        for (int i = 0; i < channel_->m_cEntries; i++) out.push_back(channel_->m_Entries[i].sCode);
        return out;
    }
    uint64_t Now() const {
        return vmk::machine::NowMs();
    }

#if !defined(VMK_NETWORK_BUILD)
    std::unique_ptr<vmk::cmdpeer::InProcessPrinter> printer_;
#endif
    std::unique_ptr<CQuilUsb> channel_;
    std::unique_ptr<CQCL_Y5> qcl_;
    std::unique_ptr<RecordingRefresh> refresh_;
};

} // namespace monitor_test
