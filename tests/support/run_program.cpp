/*
 * Runs a program in a forked child with a pipe on each standard stream. The parent loops over
 * sending input, enforcing the time limit, collecting output and checking for the exit. Both
 * outputs are read while the child runs, so it does not stall on a full pipe. The loop ends once
 * the child is reaped and both outputs have reached their end.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

long long nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 345678901 ns give 2345 ms.
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

[[noreturn]] void runChild(const std::string& path, const ProgramRun& run, int in, int out, int err) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& name : run.unsetEnv) ::unsetenv(name.c_str());
    // Set after the removals, so a name in both lists ends up set.
    for (const auto& [name, value] : run.setEnv) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
}

// Reads once, and tells whether the pipe is still worth polling: false at end of file or on a
// lasting error, true after data or an interrupted read.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

ProgramResult runProgram(const std::string& path, const ProgramRun& run) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe(inPipe) != 0 || ::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        runChild(path, run, inPipe[0], outPipe[1], errPipe[1]);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::signal(SIGPIPE, SIG_IGN);
    int input = inPipe[1];
    const long long start = nowMs();
    // Empty input counts as already sent, so the delay does not apply to it.
    bool inputSent = run.input.empty();
    if (inputSent && run.closeInputAfterWrite) {
        ::close(input);
        input = -1;
    }
    ProgramResult result;
    bool outOpen = true, errOpen = true;
    int status = 0;
    bool exited = false;
    while (!exited || outOpen || errOpen) {
        long long elapsed = nowMs() - start;
        if (!inputSent && elapsed >= run.inputDelayMs) {
            size_t done = 0;
            while (done < run.input.size()) {
                ssize_t n = ::write(input, run.input.data() + done, run.input.size() - done);
                // With SIGPIPE ignored, writing to a child that closed its input fails here, and
                // the remaining bytes are dropped.
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            inputSent = true;
            if (run.closeInputAfterWrite) {
                ::close(input);
                input = -1;
            }
        }
        // The kill does not end the loop: the child must still be reaped below, which gives exit
        // code 137 (128 + 9).
        if (elapsed > run.timeoutMs && !exited) {
            ::kill(pid, SIGKILL);
            result.timedOut = true;
        }
        // poll skips a negative descriptor and leaves its revents at 0, so a finished pipe is no
        // longer watched. The 20 ms wait keeps the input delay, time limit and exit check moving
        // while the child is silent.
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        ::poll(fds, 2, 20);
        // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and marks it
        // finished.
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) outOpen = drain(outPipe[0], result.out);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) errOpen = drain(errPipe[0], result.err);
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            if (input >= 0) {
                ::close(input);
                input = -1;
            }
        }
    }
    if (input >= 0) ::close(input);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    return result;
}
