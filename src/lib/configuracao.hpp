#pragma once
// Every setting of the system in one record. The product fills it from build-time
// constants (configuracao_produto); tests fill their own. Nothing here is read from the
// environment or from a file at run time.

#include "versao_app.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorell {

// The hosts a package download may come from; host names, compared lower-cased.
struct HostsDeDownload {
    // The maker's domain: itself or any sub-domain.
    std::string dominio_do_site;
    // A storage provider's domain: sub-domains only.
    std::string dominio_de_armazenamento;
    // A code host: exactly this host.
    std::string host_de_codigo;
    // That code host's user-content domain: sub-domains only.
    std::string dominio_de_conteudo;
};

struct Configuracao {
    // Application version, as sent in the User-Agent and answered by `inicio`.
    std::string versao_app{kVersaoApp};

    // Site base address: one https origin, no path, no trailing "/".
    std::string endereco_do_site;
    // Local development address the URL opener may also open.
    std::string endereco_local;
    // Hosts a package download may come from.
    HostsDeDownload hosts_de_download;

    // PEM public key that verifies version manifests.
    std::string chave_publica_manifesto;
    // Public key (minisign form) that verifies the application's own updates.
    std::string chave_publica_atualizador;

    // Root that the macOS paths (/Library/..., /Applications) hang from; "/" in the product.
    std::filesystem::path raiz_sistema = "/";

    // The programs the diagnostics report runs in place of the Mac's (a missing one gives
    // the report's fallback), and the time limit of each run.
    std::filesystem::path programa_sw_vers = "/usr/bin/sw_vers";
    std::filesystem::path programa_defaults = "/usr/bin/defaults";
    std::chrono::milliseconds limite_programa_diagnostico{5'000};

    // Time limits of the site clients.
    std::chrono::milliseconds limite_conexao{15'000};
    std::chrono::milliseconds limite_pedido{30'000};
    std::chrono::milliseconds limite_leitura_download{60'000};
    // Slowest average speed of a download, in bytes per second, kept up for the length of
    // the read limit; one that stays under it that long is given up as stalled, so a server
    // that trickles bytes cannot hold the operation for hours. 0: no floor.
    std::uint32_t velocidade_minima_download = 1024;
    // Largest package taken when its signed version gives no size.
    std::uint64_t limite_download_sem_tamanho = std::uint64_t{4} << 30;
    // Longest wait for the process list of the hosts guard; it also bounds how long the
    // window can freeze when the list is asked for on the main thread.
    std::chrono::milliseconds limite_lista_processos{2'000};

    // Tests only: a CA bundle to trust instead of the system's, and libcurl connect-to
    // entries ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT") that send a real host name to a
    // loopback server. Empty in the product.
    std::filesystem::path arquivo_ca;
    std::vector<std::string> conectar_a;
};

} // namespace vantorell
