// Tests of the printer as a job sink: pages of every kind and build decode to
// the planes sent, the printed PNG composes black over the second colour with
// the rows mirrored back, page faults carry offsets, and jobs arrive over TCP
// and the USB endpoint.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "jbig_encoder.h"
#include "job_stream.h"
#include "machine/testing.h"
#include "printer/job_sink.h"
#include "printer/printer_server.h"
#include "setupapi/usb_transport.h"

namespace fs = std::filesystem;
using namespace vmk::printer;

namespace {

// The tests expect this 70-pixel plane's rows to be padded to 96 pixels (12 bytes), the width its
// decoded planes report.
constexpr LONG kW = 70, kH = 12;

std::span<const BYTE> Span(const std::vector<BYTE>& v) {
    return {v.data(), v.size()};
}

// A plane with one toner pixel at (x, y) of the sent (mirrored) plane.
std::vector<BYTE> Dot(LONG x, LONG y) {
    // Bits run most significant first, so Dot(3, 2) sets 0x10 in byte 2 * rowBytes.
    std::vector<BYTE> plane(JbigPlaneRowBytes(kW) * kH, 0);
    plane[y * JbigPlaneRowBytes(kW) + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    return plane;
}

std::vector<BYTE> Encode(const std::vector<BYTE>& plane) {
    std::vector<BYTE> s;
    // EXPECT rather than ASSERT, so a failed encode still returns whatever was produced.
    EXPECT_TRUE(EncodeJbigPlane(plane.data(), kW, kH, &s));
    return s;
}

// TopMargin 5 appears in the page settings as Origin.Top "+50".
PAGERECORDINFO Info() {
    PAGERECORDINFO info;
    info.TopMargin = 5;
    info.LeftMargin = 5;
    info.lWidth = kW;
    info.lHeight = kH;
    info.JobTotalPages = 1;
    return info;
}

class PrinterSink : public vmk::testing::MachineTest {
protected:
    fs::path Out() {
        // root_ comes from MachineTest. Each call creates the folder if needed and returns the
        // same path.
        const fs::path out = root_ / "printed";
        fs::create_directories(out);
        return out;
    }
};

// Eight cases cover four page kinds in both builds. The decoded black plane must equal the bits as
// sent, unmirrored and 96 pixels wide.
TEST_F(PrinterSink, EveryPageKindOfBothBuildsPrintsItsPlanes) {
    const auto black = Dot(3, 2), colour = Dot(10, 5);
    const auto sb = Encode(black), sc = Encode(colour);
    struct Case {
        const char* name;
        BOOL net;
        int kind;
    };
    // kind 0 is banded mono, 1 is banded colour, 2 is the whole page and 3 is the blank even page.
    for (const Case c :
         {Case{"mono", FALSE, 0}, Case{"mono", TRUE, 0}, Case{"colour", FALSE, 1}, Case{"colour", TRUE, 1},
          Case{"whole", FALSE, 2}, Case{"whole", TRUE, 2}, Case{"blank", FALSE, 3}, Case{"blank", TRUE, 3}}) {
        PAGERECORDINFO info = Info();
        JOBRECORDS recs;
        if (c.kind == 0) recs = BuildBandedMonoPage(c.net, info, Span(sb));
        if (c.kind == 1) recs = BuildBandedColorPage(c.net, info, Span(sb), Span(sc));
        if (c.kind == 2) {
            info.lWidth = 96; // the whole page reports its row length in pixels
            // With DSided set, the page event is expected to read "Sides=TwoSidedLongEdge".
            info.DSided = 1;
            recs = BuildWholePage(c.net, info, Span(sb));
        }
        if (c.kind == 3) recs = BuildBlankEvenPage(c.net, info);
        const JobResult r = PrintJob(JoinJobRecords(recs), {});
        SCOPED_TRACE(std::string(c.name) + (c.net ? " net" : " usb"));
        ASSERT_TRUE(r.ok) << r.report;
        ASSERT_EQ(r.pages.size(), 1u);
        const PrintedPage& page = r.pages[0];
        EXPECT_EQ(page.settings.at("Origin.Top"), "+50");
        EXPECT_EQ(page.width, static_cast<unsigned long>(info.lWidth));
        EXPECT_EQ(page.height, static_cast<unsigned long>(kH));
        // The blank page carries no black data, yet its plane reports a full 4832-pixel width
        // rather than the page's 70.
        if (c.kind == 3) {
            EXPECT_EQ(page.pageEvent, "Event=EvenPage");
            EXPECT_FALSE(page.hasBlack);
            EXPECT_EQ(page.black.width, 4832u); // the blank plane
            continue;
        }
        EXPECT_EQ(page.black.bits, black);
        EXPECT_EQ(page.black.width, 96u);
        EXPECT_EQ(page.hasColour, c.kind == 1);
        if (c.kind == 1) {
            EXPECT_EQ(page.colour.bits, colour);
        }
        EXPECT_EQ(page.pageEvent, c.kind == 2 ? "Sides=TwoSidedLongEdge" : "Sides=OneSided");
        if (c.kind == 2) {
            EXPECT_EQ(page.settings.at("RasterObject.Compression"), "JBIG");
        }
    }
}

// Reads a PNG's RGB pixels.
std::vector<png_byte> ReadPng(const fs::path& file, png_uint_32* w, png_uint_32* h) {
    // Uses libpng's simplified API. On failure it returns an empty vector and leaves w and h
    // untouched, so the callers' zeroes fail the size checks.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
    *w = image.width;
    *h = image.height;
    return px;
}

TEST_F(PrinterSink, PngShowsThePageAsPrintedAndPbmThePlanesAsSent) {
    // Toner on both planes at the same spot: black prints over the colour.
    auto black = Dot(3, 2);
    auto colour = Dot(10, 5);
    // 0x10 is bit x = 3 of byte 0 on row 2, matching Dot(3, 2) on the black plane.
    colour[2 * JbigPlaneRowBytes(kW) + 0] |= 0x10; // (3, 2) on the colour plane too
    const std::string job =
        JoinJobRecords(BuildBandedColorPage(FALSE, Info(), Span(Encode(black)), Span(Encode(colour))));
    SinkOptions options;
    options.outDir = Out();
    options.colour = SecondColour::kGreen;
    const JobResult r = PrintJob(job, options);
    ASSERT_TRUE(r.ok) << r.report;
    const PrintedPage& page = r.pages[0];
    ASSERT_EQ(page.png, Out() / "page-0001.png");
    png_uint_32 w = 0, h = 0;
    const auto px = ReadPng(page.png, &w, &h);
    ASSERT_EQ(w, static_cast<png_uint_32>(kW));
    ASSERT_EQ(h, static_cast<png_uint_32>(kH));
    auto at = [&](unsigned x, unsigned y) {
        // Pixels are three RGB bytes each, in rows of w pixels.
        const size_t i = (static_cast<size_t>(y) * w + x) * 3;
        return std::vector<int>{px[i], px[i + 1], px[i + 2]};
    };
    // The rows come mirrored: sent column c is printed at W - 1 - c.
    EXPECT_EQ(at(kW - 1 - 3, 2), (std::vector<int>{0, 0, 0}));
    // The colour dot at sent column 10 lands at 59, and with kGreen it prints as (0, 153, 68).
    EXPECT_EQ(at(kW - 1 - 10, 5), (std::vector<int>{0, 153, 68}));
    // Column 3 of the printed page stays white because its toner went to column 66.
    EXPECT_EQ(at(3, 2), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(at(0, 0), (std::vector<int>{255, 255, 255}));

    // The PBM keeps the plane as sent: a P4 header, 96 x 12, then raw rows equal byte for byte to
    // the black vector.
    std::ifstream pbm(Out() / "page-0001-black.pbm", std::ios::binary);
    std::string magic, size;
    std::getline(pbm, magic);
    std::getline(pbm, size);
    EXPECT_EQ(magic, "P4");
    EXPECT_EQ(size, "96 12");
    std::vector<char> bits((std::istreambuf_iterator<char>(pbm)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::vector<BYTE>(bits.begin(), bits.end()), black);
    EXPECT_TRUE(fs::exists(Out() / "page-0001-colour.pbm"));
}

TEST_F(PrinterSink, PageFaultsCarryTheirOffsets) {
    const auto sb = Encode(Dot(1, 1));
    const std::string page = JoinJobRecords(BuildBandedMonoPage(FALSE, Info(), Span(sb)));
    struct Case {
        const char* name;
        std::string stream;
        uint64_t offset;
        const char* words;
    };
    // "Sides=OneSided;" is 15 bytes, so the colour payload starts at 15. The undecodable plane's
    // payload follows 15 + 22 + 22 = 59 bytes of settings. Cutting the page where
    // Event=EndofPlane; begins puts the fault at the cut, eop.
    const std::string payload = "RasterObject.Data#4=abcd;";
    const size_t eop = page.find("Event=EndofPlane;");
    const std::vector<Case> cases = {
        {"payload outside a page", payload + page, 0, "outside a page"},
        {"colour before the plane end", "Sides=OneSided;RasterObject.RedData#2=xy;", 15,
         "before Event=EndofPlane;"},
        {"page without its end", page.substr(0, eop), eop,
         "stream ends inside the page that starts at offset 0"},
        {"two page events", page.substr(0, 15) + page, 0, "no Event=EndOfPage;"},
        {"plane that does not decode",
         "Sides=OneSided;RasterObject.Width=64;RasterObject.Height=8;RasterObject.Data#20=" +
             std::string(20, 'x') + ";Event=EndofPlane;Event=EndOfPage;",
         59, "black plane: JBIG"},
        {"plane of another size", JoinJobRecords([&] {
             PAGERECORDINFO info = Info();
             info.lHeight = kH + 8;
             return BuildBandedMonoPage(FALSE, info, Span(sb));
         }()),
         0, "black plane is 96 x 12, the page 70 x 20"},
    };
    for (const auto& c : cases) {
        const JobResult r = PrintJob(c.stream, {});
        EXPECT_FALSE(r.ok) << c.name;
        bool found = false;
        for (const auto& e : r.errors)
            if (e.message.find(c.words) != std::string::npos) {
                found = true;
                // An expected offset of 0 is not compared; those cases check only the message.
                if (c.offset) {
                    EXPECT_EQ(e.offset, c.offset) << c.name << ": " << e.message;
                }
            }
        EXPECT_TRUE(found) << c.name << "\n" << r.report;
    }
}

// A connection to 127.0.0.1:port, or -1.
int ConnectLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect the socket is closed and -1 returned.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    return -1;
}

TEST_F(PrinterSink, TcpCommandsGoToTheHookAndJobsStillPrint) {
    const std::string job = JoinJobRecords(BuildBandedMonoPage(FALSE, Info(), Span(Encode(Dot(4, 4)))));
    JobSpool spool(Out(), SecondColour::kRed);
    TcpJobServer tcp(spool);
    std::vector<std::string> commands;
    // A command here: "Q" and then anything up to '?'; a job: anything else.
    tcp.SetCommandHook({[](std::string_view first) {
                            if (first.empty()) return -1;
                            if (first[0] != 'Q') return 0;
                            return first.find('?') == std::string_view::npos ? -1 : 1;
                        },
                        [&](int fd, std::string first, int) {
                            // The handler replies "A;" and closes the descriptor itself.
                            commands.push_back(first);
                            (void)!write(fd, "A;", 2);
                            close(fd);
                        }});
    std::string error;
    ASSERT_TRUE(tcp.Start(0, &error, 0x7f000001)) << error;
    int fd = ConnectLoopback(tcp.Port());
    // The command in two pieces: the hook waits for the bytes it needs.
    ASSERT_EQ(write(fd, "Qst", 3), 3);
    // The pause lets the server see "Qst" alone, and the classifier asks for more bytes.
    usleep(20000);
    ASSERT_EQ(write(fd, "at?", 3), 3);
    char reply[8] = {};
    EXPECT_EQ(read(fd, reply, sizeof reply), 2);
    close(fd);
    fd = ConnectLoopback(tcp.Port());
    ASSERT_EQ(write(fd, job.data(), job.size()), static_cast<ssize_t>(job.size()));
    close(fd);
    ASSERT_TRUE(spool.WaitForJobs(1, 20000));
    tcp.Stop();
    // The command reached the handler whole, its two pieces joined.
    EXPECT_EQ(commands, std::vector<std::string>{"Qstat?"});
    ASSERT_EQ(spool.Jobs().size(), 1u);
    EXPECT_TRUE(spool.Jobs()[0].errors.empty());
    EXPECT_EQ(spool.Jobs()[0].pages.size(), 1u);
}

TEST_F(PrinterSink, JobsArriveOverTcpAndTheUsbEndpoint) {
    const std::string job = JoinJobRecords(BuildBandedMonoPage(FALSE, Info(), Span(Encode(Dot(4, 4)))));
    JobSpool spool(Out(), SecondColour::kRed);

    TcpJobServer tcp(spool);
    std::string error;
    ASSERT_TRUE(tcp.Start(0, &error)) << error;
    // Each job goes in two writes cut at byte 30, inside a record. Each job is awaited before the
    // next connection opens.
    for (int j = 0; j < 2; ++j) {
        const int fd = ConnectLoopback(tcp.Port());
        ASSERT_GE(fd, 0);
        // In two pieces, cut inside a record.
        ASSERT_EQ(write(fd, job.data(), 30), 30);
        ASSERT_EQ(write(fd, job.data() + 30, job.size() - 30), static_cast<ssize_t>(job.size() - 30));
        close(fd);
        ASSERT_TRUE(spool.WaitForJobs(static_cast<size_t>(j + 1), 20000));
    }
    tcp.Stop();

    UsbPrintHandler handler(spool);
    vmk::setupapi::UsbDeviceServer usb(UsbEndpoint("VMK731L"), handler);
    ASSERT_TRUE(usb.Start(&error)) << error;
    {
        auto client = vmk::setupapi::UsbChannelClient::Connect(UsbEndpoint("VMK731L"),
                                                               vmk::setupapi::kChannelPrint, &error);
        ASSERT_TRUE(client) << error;
        // Write may take fewer bytes than offered, so the offset advances by the count it returns.
        for (size_t off = 0; off < job.size();) {
            const auto n = client->Write(std::string_view(job).substr(off, 1000));
            ASSERT_TRUE(n.has_value());
            off += *n;
        }
    }
    // The client left scope above, closing the channel; the spool should then hold a third job.
    ASSERT_TRUE(spool.WaitForJobs(3, 20000));
    usb.Stop();

    const auto jobs = spool.Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    for (const auto& j : jobs) {
        EXPECT_TRUE(j.errors.empty()) << j.folder;
        EXPECT_EQ(j.bytes, job.size());
        ASSERT_EQ(j.pages.size(), 1u);
        EXPECT_TRUE(fs::exists(j.folder / "page-0001.png"));
        EXPECT_TRUE(fs::exists(j.folder / "report.txt"));
    }
    // One spool numbers the jobs of both transports, so the USB job gets the third folder.
    EXPECT_EQ(jobs[2].folder, Out() / "job-0003");
}

// While it holds a job's connection the TCP printer says now and then that it
// is still there (a NUL byte), so a sender waits for it however long a page takes.
TEST_F(PrinterSink, ATcpJobHearsThatThePrinterIsStillWorking) {
    const std::string job = JoinJobRecords(BuildBandedMonoPage(FALSE, Info(), Span(Encode(Dot(4, 4)))));
    JobSpool spool(Out(), SecondColour::kRed);
    TcpJobServer tcp(spool);
    std::string error;
    ASSERT_TRUE(tcp.Start(0, &error)) << error;
    const int fd = ConnectLoopback(tcp.Port());
    ASSERT_GE(fd, 0);
    // Only 30 bytes are sent, so the job stays open while the test waits to hear from the printer.
    ASSERT_EQ(write(fd, job.data(), 30), 30); // the job goes on
    // The 60-second receive timeout keeps a silent printer from hanging the test.
    const timeval backstop{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &backstop, sizeof backstop);
    char sign = 'x';
    EXPECT_EQ(read(fd, &sign, 1), 1);
    EXPECT_EQ(sign, '\0');
    ASSERT_EQ(write(fd, job.data() + 30, job.size() - 30), static_cast<ssize_t>(job.size() - 30));
    // Shutting down the write side ends the job. The loop then drains whatever the printer still
    // sends until it closes the connection.
    shutdown(fd, SHUT_WR);
    char rest[64];
    while (read(fd, rest, sizeof rest) > 0) {
    }
    close(fd);
    ASSERT_TRUE(spool.WaitForJobs(1, 20000));
    tcp.Stop();
    EXPECT_TRUE(spool.Jobs()[0].errors.empty());
}

TEST_F(PrinterSink, ARestartedPrinterNumbersOnAndNeverReusesAFolder) {
    // Folders of an earlier run, and a name that is no job folder's.
    fs::create_directories(Out() / "job-0001");
    // Existing names: folders 1 and 7, a plain file job-0009 and the non-numeric job-12x. The next
    // number is 10, one past the highest numeric name with the file included; job-12x is ignored.
    fs::create_directories(Out() / "job-0007");
    std::ofstream(Out() / "job-0009") << "a file has the name too";
    fs::create_directories(Out() / "job-12x");
    JobSpool spool(Out(), SecondColour::kRed);
    int number = 0;
    fs::path folder;
    auto sink = spool.BeginJob(&number, &folder);
    EXPECT_EQ(number, 10);
    EXPECT_EQ(folder, Out() / "job-0010");
    spool.EndJob(number, folder, *sink);
    // A folder made meanwhile (another printer on the same folder) is passed over.
    fs::create_directories(Out() / "job-0011");
    sink = spool.BeginJob(&number, &folder);
    EXPECT_EQ(number, 12);
    spool.EndJob(number, folder, *sink);
    EXPECT_TRUE(fs::is_empty(Out() / "job-0011"));
    EXPECT_TRUE(fs::exists(Out() / "job-0012" / "report.txt"));
}

TEST_F(PrinterSink, PagesAreToldAsTheyPrintAndThePlanesCanBeLeftOut) {
    const std::string page = JoinJobRecords(BuildBandedMonoPage(FALSE, Info(), Span(Encode(Dot(4, 4)))));
    SinkOptions options;
    options.outDir = Out();
    // With writePlanes false, the PBM files are left out but the PNGs are still written.
    options.writePlanes = false;
    std::vector<int> told;
    // Called once per page in order, numbered from 1, after that page's files exist.
    options.onPage = [&](const PrintedPage& p) {
        told.push_back(p.number);
        EXPECT_TRUE(fs::exists(p.png)); // its files are written by then
    };
    const JobResult r = PrintJob(page + page, options);
    ASSERT_TRUE(r.ok) << r.report;
    EXPECT_EQ(told, (std::vector<int>{1, 2}));
    EXPECT_TRUE(fs::exists(Out() / "page-0002.png"));
    EXPECT_FALSE(fs::exists(Out() / "page-0001-black.pbm"));
    EXPECT_FALSE(fs::exists(Out() / "page-0001-colour.pbm"));
}

// The USB printer acknowledges a job's bytes once they are in its buffer, not
// once their pages are decoded and written: while the engine is held on a page
// the writes go on until the buffer is full; the one that does not fit waits,
// and the printer says meanwhile that it is still working.
TEST_F(PrinterSink, TheUsbPrinterAcknowledgesWritesBeforeItPrintsThemUpToItsBuffer) {
    using vmk::setupapi::kMaxMessage;
    const std::string page = JoinJobRecords(BuildBandedMonoPage(FALSE, Info(), Span(Encode(Dot(4, 4)))));
    JobSpool spool(Out(), SecondColour::kRed);
    std::mutex mutex;
    std::condition_variable changed;
    bool printing = false, go = false;
    // Signals printing when the first page reaches the callback, then holds the engine there until
    // go is set.
    spool.OnPage([&](int, const PrintedPage&) {
        std::unique_lock lock(mutex);
        printing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
    });
    UsbPrintHandler handler(spool);
    vmk::setupapi::UsbDeviceServer usb(UsbEndpoint("VMK731L"), handler);
    // ProgressSent counts the still-working messages; a small interval makes several arrive while
    // the engine is held.
    usb.SetProgressInterval(10);
    std::string error;
    ASSERT_TRUE(usb.Start(&error)) << error;
    auto client = vmk::setupapi::UsbChannelClient::Connect(UsbEndpoint("VMK731L"),
                                                           vmk::setupapi::kChannelPrint, &error);
    ASSERT_TRUE(client) << error;
    // The page, then more bytes than the buffer holds (taken all the same).
    const std::string job = page + std::string(kUsbPrintBufferBytes + 4 * kMaxMessage, 'x');
    std::atomic<size_t> acknowledged{0};
    std::thread writer([&] {
        for (size_t off = 0; off < job.size();) {
            const auto n = client->Write(std::string_view(job).substr(off, kMaxMessage));
            if (!n || *n == 0) return;
            // Advances the local offset and publishes it to the main thread in one step.
            acknowledged = off += *n;
        }
    });
    // Polls every 2 ms for up to 60 s and returns the final check, so a timeout shows as false.
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return printing;
    }));
    // With the engine held, writes are acknowledged until at most one message short of a full
    // buffer.
    EXPECT_TRUE(waitFor([&] { return acknowledged >= kUsbPrintBufferBytes - kMaxMessage; }))
        << acknowledged << " bytes acknowledged";
    const size_t progress = usb.ProgressSent();
    // While the writer waits, the printer keeps sending progress: at least three more messages.
    EXPECT_TRUE(waitFor([&] { return usb.ProgressSent() > progress + 2; }));
    // Writes beyond the buffer must not be acknowledged while the engine is held.
    EXPECT_LE(acknowledged, kUsbPrintBufferBytes);
    {
        std::lock_guard lock(mutex);
        // Releasing the engine lets the buffer drain, so the blocked write and the rest are taken.
        go = true;
    }
    changed.notify_all();
    writer.join();
    EXPECT_EQ(acknowledged, job.size());
    // Destroying the client closes the channel, which ends the job.
    client.reset();
    EXPECT_TRUE(spool.WaitForJobs(1, 60000));
    usb.Stop();
    ASSERT_EQ(spool.Jobs().size(), 1u);
    // The 'x' bytes after the page add no second page.
    EXPECT_EQ(spool.Jobs()[0].pages.size(), 1u);
}

} // namespace
