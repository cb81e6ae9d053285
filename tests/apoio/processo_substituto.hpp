#pragma once
// A running stand-in for another program: a copy of /bin/sleep placed at a given path (an
// application bundle's executable, say) and started from there, so that the real process
// list sees that path. Killed and reaped when the object goes.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace vantorell::teste {

class ProcessoSubstituto {
public:
    // Copies the program to `executavel` (creating its folders) and starts it with argv[0]
    // = `argv0`, or the executable's path when empty. Aborts the test run on failure.
    explicit ProcessoSubstituto(const std::filesystem::path& executavel, std::string argv0 = {});
    ~ProcessoSubstituto();
    ProcessoSubstituto(const ProcessoSubstituto&) = delete;
    ProcessoSubstituto& operator=(const ProcessoSubstituto&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

} // namespace vantorell::teste
