// Named kernel objects seen across the processes of one user on the machine:
// a named mutex exists while any process of that user holds a handle to it.
#pragma once

#include <memory>
#include <string_view>

namespace vmk::win32 {

// This process's mark that it holds a handle to the named object; dropped
// when destroyed. The marks live in a folder of the machine that only the
// user's processes use, so another user cannot take a name first.
class NamePresence {
public:
    ~NamePresence();
    NamePresence(const NamePresence&) = delete;
    NamePresence& operator=(const NamePresence&) = delete;

    // Marks the name as held here; *elsewhere tells whether another process
    // held it already. Null (and *elsewhere false) when the machine has no
    // folder for the marks: the name is then known in this process only.
    static std::unique_ptr<NamePresence> Take(std::u16string_view name, bool* elsewhere);

private:
    explicit NamePresence(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace vmk::win32
