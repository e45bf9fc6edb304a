// Test fixture of the service tools: a fresh machine with the printer either
// on USB (its device and the peer in this process) or on TCP (the peer's
// command server on an ephemeral loopback port, the printer's address and
// port 9100 routed there), and checks that every socket and start-up ended.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "cmdpeer/command_peer.h"
#include "cmdpeer/net_server.h"
#include "common/service_channel.h"
#include "machine/machine.h"
#include "machine/testing.h"
#include "net/network.h"
#include "setupapi/devices.h"
#include "shared/winini_names.h"
#include "win32/windows.h"

namespace service_test {

class ServiceToolTest : public vmk::testing::MachineTest {
protected:
    void TearDown() override {
        // Every path closes its sockets and balances its start-ups.
        EXPECT_EQ(vmk::net::StartupCount(), 0);
        EXPECT_EQ(vmk::net::OpenSocketCount(), 0);
        EXPECT_EQ(vmk::net::SocketsResetByCleanup(), 0);
        usb_.reset();
        tcp_.reset();
        MachineTest::TearDown();
    }

    // The printer on USB. Its pipes complete a read at once or never, so a
    // timed wait need not linger.
    void UseUsb() {
        vmk::machine::SetVirtualWaitGraceMs(0);
        ASSERT_TRUE(vmk::setupapi::AddDevice(
            vmk::setupapi::MakePrinterDevice("vmk731l", vmk::setupapi::BuildVendorId())));
        usb_ = std::make_unique<vmk::cmdpeer::InProcessPrinter>("vmk731l");
        std::string error;
        ASSERT_TRUE(usb_->Start(&error)) << error;
        peer_ = &usb_->Peer();
    }

    // The printer on TCP at address (nullptr: PrintPortInUse missing, so the
    // factory address), routed to the peer's port. The peer has this much
    // real time to answer before a wait moves the clock on.
    void UseTcp(const char* printPortInUse) {
        vmk::machine::SetVirtualWaitGraceMs(300);
        tcp_ = std::make_unique<vmk::cmdpeer::NetCommandServer>(netPeer_);
        std::string error;
        ASSERT_TRUE(tcp_->Start(0x7f000001, 0, &error)) << error;
        const std::string target = printPortInUse && *printPortInUse ? printPortInUse : FactoryPrinterAddress;
        ASSERT_TRUE(vmk::net::AddRoute(target + ":" + std::to_string(SERVICE_TCP_PORT),
                                       "127.0.0.1:" + std::to_string(tcp_->Port())));
        if (printPortInUse) {
            ASSERT_TRUE(WriteProfileStringA("DRVSTM_VMK731LN", STM_KEY_PRINTPORTINUSE, printPortInUse));
        }
        peer_ = &netPeer_;
    }

    vmk::cmdpeer::CommandPeer& Peer() { return *peer_; }
    std::string WinIni(const char* key) {
        char buf[64];
        GetProfileStringA("DRVSTM_VMK731LN", key, "<none>", buf, sizeof(buf));
        return buf;
    }
    // The TCP connections the peer saw, once count of them ended (bounded real wait).
    std::vector<std::string> Connections(size_t count) {
        for (int i = 0; i < 1000 && netPeer_.NetConnections().size() < count; i++) usleep(2000);
        return netPeer_.NetConnections();
    }
    uint64_t Now() const { return vmk::machine::NowMs(); }

    std::unique_ptr<vmk::cmdpeer::InProcessPrinter> usb_;
    vmk::cmdpeer::CommandPeer netPeer_;
    std::unique_ptr<vmk::cmdpeer::NetCommandServer> tcp_;
    vmk::cmdpeer::CommandPeer* peer_ = nullptr;
};

} // namespace service_test
