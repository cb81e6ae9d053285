#pragma once
// One extension's install road for tests: a temporary HOME, the fake site answering the
// catalog, the account, a signed version, the download address and the package itself, and
// the job's environment recording every event.

#include "apoio/home_temporario.hpp"
#include "apoio/site_falso.hpp"
#include "apoio/zip_escritor.hpp"
#include "lib/estado.hpp"
#include "local/instalacao.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::teste {

struct EventoProgresso {
    std::string slug;
    std::string fase;
    std::uint64_t recebidos = 0;
    std::optional<std::uint64_t> total;
};

// A manifest naming this bundle id and version.
[[nodiscard]] std::string manifesto_zxp(std::string_view bundle, std::string_view versao);
// A signed package's entries: manifest, signature file, an index and an executable helper.
[[nodiscard]] std::vector<EntradaZipTeste> pacote_zxp(std::string_view bundle,
                                                      std::string_view versao);

class CenarioInstalacao {
public:
    static constexpr const char* slug = "painel";
    static constexpr const char* bundle = "com.vantorell.painel";

    CenarioInstalacao();
    ~CenarioInstalacao();

    // The catalog holds one item with these fields.
    void item(std::vector<std::string> plataformas = {"mac"},
              std::vector<std::string> antigos = {});
    // The site offers `versao`, signed, with this package (its digest and size signed too,
    // unless a lie is given).
    void oferecer(const std::string& versao, const std::string& bytes_do_pacote,
                  std::optional<std::string> sha256_assinado = std::nullopt);
    void oferecer(const std::string& versao) {
        oferecer(versao, montar_zip(pacote_zxp(bundle, versao)));
    }

    [[nodiscard]] std::expected<std::string, ErroComando> instalar(std::string_view s = slug);
    [[nodiscard]] std::vector<std::string> fases() const;
    [[nodiscard]] std::vector<EventoProgresso> eventos() const;

    [[nodiscard]] std::filesystem::path home() const { return home_.caminho(); }
    [[nodiscard]] std::filesystem::path pasta_cep() const;
    [[nodiscard]] std::filesystem::path destino() const { return pasta_cep() / bundle; }
    [[nodiscard]] std::filesystem::path pasta_do_app() const;
    [[nodiscard]] std::filesystem::path anterior() const {
        return pasta_do_app() / "anterior" / bundle;
    }
    [[nodiscard]] std::filesystem::path staging() const {
        return pasta_do_app() / "staging" / bundle;
    }
    [[nodiscard]] std::filesystem::path troca_pendente() const;

    // A copy in the user's folder at this version.
    void copia_instalada(const std::string& versao, std::string_view nome = bundle);

    HomeTemporario home_;
    SiteFalso site;
    Configuracao configuracao;
    std::unique_ptr<Estado> estado;
    AmbienteInstalacao ambiente;
    // What the host listing answers, call by call (the last repeats); empty: none.
    std::vector<std::vector<std::string>> hosts;

private:
    mutable std::mutex trava_;
    std::vector<EventoProgresso> eventos_;
    std::size_t chamadas_de_hosts_ = 0;
};

// Every path under a folder (links not followed), relative, sorted.
[[nodiscard]] std::vector<std::string> caminhos_sob(const std::filesystem::path& raiz);
[[nodiscard]] std::string ler(const std::filesystem::path& caminho);
[[nodiscard]] std::string sha256_hex(std::string_view dados);

} // namespace vantorell::teste
