// Fingerprint commands from GetPrinterData to the printer's command channel
// (USB pipes, or TCP 9100 after the network build's key prefix), and their
// result codes back.
#include "spooler/fingerprint_monitor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "net/network.h"
#include "setupapi/devices.h"
#include "setupapi/usb_transport.h"
#include "shared/smd_names.h"
#include "shared/variant.h"
#include "spooler/language_monitor.h"
#include "spooler/port.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace vmk::spooler {

namespace {

// Requests on TCP, and the names in the replies, carry the network build's key prefix.
constexpr const BuildName& kNetPrefix = BuildOf(BuildId::Network).keyPrefix;
// Between two empty reads of the reply pipe (machine clock).
constexpr uint32_t kReadIntervalMs = 50;
// A reply longer than this is not one of the reader's; the rest is dropped.
constexpr size_t kMaxReply = 4096;
// The name of a [FINGER] parameter as read from the data file.
constexpr DWORD kMaxParameter = 64;
constexpr size_t kMaxNameChars = 20;
constexpr uint32_t kFingerFail = 6001;
constexpr uint32_t kNameList = 6007;

bool ValidName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxNameChars) return false;
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F || std::u16string_view(u",;-=?#").find(c) != std::u16string_view::npos)
            return false;
    return true;
}

struct Reply {
    uint32_t code = 0;
    std::string value;
};

// The first whole record "code,name,value;" of the command's name (with or
// without the prefix); records of other names are someone else's and skipped.
std::optional<Reply> FindReply(const std::string& bytes, std::string_view name) {
    size_t start = 0;
    for (size_t end; (end = bytes.find(';', start)) != std::string::npos; start = end + 1) {
        const std::string record = bytes.substr(start, end - start);
        const size_t c1 = record.find(',');
        const size_t c2 = c1 == std::string::npos ? std::string::npos : record.find(',', c1 + 1);
        if (c2 == std::string::npos) continue;
        std::string_view got = std::string_view(record).substr(c1 + 1, c2 - c1 - 1);
        if (got.rfind(kNetPrefix.A(), 0) == 0) got.remove_prefix(kNetPrefix.Length());
        // The printer's reply names may be cut to 15 characters.
        if (got != name && !(got.size() == 15 && name.substr(0, 15) == got)) continue;
        const std::string digits = record.substr(0, c1);
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        return Reply{static_cast<uint32_t>(std::stoul(digits)), record.substr(c2 + 1)};
    }
    return std::nullopt;
}

// Waits (bounded) while the status monitor's exchange holds the USB channel.
void WaitForPortInUse(const std::string& dataFile) {
    const uint64_t start = machine::NowMs();
    while (GetPrivateProfileIntA(smd::kDrvMsg, smd::kPortInUse, 0, dataFile.c_str()) != 0 &&
           machine::NowMs() - start < kPortInUseWaitMs)
        machine::SleepMs(kReadIntervalMs);
}

std::optional<Reply> ExchangeUsb(const spool::Printer& printer, const std::string& request,
                                 std::string_view name, const std::string& dataFile) {
    WaitForPortInUse(dataFile);
    const auto socket = setupapi::SocketPath(UsbDeviceForPort(printer.port));
    auto command = setupapi::UsbChannelClient::Connect(socket, setupapi::kChannelCommand);
    auto reply = command ? setupapi::UsbChannelClient::Connect(socket, setupapi::kChannelReply) : nullptr;
    if (!reply) return std::nullopt;
    std::string_view rest = request;
    for (int tries = 0; !rest.empty(); ++tries) {
        const auto n = command->Write(rest);
        if (!n || tries > 16) return std::nullopt;
        rest.remove_prefix(*n);
    }
    std::string bytes;
    const uint64_t start = machine::NowMs();
    for (;;) {
        const auto got = reply->Read(512);
        if (!got) return std::nullopt;
        if (bytes.size() < kMaxReply) bytes += *got;
        if (auto r = FindReply(bytes, name)) return r;
        if (got->empty()) {
            if (machine::NowMs() - start >= kFingerAnswerMs) return std::nullopt;
            machine::SleepMs(kReadIntervalMs);
        }
    }
}

std::optional<Reply> ExchangeTcp(const spool::Printer& printer, const std::string& request,
                                 std::string_view name) {
    const auto target = net::ParseEndpoint(printer.port, false);
    const auto route = target ? net::Route({target->address, kRawTcpPort}) : std::nullopt;
    if (!route) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(route->port);
    sa.sin_addr.s_addr = htonl(route->address);
    std::optional<Reply> out;
    // A real socket: its wait is real time, as long as the reader may take.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFingerAnswerMs);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        const std::string wire = kNetPrefix.A() + request;
        bool sent = ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size());
        std::string bytes;
        while (sent && !out) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[512];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (bytes.size() < kMaxReply) bytes.append(buf, static_cast<size_t>(n));
            out = FindReply(bytes, name);
        }
    }
    ::close(fd);
    return out;
}

} // namespace

std::optional<uint32_t> AnswerPrinterData(const spool::Printer& printer, std::u16string_view valueName) {
    const BuildRecord* build = BuildOfDriver(printer.driver);
    if (!build) return std::nullopt;
    const std::string dataFile = DataFileForDriver(printer.driver);
    if (dataFile.empty()) return std::nullopt;
    // The plug-in names each command after its build's key prefix.
    std::u16string_view command = valueName;
    const std::u16string_view prefix = build->keyPrefix.W();
    if (command.substr(0, prefix.size()) != prefix) return std::nullopt;
    command.remove_prefix(prefix.size());
    std::string request;
    if (command == u"FingerName?" || command == u"IdentifyFinger?" || command == u"DeleteAllFinger?" ||
        command == u"StartFinger=On;" || command == u"StartFinger=Off;") {
        request = win32::ToUtf8(command);
    } else if (command == u"RegisterFinger" || command == u"DeleteSingleFinger") {
        const std::string key = win32::ToUtf8(command);
        WCHAR szName[kMaxParameter] = u"";
        const std::u16string file = win32::AnsiToWide(dataFile);
        GetPrivateProfileStringW(u"FINGER", win32::FromUtf8(key).c_str(), u"", szName, kMaxParameter,
                                 file.c_str());
        // The name goes into a record of the printer's language: one that
        // could end or split the record is never sent.
        if (!ValidName(szName)) return kFingerFail;
        request = key + "=" + win32::WideToAnsi(szName) + ";";
    } else {
        return std::nullopt;
    }
    const std::string name = request.substr(0, request.find_first_of("?="));
    auto reply = IsUsbPort(printer.port) ? ExchangeUsb(printer, request, name, dataFile)
                                         : ExchangeTcp(printer, request, name);
    if (!reply) return std::nullopt;
    if (command == u"FingerName?" && reply->code == kNameList) {
        // A line end from the printer would break the data file's line.
        std::erase_if(reply->value, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        size_t count = 0;
        for (size_t i = 0; i < reply->value.size();) {
            const size_t dash = reply->value.find('-', i);
            const size_t end = dash == std::string::npos ? reply->value.size() : dash;
            count += end > i;
            i = end + 1;
        }
        const std::string list = std::to_string(count) + "," + reply->value + ";";
        WritePrivateProfileStringA(smd::kDrvMsg, smd::kMsgData, list.c_str(), dataFile.c_str());
    }
    return reply->code;
}

void InstallLanguageMonitor() {
    spool::SetPrinterDataAnswerer(AnswerPrinterData);
}

} // namespace vmk::spooler
