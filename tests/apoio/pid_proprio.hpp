#pragma once
// A test that reads the real process list (/proc) runs in a PID namespace of its own, with a
// /proc of its own: it then sees its own processes only (its stand-in hosts among them),
// never a program running elsewhere on the machine. The test's process runs the same test
// again in such a namespace and takes over its outcome; where the machine allows no
// namespace, the test is skipped with the reason.

#include <optional>
#include <string>

namespace vantorell::teste {

struct NoPidProprio {
    bool aqui = false;                 // this process is the namespace's: run the test body
    bool passou = false;               // otherwise: the run in the namespace passed
    std::optional<std::string> motivo; // no run was possible: why
};

// Runs the current test again, alone, in a PID and mount namespace of its own (this process
// waits for it), unless this process is that run already.
[[nodiscard]] NoPidProprio rodar_no_pid_proprio();

} // namespace vantorell::teste

// The first statement of such a test: the body goes on only inside the namespace.
#define EXIGIR_PID_PROPRIO()                                                                       \
    do {                                                                                           \
        const ::vantorell::teste::NoPidProprio no_pid_ =                                           \
            ::vantorell::teste::rodar_no_pid_proprio();                                            \
        if (!no_pid_.aqui) {                                                                       \
            if (no_pid_.motivo) {                                                                  \
                GTEST_SKIP() << *no_pid_.motivo;                                                   \
            }                                                                                      \
            EXPECT_TRUE(no_pid_.passou) << "the run in its own PID namespace failed";              \
            return;                                                                                \
        }                                                                                          \
    } while (false)
