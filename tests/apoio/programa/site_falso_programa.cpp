// The fake site as a program: serves scripted answers on 127.0.0.1 until SIGINT or SIGTERM.
//
//   site-falso [--nome HOST]... [--rotas FILE]
//
// FILE is a JSON object whose keys are "METHOD /path" and whose values are
// {"status": 200, "corpo": "...", "tipo": "application/json", "cabecalhos": [["N", "V"]]}
// (every member optional); "arquivo": "PATH" takes the body from a file instead of "corpo". Prints
// "porta PORT" and "ca FILE" on two lines once it listens.

#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

using vantorell::teste::RespostaFalsa;
using vantorell::teste::SiteFalso;

bool carregar_rotas(SiteFalso& site, const std::string& caminho) {
    const auto texto = vantorell::teste::ler_arquivo(caminho);
    if (!texto) {
        std::cerr << "site-falso: cannot read " << caminho << "\n";
        return false;
    }
    try {
        const auto rotas = nlohmann::json::parse(*texto);
        for (const auto& [chave, valor] : rotas.items()) {
            const auto espaco = chave.find(' ');
            if (espaco == std::string::npos) {
                std::cerr << "site-falso: route key without a method: " << chave << "\n";
                return false;
            }
            RespostaFalsa r;
            r.status = valor.value("status", 200);
            r.corpo = valor.value("corpo", std::string());
            if (valor.contains("arquivo")) {
                const auto corpo =
                    vantorell::teste::ler_arquivo(valor.at("arquivo").get<std::string>());
                if (!corpo) {
                    std::cerr << "site-falso: cannot read the body of " << chave << "\n";
                    return false;
                }
                r.corpo = *corpo;
            }
            r.tipo = valor.value("tipo", std::string("application/json"));
            if (valor.contains("cabecalhos")) {
                for (const auto& par : valor.at("cabecalhos")) {
                    r.com(par.at(0).get<std::string>(), par.at(1).get<std::string>());
                }
            }
            site.rota(chave.substr(0, espaco), chave.substr(espaco + 1), std::move(r));
        }
    } catch (const nlohmann::json::exception& e) {
        std::cerr << "site-falso: " << caminho << ": " << e.what() << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    vantorell::teste::OpcoesSiteFalso opcoes;
    std::vector<std::string> nomes;
    std::string rotas;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--nome" && i + 1 < argc) {
            nomes.emplace_back(argv[++i]);
        } else if (arg == "--rotas" && i + 1 < argc) {
            rotas = argv[++i];
        } else {
            std::cerr << "usage: site-falso [--nome HOST]... [--rotas FILE]\n";
            return 2;
        }
    }
    if (!nomes.empty()) {
        opcoes.nomes = nomes;
    }

    // Block the stop signals before any thread starts, then wait for one of them.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    SiteFalso site(opcoes);
    site.rota("GET", "/api/health", RespostaFalsa::json("{}"));
    if (!rotas.empty() && !carregar_rotas(site, rotas)) {
        return 1;
    }
    std::cout << "porta " << site.porta() << "\nca " << site.arquivo_ca().string() << std::endl;

    int sinal = 0;
    sigwait(&sinais, &sinal);
    return 0;
}
