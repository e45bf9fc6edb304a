// vmk-jobdump: lists a job stream's records (settings as text, payloads by key
// and length) and says where the stream is malformed.
#include <fstream>
#include <iostream>
#include <iterator>

#include "common/cli.h"
#include "printer/job_parser.h"

namespace {

constexpr const char* kUsage = "usage: vmk-jobdump [options] FILE\n"
                               "\n"
                               "Lists the records of the job stream in FILE, one a line with its offset:\n"
                               "settings and events as they are, payloads by key and length, queries.\n"
                               "A malformed or cut stream ends the list with the offset of the fault\n"
                               "(exit status 1).\n"
                               "\n"
                               "Options:\n"
                               "  -o, --output FILE   write the list to FILE\n"
                               "  -h, --help          show this help\n";

int Usage(const std::string& why) {
    std::cerr << "vmk-jobdump: " << why << "\n\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "-o") argv[i] = const_cast<char*>("--output");
    }
    std::string error;
    auto parsed = vmk::cli::Parse(argc, argv, 1, {{"output", true}}, &error);
    if (!parsed) return Usage(error);
    if (parsed->positional.size() != 1) return Usage("expected one job stream FILE");
    std::ifstream in(parsed->positional[0], std::ios::binary);
    if (!in) {
        std::cerr << "vmk-jobdump: cannot read " << parsed->positional[0] << "\n";
        return 1;
    }
    std::ofstream file;
    if (auto o = parsed->Value("output")) {
        file.open(*o, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "vmk-jobdump: cannot write " << *o << "\n";
            return 1;
        }
    }
    std::ostream& out = file.is_open() ? static_cast<std::ostream&>(file) : std::cout;
    size_t count = 0;
    vmk::printer::StreamParser parser([&](const vmk::printer::Record& r) {
        out << vmk::printer::DescribeRecord(r) << "\n";
        ++count;
        return true;
    });
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() <= 0) break;
        if (!parser.Feed(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())))) break;
    }
    const bool ok = !parser.Error() && parser.Finish();
    out << count << " records, " << parser.Offset() << " bytes\n";
    if (!ok) {
        out << "error at offset " << parser.Error()->offset << ": " << parser.Error()->message << "\n";
        if (file.is_open())
            std::cerr << "vmk-jobdump: error at offset " << parser.Error()->offset << ": "
                      << parser.Error()->message << "\n";
        return 1;
    }
    return out ? 0 : 1;
}
