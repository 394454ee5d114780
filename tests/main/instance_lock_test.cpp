// The single-instance lock: refused while another holder lives, free again once it is gone,
// also when the holder was a process killed with SIGKILL.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "instance_lock.h"
#include "temp_home.h"

using velmaris::InstanceLock;

TEST(InstanceLock, HeldUntilItsHolderGoes)
{
    const std::string path = velmaris::test::make_temp_dir("lock") + "/velmaris.lock";
    {
        // Both locks live in one process, yet the second must be refused. A POSIX fcntl record
        // lock belongs to the whole process and would let it in.
        const InstanceLock first(path);
        EXPECT_EQ(first.state(), InstanceLock::State::held);
        const InstanceLock second(path);
        EXPECT_EQ(second.state(), InstanceLock::State::taken);
    }
    EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::held);
    EXPECT_EQ(InstanceLock(path + ".yok/x/velmaris.lock").state(), InstanceLock::State::failed)
        << "a lock that cannot be made is not reported as another program's";
}

TEST(InstanceLock, AProcessKilledHardLeavesItFree)
{
    const std::string path = velmaris::test::make_temp_dir("lock") + "/velmaris.lock";
    // The child sends one byte once it has tried the lock; without it the parent could look before
    // the lock was taken.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const InstanceLock lock(path);
        const char state = lock.state() == InstanceLock::State::held ? 'h' : 'x';
        if (write(ready[1], &state, 1) != 1)
            _exit(2);
        pause();
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 instead of blocking for good.
    close(ready[1]);
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    close(ready[0]);
    EXPECT_EQ(state, 'h');
    EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::taken);

    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // SIGKILL takes effect asynchronously, so the child is reaped before the lock is tried again.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(InstanceLock(path).state(), InstanceLock::State::held);
}
