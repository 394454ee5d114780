#pragma once

#include <string>

namespace velmaris {

// One program per data folder, as an exclusive lock held on an open file. The operating system
// lets go of it when the process ends in any way (crash, kill, power cut), so a lock is never
// left behind for the next start to judge; there is no process id to trust.
class InstanceLock {
public:
    enum class State {
        held,   // this process holds the lock until the object goes
        taken,  // another process holds it
        failed  // the file could not be opened or locked for another reason
    };

    explicit InstanceLock(const std::string& utf8_path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }

private:
    State state_ = State::failed;
    void* handle_ = nullptr;  // the platform's file handle, boxed
};

}  // namespace velmaris
