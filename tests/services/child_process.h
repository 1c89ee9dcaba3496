#pragma once

// Runs a program (usually this test binary with a gtest filter) as a child with extra
// environment entries and its output in a file, for the tests whose code ends or
// crashes its process.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace test_child {

struct Result {
    bool started = false;
    int pid = 0;
    bool exited = false; // ended by exit
    int exit_code = -1;  // when exited
    int signal = 0;      // the signal that ended it, when not exited
};

// The running test binary.
inline std::string self_path()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs program with args (argv[0] included) and this environment, minus every entry
// whose name is in unset, plus set ("NAME=value"); stdout and stderr go to output_path.
inline Result run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& set,
                  const std::vector<std::string>& unset, const std::string& output_path)
{
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : unset)
            drop = drop || name == u;
        for (const std::string& s : set)
            drop = drop || name == s.substr(0, s.find('='));
        if (!drop)
            env_store.push_back(entry);
    }
    env_store.insert(env_store.end(), set.begin(), set.end());
    std::vector<char*> envp;
    for (std::string& s : env_store)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_store = args;
    std::vector<char*> argv;
    for (std::string& s : arg_store)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Result result;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return result;
    result.started = true;
    result.pid = pid;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(status);
    result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

// The value of an environment entry of this process; empty when unset.
inline std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace test_child
