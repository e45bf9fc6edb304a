// The per-test machine fixture, a full disk and the capture of debug output.
#include "machine/testing.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "machine/machine.h"
#include "win32/debug.h"

namespace vmk::testing {

void MachineTest::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vmk-machine-XXXXXX";
    // mkdtemp replaces the six X in place, which is why the string's own buffer is handed to it.
    ASSERT_NE(mkdtemp(templ.data()), nullptr) << "cannot make a temporary machine folder";
    root_ = templ;
    // Reset first: the machine's profile folder is named after the default user.
    machine::ResetProcessState();
    ASSERT_TRUE(machine::Create(root_));
    machine::SetRoot(root_);
    machine::UseVirtualClock(true);
    // The second reset runs every hook again, now with this test's root set and the virtual clock
    // on.
    machine::ResetProcessState();
}

void MachineTest::TearDown() {
    // Hooks run while the machine folder still exists; the set root is cleared only after the
    // folder is gone, so Root() falls back to VMK731L_MACHINE.
    machine::ResetProcessState();
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    machine::SetRoot({});
}

std::filesystem::path MachineTest::MachinePath(const std::string& windowsPath) const {
    return machine::MapWindowsPath(windowsPath);
}

struct FullDisk::Saved {
    struct sigaction signal {};
    rlimit limit{};
};

FullDisk::FullDisk(unsigned long maxBytes) : saved_(std::make_unique<Saved>()) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // By default SIGXFSZ ends the process when a file passes RLIMIT_FSIZE; while it is ignored,
    // the write fails with EFBIG instead.
    sigaction(SIGXFSZ, &ignore, &saved_->signal);
    getrlimit(RLIMIT_FSIZE, &saved_->limit);
    rlimit small = saved_->limit;
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise the
    // soft limit back to its old value.
    small.rlim_cur = maxBytes;
    setrlimit(RLIMIT_FSIZE, &small);
}

FullDisk::~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_->limit);
    sigaction(SIGXFSZ, &saved_->signal, nullptr);
}

struct DebugCapture::State {
    std::mutex m;
    std::vector<std::string> lines;
};

DebugCapture::DebugCapture() : state_(std::make_shared<State>()) {
    // The listener holds only a weak reference, so a line that arrives after the capture is gone
    // is dropped and never touches freed state.
    std::weak_ptr<State> weak = state_;
    listenerId_ = win32::AddDebugListener([weak](std::string_view text) {
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> lock(s->m);
            s->lines.emplace_back(text);
        }
    });
}

DebugCapture::~DebugCapture() {
    win32::RemoveDebugListener(listenerId_);
}

std::vector<std::string> DebugCapture::Lines() const {
    // A copy is made under the lock, so the caller can look at it while more lines arrive.
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->lines;
}

std::string DebugCapture::Text() const {
    std::lock_guard<std::mutex> lock(state_->m);
    std::string all;
    for (const auto& l : state_->lines) all += l;
    return all;
}

void DebugCapture::Clear() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->lines.clear();
}

} // namespace vmk::testing
