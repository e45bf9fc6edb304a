// Plays a test's steps as the user, one each time a modal loop of the test's
// thread has nothing to do; the idle handler goes with the object.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "ui/automation.h"

namespace vmk::testing {

class IdleScript {
public:
    explicit IdleScript(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
        vmk::ui::driver::SetIdleHandler([this] {
            if (next_ < steps_.size()) steps_[next_++]();
        });
    }
    ~IdleScript() { vmk::ui::driver::SetIdleHandler(nullptr); }
    IdleScript(const IdleScript&) = delete;
    IdleScript& operator=(const IdleScript&) = delete;
    // How many steps have been played.
    size_t Played() const { return next_; }

private:
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
};

} // namespace vmk::testing
