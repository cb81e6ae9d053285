#pragma once
// The effects list: each effect of the catalog with its state on this machine, the latest
// signed version, whether an update is due, its change list and at most one notice. It only
// reads: no gate, no hosts guard, no administrator rights.

#include "api/catalogo.hpp"
#include "api/manifesto_claims.hpp"
#include "lib/configuracao.hpp"
#include "lib/erro_comando.hpp"
#include "lib/estado.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantorell {

struct EfeitoInstalado {
    std::optional<std::string> versao;
    bool completo = false;
    std::string caminho;

    friend bool operator==(const EfeitoInstalado&, const EfeitoInstalado&) = default;
};

struct EfeitoLista {
    std::string slug;
    std::string nome;
    std::optional<std::string> resumo;
    std::optional<EfeitoInstalado> instalada;
    std::optional<std::string> ultima;
    bool atualizacao = false;
    std::vector<Mudanca> mudancas;
    std::optional<std::string> aviso;
    bool neste_sistema = false;
};

// {"versao", "completo", "caminho"}, in this order.
[[nodiscard]] nlohmann::ordered_json efeito_instalado_em_json(const EfeitoInstalado& instalado);
// {"slug", "nome", "resumo", "instalada", "ultima", "atualizacao", "mudancas", "aviso",
// "nesteSistema"}, in this order.
[[nodiscard]] nlohmann::ordered_json efeito_lista_em_json(const EfeitoLista& linha);

// The catalog entry's slug, folder and file list; a failure is the user's text.
[[nodiscard]] std::expected<void, std::string> validar_efeito(const EfeitoCatalogo& efeito);

// The effect folder under the system root.
[[nodiscard]] std::filesystem::path pasta_do_efeito_instalado(const std::filesystem::path& raiz,
                                                              const EfeitoCatalogo& efeito);

// What of the effect is on disk; none when no listed bundle is there.
[[nodiscard]] std::optional<EfeitoInstalado> ler_efeito_instalado(const std::filesystem::path& raiz,
                                                                  const EfeitoCatalogo& efeito);

// Milliseconds since the Unix epoch, asked just before a manifest is verified.
using AgoraEmMs = std::function<std::int64_t()>;

// One row; never fails (every problem becomes the notice).
[[nodiscard]] EfeitoLista situacao_do_efeito(const EfeitoCatalogo& efeito, Estado& estado,
                                             const Configuracao& configuracao,
                                             const AgoraEmMs& agora);

// `listar_efeitos`: the rows of the valid catalog effects in catalog order, their lookups in
// flight together. Only a failed catalog fails the command.
[[nodiscard]] std::expected<std::vector<EfeitoLista>, ErroComando>
listar_efeitos(Estado& estado, const Configuracao& configuracao, const AgoraEmMs& agora);

} // namespace vantorell
