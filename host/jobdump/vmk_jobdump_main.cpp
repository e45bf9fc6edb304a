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
                               "Lists the records of the job stream in FILE (- for standard input), one a\n"
                               "line with its offset: settings and events as they are, payloads by key and\n"
                               "length, queries. A malformed or cut stream ends the list with the offset of\n"
                               "the fault (exit status 1).\n"
                               "\n"
                               "Options:\n"
                               "  -o, --output FILE   write the list to FILE (- for standard output)\n"
                               "  -h, --help          show this help\n";

// Usage errors print the reason and the help to standard error and exit with 2.
int Usage(const std::string& why) {
    std::cerr << "vmk-jobdump: " << why << "\n\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    auto parsed = vmk::cli::Parse(argc, argv, 1, {{"output", true, 'o'}, vmk::cli::HelpOption()}, &error);
    if (!parsed) return Usage(error);
    if (parsed->Has("help")) {
        std::cout << kUsage;
        return 0;
    }
    // Exactly one input is required: none and several are separate usage errors.
    if (parsed->positional.empty()) return Usage("no job stream FILE given (- reads it from standard input)");
    if (parsed->positional.size() != 1) return Usage("expected one job stream FILE");
    const std::string& input = parsed->positional[0];
    std::ifstream file;
    // "-" reads standard input, so no file is opened.
    if (input != "-") {
        file.open(input, std::ios::binary);
        if (!file) {
            std::cerr << "vmk-jobdump: cannot read " << input << "\n";
            return 1;
        }
    }
    std::istream& in = input == "-" ? std::cin : static_cast<std::istream&>(file);
    std::ofstream outFile;
    const auto o = parsed->Value("output");
    // A missing option or "-" keeps the list on standard output; a file is truncated before
    // writing.
    if (o && *o != "-") {
        outFile.open(*o, std::ios::binary | std::ios::trunc);
        if (!outFile) {
            std::cerr << "vmk-jobdump: cannot write " << *o << "\n";
            return 1;
        }
    }
    std::ostream& out = outFile.is_open() ? static_cast<std::ostream&>(outFile) : std::cout;
    size_t count = 0;
    // Prints and counts each record the parser finds. Returning true lets parsing continue.
    vmk::printer::StreamParser parser([&](const vmk::printer::Record& r) {
        out << vmk::printer::DescribeRecord(r) << "\n";
        ++count;
        return true;
    });
    // Reads in 64 KiB chunks, and a short last chunk is still fed. The loop ends at end of input
    // or when Feed refuses the bytes.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() <= 0) break;
        if (!parser.Feed(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())))) break;
    }
    // Finish runs only if feeding raised no error; a false result from it makes the stream count
    // as malformed or cut.
    const bool ok = !parser.Error() && parser.Finish();
    // The record and byte totals are written even when the stream fails, before the error line.
    out << count << " records, " << parser.Offset() << " bytes\n";
    if (!ok) {
        out << "error at offset " << parser.Error()->offset << ": " << parser.Error()->message << "\n";
        // When the list goes to a file, the error is also repeated on standard error so the caller
        // sees it.
        if (outFile.is_open())
            std::cerr << "vmk-jobdump: error at offset " << parser.Error()->offset << ": "
                      << parser.Error()->message << "\n";
        return 1;
    }
    // Flushing exposes a failed write in the stream's state, which turns into exit status 1.
    out.flush();
    return out ? 0 : 1;
}
