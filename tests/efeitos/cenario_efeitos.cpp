#include "cenario_efeitos.hpp"

#include "api/relogio.hpp"
#include "plataforma/elevador_pkexec.hpp"
#include "plataforma/programas.hpp"

namespace vantorell::teste {
namespace {

// Splits the query at each "&": for "a=1&product=brilho" the second piece matches and the text
// after its first 8 characters, "brilho", is returned. Values are not percent-decoded, and a query
// without the key gives an empty string.
std::string produto_da_consulta(const std::string& consulta) {
    std::size_t inicio = 0;
    while (inicio <= consulta.size()) {
        std::size_t fim = consulta.find('&', inicio);
        if (fim == std::string::npos) {
            fim = consulta.size();
        }
        const std::string par = consulta.substr(inicio, fim - inicio);
        if (par.starts_with("product=")) {
            return par.substr(8);
        }
        inicio = fim + 1;
    }
    return {};
}

} // namespace

CenarioEfeitos::CenarioEfeitos()
    : site([] {
          OpcoesSiteFalso o;
          o.nomes = {"site.test", "downloads.vantorell.example"};
          return o;
      }()),
      configuracao([&] {
          Configuracao c = configuracao_com_chave(site);
          c.raiz_sistema = disco.raiz;
          c.hosts_de_download.dominio_do_site = "vantorell.example";
          return c;
      }()),
      estado(criar_estado_de_teste(configuracao, home.caminho() / "sessao.bin")) {
    // The body is built per request, so effects added after construction appear in the next
    // catalog answer.
    site.rota("GET", "/api/app/catalogo", [this](const PedidoRecebido&) {
        std::lock_guard t(trava);
        nlohmann::json corpo = {{"extensoes", nlohmann::json::array()}, {"efeitos", efeitos}};
        return RespostaFalsa::json(corpo.dump());
    });
    site.rota("GET", "/api/v1/updates", [this](const PedidoRecebido& pedido) {
        std::lock_guard t(trava);
        const auto it = versoes.find(produto_da_consulta(pedido.consulta));
        return it == versoes.end() ? RespostaFalsa::json(R"({"error":"sem versão"})", 404)
                                   : it->second;
    });
    // Needs no lock, because it only echoes the product into the address: "brilho" leads to
    // "pacotes/brilho.zip", the route that `efeito` registers.
    site.rota("POST", "/api/v1/updates/download", [](const PedidoRecebido& pedido) {
        const std::string produto = nlohmann::json::parse(pedido.corpo).at("product");
        return RespostaFalsa::json(nlohmann::json{
            {"url", "https://downloads.vantorell.example/pacotes/" + produto +
                        ".zip"}}.dump());
    });
}

void CenarioEfeitos::efeito(const std::string& slug, const std::string& pasta,
                            const std::vector<std::string>& arquivos, const std::string& versao,
                            std::optional<std::vector<EntradaZipTeste>> pacote) {
    std::vector<EntradaZipTeste> entradas;
    if (pacote) {
        entradas = *pacote;
    } else {
        for (const std::string& arquivo : arquivos) {
            // Cuts a four-character extension, so "Foo.aex" gives the bundle Foo.plugin. Listed
            // names must therefore end in one.
            const auto bundle = bundle_completo(arquivo.substr(0, arquivo.size() - 4));
            entradas.insert(entradas.end(), bundle.begin(), bundle.end());
        }
    }
    const std::string bytes = montar_zip(entradas);
    auto claims = claims_de_teste(slug, versao, agora_em_ms());
    // Digest and size come from the real bytes and must be set before the claims are signed below.
    // Replacing the bytes in `pacotes` later leaves the signed digest describing the old package.
    claims["sha256"] = sha256_hex(bytes);
    claims["sizeBytes"] = bytes.size();
    std::lock_guard t(trava);
    efeitos.push_back({{"slug", slug},
                       {"nome", "Efeito " + slug},
                       {"resumo", "Resumo de " + slug},
                       {"pasta", pasta},
                       {"arquivos", arquivos},
                       {"plataformas", {"windows", "mac"}}});
    // A repeated slug overwrites its version and bytes but adds a second catalog entry above.
    versoes[slug] = versao_assinada(claims);
    pacotes[slug] = bytes;
    // The package itself, for a run with the real download.
    site.rota("GET", "/pacotes/" + slug + ".zip", [this, slug](const PedidoRecebido&) {
        // Locks for itself because this body runs at request time, outside the lock that `efeito`
        // takes.
        std::lock_guard t2(trava);
        RespostaFalsa r;
        r.corpo = pacotes[slug];
        r.tipo = "application/zip";
        return r;
    });
}

std::shared_ptr<Elevador> CenarioEfeitos::ajudante_real() const {
    return std::make_shared<ElevadorFilho>(criar_programas_do_sistema(), PROGRAMA_AJUDANTE,
                                           std::vector<std::string>{disco.raiz.string()});
}

AmbienteEfeitos CenarioEfeitos::ambiente(std::shared_ptr<Elevador> elevador) {
    AmbienteEfeitos a;
    a.configuracao = configuracao;
    a.exigir_hosts_fechados = [this]() -> std::expected<void, ErroComando> {
        std::lock_guard t(trava);
        ++consultas_de_hosts;
        if (hosts.empty()) {
            return {};
        }
        // Answers are used up in order: with one success and one error queued, the first check
        // passes, the second fails and the third passes again because the queue is empty.
        auto resposta = hosts.front();
        hosts.pop_front();
        return resposta;
    };
    a.progresso = [this](std::string_view slug, std::string_view fase, std::uint64_t recebidos,
                         std::optional<std::uint64_t> total) {
        std::lock_guard t(trava);
        eventos.push_back({std::string(slug), std::string(fase), recebidos, total});
    };
    a.baixar = [this](std::string_view endereco, const std::filesystem::path& pacote,
                      std::optional<std::uint64_t> tamanho,
                      const AoBaixarEfeito& ao_baixar) -> std::expected<std::string, std::string> {
        std::string bytes;
        {
            // The lock ends with this block. `ao_baixar` may lead to the progress callback, which
            // takes the same non-recursive mutex and would deadlock if it were still held.
            std::lock_guard t(trava);
            const std::string nome(endereco.substr(endereco.rfind('/') + 1));
            const auto it = pacotes.find(nome.substr(0, nome.size() - 4));
            if (it == pacotes.end()) {
                return std::unexpected(std::string("baixar: 404"));
            }
            bytes = it->second;
            baixados.push_back(pacote);
        }
        escrever_arquivo(pacote, bytes);
        // Reports the whole package in a single step, then returns the digest of the bytes
        // actually written.
        ao_baixar(bytes.size(), tamanho);
        return sha256_hex(bytes);
    };
    a.elevador = std::move(elevador);
    a.bloqueantes = &bloqueantes;
    a.agora = [] {
        return agora_em_ms();
    };
    return a;
}

std::vector<std::string> CenarioEfeitos::fases(const std::string& slug) {
    // Copies the phases in arrival order, repeats included, so the caller can compare them without
    // holding the lock.
    std::lock_guard t(trava);
    std::vector<std::string> lista;
    for (const EventoProgresso& e : eventos) {
        if (e.slug == slug) {
            lista.push_back(e.fase);
        }
    }
    return lista;
}

} // namespace vantorell::teste
