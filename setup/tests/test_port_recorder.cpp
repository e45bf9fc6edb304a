// The port recorder: which network printer's port lands in win.ini
// [DRVSTM_VMK731LN] PrintPortInUse, in what form, and when nothing is written.
#include "port_recorder.h"
#include "setup_fixture.h"

namespace {

using setup_test::SetupTest;

class PortRecorderTest : public SetupTest {
protected:
    static std::string Recorded() { return WinIni("DRVSTM_VMK731LN", "PrintPortInUse"); }
    static void Earlier(const char* value) {
        WriteProfileStringA("DRVSTM_VMK731LN", "PrintPortInUse", value);
    }
};

TEST_F(PortRecorderTest, TheFirstNetworkPrinterWithJobsNamesTheAddress) {
    struct Case {
        const char* port;
        const char* recorded; // "(kept)": the earlier value stays
    } cases[] = {
        {"IP_192.168.0.20", "192.168.0.20"}, // the standard TCP/IP monitor's port
        {"192.168.0.20", "192.168.0.20"},    // a local port named by the address
        {"10.0.0.255", "10.0.0.255"},
        {"ip_192.168.0.20", "ip_192.168.0.20"}, // the prefix is case-sensitive: recorded whole
        {"IP_192.168.0.256", "(kept)"},
        {"ip_USB001", "(kept)"},
        {"USB001", "(kept)"},
        {"IP_", "(kept)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        vmk::spool::RemovePrinter("VMK731LN Printer");
        AddPrinter("VMK731LN Printer", "VMK731LN Printer", c.port);
        AddJob("VMK731LN Printer");
        Earlier("1.2.3.4");
        RecordPortInUse();
        EXPECT_EQ(Recorded(), std::string(c.recorded) == "(kept)" ? "1.2.3.4" : c.recorded);
    }
}

TEST_F(PortRecorderTest, OnlyAPrinterOfTheNetworkDriverWithAQueuedJobCounts) {
    Earlier("1.2.3.4");
    RecordPortInUse(); // no printers at all
    EXPECT_EQ(Recorded(), "1.2.3.4");

    AddPrinter("VMK731L Printer", "VMK731L Printer", "192.168.0.9"); // the USB driver
    AddJob("VMK731L Printer");
    AddPrinter("Lower", "vmk731ln printer", "192.168.0.8"); // the name is compared exactly
    AddJob("Lower");
    AddPrinter("Idle", "VMK731LN Printer", "IP_192.168.0.7"); // its queue is empty
    RecordPortInUse();
    EXPECT_EQ(Recorded(), "1.2.3.4");

    AddPrinter("Busy", "VMK731LN Printer", "IP_192.168.0.6");
    AddJob("Busy");
    AddPrinter("Busy too", "VMK731LN Printer", "IP_192.168.0.5");
    AddJob("Busy too");
    RecordPortInUse();
    EXPECT_EQ(Recorded(), "192.168.0.6"); // the first in enumeration order
}

TEST_F(PortRecorderTest, ANetworkPrinterTheUserNamedInChineseIsRecordedToo) {
    AddPrinter("网络打印机", "VMK731LN Printer", "IP_192.168.0.6");
    AddJob("网络打印机");
    Earlier("1.2.3.4");
    RecordPortInUse();
    EXPECT_EQ(Recorded(), "192.168.0.6");
}

TEST_F(PortRecorderTest, FailuresArePassedOver) {
    AddPrinter("First", "VMK731LN Printer", "IP_192.168.0.6");
    AddJob("First");
    AddPrinter("Second", "VMK731LN Printer", "IP_192.168.0.5");
    AddJob("Second");
    Earlier("1.2.3.4");
    // Each ANSI call asks the wide one twice: the third wide call is the list.
    vmk::spool::FailCall(vmk::spool::Call::EnumPrinters, ERROR_ACCESS_DENIED, 2);
    RecordPortInUse();
    EXPECT_EQ(Recorded(), "1.2.3.4");
    // The first cannot be opened: the next one is taken.
    vmk::spool::FailCall(vmk::spool::Call::OpenPrinter, ERROR_ACCESS_DENIED);
    RecordPortInUse();
    EXPECT_EQ(Recorded(), "192.168.0.5");
    vmk::spool::FailCall(vmk::spool::Call::GetPrinter, ERROR_ACCESS_DENIED);
    Earlier("1.2.3.4");
    RecordPortInUse();
    EXPECT_EQ(Recorded(), "192.168.0.5"); // its job count could not be read: the next one
}

TEST_F(PortRecorderTest, DottedAddresses) {
    struct Case {
        const char* text;
        BOOL address;
    } cases[] = {
        {"0.0.0.0", TRUE},
        {"255.255.255.255", TRUE},
        {"192.168.000.020", TRUE},
        {"1.2.3", FALSE},
        {"1.2.3.4.5", FALSE},
        {"1.2.3.4 ", FALSE},
        {"1..3.4", FALSE},
        {"1.2.3.1000", FALSE},
        {"256.1.1.1", FALSE},
        {"-1.2.3.4", FALSE},
        {"", FALSE},
        {"a.b.c.d", FALSE},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDottedIpv4(c.text), c.address) << c.text;
    EXPECT_FALSE(IsDottedIpv4(nullptr));
}

TEST_F(PortRecorderTest, AddressPortsAreAnAddressWithOrWithoutTheIpPrefixInEitherCase) {
    struct Case {
        const char* port;
        BOOL address;
    } cases[] = {
        {"192.168.0.20", TRUE},
        {"IP_192.168.0.20", TRUE},
        {"IP_1.2.3.4", TRUE},
        {"ip_192.168.0.20", TRUE},
        {"Ip_192.168.0.20", TRUE},
        {"iP_192.168.0.20", TRUE},
        {"IP_", FALSE},
        {"IP192.168.0.20", FALSE},
        {"IP-192.168.0.20", FALSE},
        {"IP_IP_192.168.0.20", FALSE},
        {"IP_LPT1:", FALSE},
        {"LPT1:", FALSE},
        {"USB001", FALSE},
        {"", FALSE},
        {"_192.168.0.20", FALSE},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAddressPort(c.port), c.address) << c.port;
    EXPECT_FALSE(IsAddressPort(nullptr));
}

} // namespace
