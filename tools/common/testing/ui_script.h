// Plays a test's steps as the user, one each time a modal loop of the test's
// thread has nothing to do; removed with the object.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "ui/automation.h"

namespace service_test {

class Script {
public:
    explicit Script(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
        vmk::ui::driver::SetIdleHandler([this] {
            if (next_ < steps_.size()) steps_[next_++]();
        });
    }
    ~Script() { vmk::ui::driver::SetIdleHandler(nullptr); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

private:
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
};

} // namespace service_test
