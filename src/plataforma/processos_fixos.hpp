#pragma once
// Test double of the process list: fixed lines, and how often and with which limit it was
// asked.

#include "plataforma/processos.hpp"

#include <atomic>
#include <mutex>

namespace vantorell {

class ProcessosFixos final : public Processos {
public:
    ProcessosFixos() = default;
    explicit ProcessosFixos(std::vector<std::string> linhas);

    void definir(std::vector<std::string> linhas);
    [[nodiscard]] int chamadas() const { return chamadas_.load(); }
    [[nodiscard]] std::chrono::milliseconds ultimo_limite() const;

    [[nodiscard]] std::vector<std::string> listar(std::chrono::milliseconds limite) override;

private:
    mutable std::mutex trava_;
    std::vector<std::string> linhas_;
    std::chrono::milliseconds ultimo_limite_{0};
    std::atomic<int> chamadas_{0};
};

} // namespace vantorell
