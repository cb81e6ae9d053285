#pragma once
// An `Estado` for tests: real clients for the given settings, a fresh jar and an in-memory
// secret store whose items the test can inspect.

#include "lib/estado.hpp"
#include "plataforma/cofre_memoria.hpp"

#include <filesystem>
#include <memory>

namespace vantorell::teste {

struct EstadoDeTeste {
    std::unique_ptr<Estado> estado;
    CofreMemoria* cofre = nullptr; // owned by the state
};

inline EstadoDeTeste criar_estado_de_teste(const Configuracao& configuracao,
                                           std::filesystem::path arquivo_sessao) {
    auto jarra = std::make_shared<JarraCookies>();
    auto cliente = criar_cliente(configuracao, jarra);
    auto sem = criar_cliente_sem_redirecionamento(configuracao, jarra);
    if (!cliente || !sem) {
        std::abort();
    }
    auto cofre = std::make_unique<CofreMemoria>();
    CofreMemoria* ponteiro = cofre.get();
    auto estado = std::make_unique<Estado>(std::move(*cliente), std::move(*sem), std::move(jarra),
                                           std::move(cofre), std::move(arquivo_sessao));
    return EstadoDeTeste{std::move(estado), ponteiro};
}

} // namespace vantorell::teste
