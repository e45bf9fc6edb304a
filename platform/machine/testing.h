// Test helpers: a fresh machine per test, a full disk, and a capture of debug output.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vmk::testing {

// A fresh bare machine in a temporary folder per test (machine::Create), set as
// the process's machine, the virtual clock on, process-wide state reset before
// and after; the folder is removed after the test.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path root_;
    // Convenience: a file of the machine by its Windows path.
    std::filesystem::path MachinePath(const std::string& windowsPath) const;
};

// While alive, the process's files may not grow past maxBytes and SIGXFSZ is
// ignored, so that writes fail part way (EFBIG) as on a full disk; the limit
// and the signal's handler are put back after.
class FullDisk {
public:
    explicit FullDisk(unsigned long maxBytes);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Captures every OutputDebugStringA/W line (as UTF-8) while alive.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::vector<std::string> Lines() const; // one entry per OutputDebugString call
    std::string Text() const;               // all calls concatenated
    void Clear();

private:
    struct State;
    std::shared_ptr<State> state_;
    int listenerId_ = 0;
};

} // namespace vmk::testing
