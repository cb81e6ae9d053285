#pragma once
// The wall clock, injected where a rule depends on "now" so tests can fix it.

#include <cstdint>

namespace vantorell {

// The current UTC time in milliseconds since the Unix epoch, sub-millisecond part truncated.
[[nodiscard]] std::int64_t agora_em_ms();

class Relogio {
public:
    virtual ~Relogio() = default;
    [[nodiscard]] virtual std::int64_t agora_em_ms() const = 0;
};

class RelogioDoSistema final : public Relogio {
public:
    [[nodiscard]] std::int64_t agora_em_ms() const override { return vantorell::agora_em_ms(); }
};

// A clock that always reads the moment it was given.
class RelogioFixo final : public Relogio {
public:
    explicit RelogioFixo(std::int64_t agora) : agora_(agora) {}
    [[nodiscard]] std::int64_t agora_em_ms() const override { return agora_; }

private:
    std::int64_t agora_;
};

} // namespace vantorell
