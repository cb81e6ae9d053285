// The attacks on a software update, end to end through `instalar` against the fake site:
// each is refused with its text, and nothing outside the downloads folder changes.

#include "api/relogio.hpp"
#include "apoio/chaves_teste.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "apoio_pastas.hpp"
#include "cenario_instalacao.hpp"
#include "painel/fila.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::CenarioInstalacao;
using teste::Entrega;
using teste::RespostaFalsa;

// In milliseconds: 7 × 24 × 3600 × 1000.
constexpr std::int64_t sete_dias = 604'800'000;
// Relative to the home and without a leading slash, like the keys `arvore` makes.
const std::string downloads = "Library/Caches/Vantorell/App/downloads";

// The whole home tree but the downloads folder, where a failed transfer may leave its part.
teste::Arvore fora_dos_downloads(const fs::path& home) {
    // The folder's own entry goes too, since a refused install may be the first to create it. The
    // "/" in the prefix keeps a sibling whose name merely starts with "downloads" in the
    // comparison.
    auto a = teste::arvore(home);
    std::erase_if(a, [](const auto& par) {
        return par.first == downloads || par.first.starts_with(downloads + "/");
    });
    return a;
}

// The signed version of 1.1.0 as `oferecer` made it, with these claims changed.
void assinar(CenarioInstalacao& c, const std::function<void(nlohmann::ordered_json&)>& mudar,
             const teste::ChaveTeste& chave = teste::chave_do_site()) {
    // Rebuilds the package that `oferecer` serves by default, so digest and size still fit the
    // bytes and the change made by `mudar` is the one thing wrong.
    const std::string pacote =
        teste::montar_zip(teste::pacote_zxp(CenarioInstalacao::bundle, "1.1.0"));
    auto claims = teste::claims_de_teste(CenarioInstalacao::slug, "1.1.0", agora_em_ms() - 1000);
    claims["sha256"] = teste::sha256_hex(pacote);
    claims["sizeBytes"] = pacote.size();
    // Runs after the good claims are filled in and before signing, so it can replace or erase any
    // of them and the signature still covers the result.
    mudar(claims);
    teste::rota_versao_estavel(c.site, teste::versao_assinada(claims, std::nullopt, chave));
}

// A package of the right bundle and version, but not the one signed: a helper of its own in
// place of the page, and no larger than the signed one (so only the digest can tell).
std::string pacote_arbitrario() {
    auto entradas = teste::pacote_zxp(CenarioInstalacao::bundle, "1.1.0");
    // The manifest stays, so a check of bundle id and version finds what it expects.
    std::erase_if(entradas, [](const auto& e) {
        return e.nome != "CSXS/manifest.xml" && e.nome != "META-INF/signatures.xml" &&
               e.nome != "CSXS/";
    });
    entradas.push_back(teste::zip_arquivo("bin/ajudante", "#!/bin/sh\nrm -rf ~\n", 0755));
    return teste::montar_zip(entradas);
}

void servir_pacote(CenarioInstalacao& c, RespostaFalsa r) {
    c.site.rota("GET", "/pacotes/painel.zxp", std::move(r));
}

