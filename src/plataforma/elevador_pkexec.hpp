#pragma once
// The Linux launcher: our own executable run directly when the process is already root,
// otherwise through pkexec (its default administrator authentication) with an argument
// vector. No shell ever sees an argument.

#include "plataforma/elevacao.hpp"
#include "plataforma/programas.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace vantorell {

inline constexpr std::string_view programa_pkexec = "/usr/bin/pkexec";

// pkexec's statuses when it did not run the program: the dialog was dismissed (126), or the
// user was not authorized or authentication failed (127).
inline constexpr int pkexec_dispensado = 126;
inline constexpr int pkexec_nao_autorizado = 127;

struct AmbienteElevador {
    std::shared_ptr<Programas> programas;
    // The running executable's path, or the system's text.
    std::function<std::expected<std::filesystem::path, std::string>()> executavel;
    bool ja_e_root = false;
};

class ElevadorPkexec final : public Elevador {
public:
    explicit ElevadorPkexec(AmbienteElevador ambiente) : ambiente_(std::move(ambiente)) {}

    [[nodiscard]] std::expected<SaidaElevada, ErroElevacao>
    executar(const std::vector<std::string>& argumentos) override;

private:
    AmbienteElevador ambiente_;
};

// Runs a helper program as a plain child with fixed leading arguments before the helper's
// own ones: the test double that runs the helper modes against a temporary root.
class ElevadorFilho final : public Elevador {
public:
    ElevadorFilho(std::shared_ptr<Programas> programas, std::filesystem::path programa,
                  std::vector<std::string> antes)
        : programas_(std::move(programas)), programa_(std::move(programa)),
          antes_(std::move(antes)) {}

    [[nodiscard]] std::expected<SaidaElevada, ErroElevacao>
    executar(const std::vector<std::string>& argumentos) override;

private:
    std::shared_ptr<Programas> programas_;
    std::filesystem::path programa_;
    std::vector<std::string> antes_;
};

} // namespace vantorell
