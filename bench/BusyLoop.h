#pragma once
// Another process spinning on the machine while it lives (one core's worth):
// the load beside which the benchmarks time a window opened at start-up.
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class BusyLoop {
public:
    BusyLoop()
    {
        pid_ = fork();
        if (pid_ == 0)
            for (volatile unsigned long n = 0;; n = n + 1) {
            }
    }
    ~BusyLoop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    BusyLoop(const BusyLoop&) = delete;
    BusyLoop& operator=(const BusyLoop&) = delete;

private:
    pid_t pid_ = -1;
};