// Each case starts from a new scenario with 1.0.0 installed, 0.9.0 kept as the previous copy and a
// good offer of 1.1.0, then spoils one part of that offer. The expected text shows which check
// refused, so a case that is stopped by a different check fails here.
TEST(AtaquesDeAtualizacao, CadaUmRecusadoSemMudarNada) {
    const std::string digest = "O arquivo baixado não confere com a versão assinada. Nada foi "
                               "instalado; tente de novo.";
    struct Caso {
        const char* ataque;
        std::function<void(CenarioInstalacao&)> montar;
        std::string mensagem;
        bool so_o_comeco = false; // the text goes on with the client's own words
    };
    const Caso casos[] = {
        {"pacote arbitrário",
         [](CenarioInstalacao& c) {
             // The signed claims stay as offered; only the bytes differ.
             RespostaFalsa r;
             r.corpo = pacote_arbitrario();
             servir_pacote(c, r);
         },
         digest},
        {"manifesto antigo reapresentado",
         [](CenarioInstalacao& c) {
             assinar(c, [](auto& claims) {
                 claims["version"] = "0.9.0";
                 // One minute past seven days, so the age is clearly over the limit. The version
                 // is also below the installed 1.0.0, yet the expected text is the one about age.
                 claims["signedAt"] = agora_em_ms() - sete_dias - 60'000;
             });
         },
         "assinatura antiga demais"},
        {"congelamento",
         [](CenarioInstalacao& c) {
             assinar(c, [](auto& claims) {
                 // The same version as the installed copy: an old but properly signed answer that
                 // would hide newer releases.
                 claims["version"] = "1.0.0";
                 claims["signedAt"] = agora_em_ms() - sete_dias - 60'000;
             });
         },
         "assinatura antiga demais"},
        {"assinado no futuro",
         [](CenarioInstalacao& c) {
             // 3,600,000 ms is one hour ahead of this computer's clock.
             assinar(c, [](auto& claims) { claims["signedAt"] = agora_em_ms() + 3'600'000; });
         },
         "assinada no futuro (o relógio do computador está certo?)"},
        {"dados sem fim sem tamanho assinado",
         [](CenarioInstalacao& c) {
             // With no signed size, the configured limit is what ends the endless body: 1 << 20 is
             // 1,048,576, the number in the expected text.
             assinar(c, [](auto& claims) { claims.erase("sizeBytes"); });
             c.ambiente.configuracao.limite_download_sem_tamanho = 1 << 20;
             RespostaFalsa r;
             r.entrega = Entrega::sem_fim;
             servir_pacote(c, r);
         },
         "download interrompido: more than 1048576 bytes"},
        {"dados sem fim além do tamanho assinado",
         [](CenarioInstalacao& c) {
             // The claims still carry the signed size, so the transfer is cut by that promise and
             // not by the configured limit.
             RespostaFalsa r;
             r.entrega = Entrega::sem_fim;
             servir_pacote(c, r);
         },
         "arquivo maior que o prometido pela versão assinada"},
        {"recuperação lenta",
         [](CenarioInstalacao& c) {
             // The pause of 1500 ms between pieces is five times the read limit of 300 ms, so the
             // transfer stalls past the limit.
             c.ambiente.configuracao.limite_leitura_download = std::chrono::milliseconds(300);
             RespostaFalsa r;
             r.corpo = teste::montar_zip(teste::pacote_zxp(CenarioInstalacao::bundle, "1.1.0"));
             r.entrega = Entrega::gota_a_gota;
             r.intervalo = std::chrono::milliseconds(1500);
             servir_pacote(c, r);
         },
         "download interrompido: ", true},
        {"conta-gotas",
         [](CenarioInstalacao& c) {
             // Here the pauses of 10 ms are far below the limit of 1000 ms, so a limit on single
             // pauses alone would never fire; the transfer as a whole has to be judged too slow.
             c.ambiente.configuracao.limite_leitura_download = std::chrono::milliseconds(1000);
             RespostaFalsa r;
             r.corpo = teste::montar_zip(teste::pacote_zxp(CenarioInstalacao::bundle, "1.1.0"));
             r.entrega = Entrega::gota_a_gota;
             r.intervalo = std::chrono::milliseconds(10);
             servir_pacote(c, r);
         },
         "download interrompido: ", true},
        {"manifesto de outro produto",
         [](CenarioInstalacao& c) {
             // The text names the product found first and the one asked for second.
             assinar(c, [](auto& claims) { claims["product"] = "outro"; });
         },
         "a versão assinada é de outro, não de painel"},
        {"manifesto assinado por outra chave",
         [](CenarioInstalacao& c) {
             // The claims are left untouched, so the signing key is the only difference.
             assinar(
                 c, [](auto&) {}, teste::outra_chave_rsa());
         },
         "a assinatura não confere"},
        {"endereço de download em outro host",
         [](CenarioInstalacao& c) {
             // The address the site hands out is itself refused, so the text is about the host and
             // not about the bytes.
             c.site.rota("GET", "/api/download/painel",
                         RespostaFalsa::redirecionar("https://espelho.example/pacotes/painel.zxp"));
         },
         "endereço de download fora dos servidores da Vantorell"},
        {"servidor de arquivos redireciona para outro host",
         [](CenarioInstalacao& c) {
             // Unlike the case before, this redirect comes from the file server and is followed;
             // what the other host serves is then caught by the digest.
             servir_pacote(
                 c, RespostaFalsa::redirecionar("https://espelho.example/pacotes/outro.zxp"));
             RespostaFalsa r;
             r.corpo = pacote_arbitrario();
             c.site.rota("GET", "/pacotes/outro.zxp", r);
         },
         digest},
        {"servidor de arquivos redireciona para http",
         [](CenarioInstalacao& c) {
             // What is refused here is the step down from https to http.
             servir_pacote(
                 c, RespostaFalsa::redirecionar("http://downloads.vantorell.example/painel.zxp"));
         },
         "baixar: ", true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.ataque);
        CenarioInstalacao c;
        c.copia_instalada("1.0.0");
        teste::criar_copia(c.anterior(), "0.9.0", CenarioInstalacao::bundle);
        ASSERT_TRUE(modificar_fila([](auto& fila) { fila = {"painel"}; }));
        c.oferecer("1.1.0");
        caso.montar(c);
        // Taken after the case has been set up, so what the setup wrote is not counted as a change
        // made by the install.
        const auto antes = fora_dos_downloads(c.home());
        auto r = c.instalar();
        ASSERT_FALSE(r) << "installed " << *r;
        if (caso.so_o_comeco) {
            EXPECT_TRUE(r.error().mensagem.starts_with(caso.mensagem)) << r.error().mensagem;
        } else {
            EXPECT_EQ(r.error().mensagem, caso.mensagem);
        }
        EXPECT_EQ(r.error().codigo, std::nullopt);
        EXPECT_EQ(fora_dos_downloads(c.home()), antes);
        // The downloads folder was left out of the tree comparison, so it gets its own check: the
        // folder may exist, but neither a finished package nor a partial transfer may remain.
        for (const auto& [p, _] : teste::arvore(c.pasta_do_app() / "downloads")) {
            EXPECT_FALSE(p.ends_with(".zxp")) << "a package stays in the downloads: " << p;
            EXPECT_FALSE(p.ends_with(".part")) << "a transfer stays in the downloads: " << p;
        }
        EXPECT_TRUE(c.estado->operacao.tentar()) << "the gate is given back";
    }
}

} // namespace
} // namespace vantorell
