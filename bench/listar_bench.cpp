// listar against the fake site whose version lookups each take 100 ms on the site's side:
// the whole list, with 40 and with 200 items, against one lookup alone, in the same run.
// Also times the folder scan of 200 copies. The last line is
//   listar ratio=R uma_consulta_ms=A itens40_ms=B itens200_ms=C
// with R the larger of B/A and C/A.

#include "api/versao_assinada.hpp"
#include "apoio/cenario_cep.hpp"
#include "apoio/site_falso.hpp"
#include "apoio/site_falso_rotas_assinadas.hpp"
#include "lib/estado_teste.hpp"
#include "local/copia_local.hpp"
#include "local/listar.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace vantorell;
using namespace std::chrono_literals;
using Cronometro = std::chrono::steady_clock;

// The fixed clock and the signed claims both start from this value, so the manifest check sees the
// same time on whatever day the benchmark runs.
constexpr std::int64_t kAgora = 1'760'000'000'000;
constexpr auto kEsperaDoSite = 100ms;
// With an odd count the sorted times have one true middle element.
constexpr int kRepeticoes = 5;

double ms(Cronometro::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Times each run separately and returns the middle one. With five runs the index is 5 / 2 = 2, the
// third smallest time, so up to two unusually slow runs do not shift the result.
template <class F> double mediana(F&& medir) {
    std::vector<double> tempos;
    for (int i = 0; i < kRepeticoes; ++i) {
        const auto inicio = Cronometro::now();
        medir();
        tempos.push_back(ms(Cronometro::now() - inicio));
    }
    std::ranges::sort(tempos);
    return tempos[tempos.size() / 2];
}

// Skips the 8 characters of "product=" and cuts at the next '&'. When none follows, find returns
// npos and substr takes the rest, so "product=item-7&x=1" and "product=item-7" both give "item-7".
std::string produto_da_consulta(std::string_view consulta) {
    const auto inicio = consulta.find("product=");
    if (inicio == std::string_view::npos) {
        return {};
    }
    auto resto = consulta.substr(inicio + 8);
    return std::string(resto.substr(0, resto.find('&')));
}

// The slugs must match the keys of respostas in main, or the lookups of the listed items would be
// answered with 404.
std::string catalogo(int itens) {
    std::string s = R"({"extensoes":[)";
    for (int i = 0; i < itens; ++i) {
        const std::string slug = "item-" + std::to_string(i);
        s += (i ? "," : "");
        s += R"({"slug":")" + slug + R"(","nome":"Item )" + std::to_string(i) +
             R"(","bundle":"com.vantorell.item)" + std::to_string(i) +
             R"(","plataformas":["mac"]})";
    }
    return s + R"(],"efeitos":[]})";
}

} // namespace

int main() {
    teste::CenarioCep cep;
    // Enough server threads that the site itself never queues a lookup.
    teste::OpcoesSiteFalso opcoes;
    opcoes.threads = 256;
    teste::SiteFalso site(opcoes);
    Configuracao configuracao = teste::configuracao_com_chave(site);
    configuracao.raiz_sistema = cep.raiz();
    auto estado = teste::criar_estado_de_teste(configuracao, cep.home() / "sessao");

    // Signed once, before anything is timed.
    std::map<std::string, teste::RespostaFalsa> respostas;
    // Covers the largest list. The list of 40 uses the first 40 of the same slugs.
    for (int i = 0; i < 200; ++i) {
        const std::string slug = "item-" + std::to_string(i);
        respostas[slug] =
            teste::versao_assinada(teste::claims_de_teste(slug, "2.0.0", kAgora - 1000));
    }
    // When each lookup reached the site: how far apart the first and last of one list were.
    std::mutex trava;
    std::vector<Cronometro::time_point> chegadas;
    // The lock covers only the arrival record and is released before the sleep. Sleeping under it
    // would make the lookups wait for each other, and 200 of them would take 20 seconds. The
    // answers need no lock because they are only read once the route exists.
    site.rota("GET", "/api/v1/updates", [&](const teste::PedidoRecebido& p) {
        {
            const std::lock_guard guarda(trava);
            chegadas.push_back(Cronometro::now());
        }
        std::this_thread::sleep_for(kEsperaDoSite);
        const auto it = respostas.find(produto_da_consulta(p.consulta));
        return it != respostas.end() ? it->second : teste::RespostaFalsa::json("{}", 404);
    });
    site.rota("GET", "/api/account/overview",
              teste::RespostaFalsa::json(R"({"email":"a@b.test"})"));
    const RelogioFixo relogio(kAgora);

    // The folder scan: 200 copies with manifests and signatures.
    for (int i = 0; i < 200; ++i) {
        const std::string bundle = "com.vantorell.copia" + std::to_string(i);
        cep.copia(cep.usuario(), bundle, teste::manifesto_cep(bundle, "Copia", "1.0.0"), true);
    }
    std::size_t achadas = 0;
    const double varredura =
        mediana([&] { achadas = listar_copias_nos_escopos(cep.raiz()).size(); });
    std::printf("varredura copias=%zu ms=%.2f\n", achadas, varredura);
    // Clears the scanned copies so that the listings timed below start without them.
    std::filesystem::remove_all(cep.usuario());

    // The baseline for the ratio. It includes the site's 100 ms wait, so it cannot be zero when it
    // divides later.
    const double uma = mediana([&] {
        const auto r =
            buscar_versao_assinada(estado.estado->cliente, "item-0", std::nullopt, std::nullopt);
        if (!r) {
            std::fprintf(stderr, "lookup failed: %s\n", r.error().mensagem.c_str());
            std::exit(1);
        }
    });
    std::printf("uma consulta ms=%.1f\n", uma);

    std::map<int, double> por_itens;
    for (const int itens : {40, 200}) {
        site.rota("GET", "/api/app/catalogo", teste::RespostaFalsa::json(catalogo(itens)));
        por_itens[itens] = mediana([&] {
            const auto lista = listar(*estado.estado, configuracao, {}, relogio);
            // A short list or an item with a notice ends the run, since a lookup that failed early
            // would make the listing look faster than it is.
            if (!lista || lista->itens.size() != static_cast<std::size_t>(itens) ||
                std::ranges::any_of(
                    lista->itens, [](const ItemLista& i) { return i.estado.aviso.has_value(); })) {
                std::fprintf(stderr, "listar with %d items failed\n", itens);
                std::exit(1);
            }
        });
        std::printf("listar itens=%d ms=%.1f\n", itens, por_itens[itens]);
        {
            // The handler writes this vector from the server's threads, hence the lock. Counting
            // back from the end picks the last repetition: with one lookup per item, 5 single
            // lookups and 5 lists of 40 leave 205 arrivals, and index 205 - 40 = 165 is the first
            // of the fifth list.
            const std::lock_guard guarda(trava);
            const auto ultima = chegadas.back();
            std::printf("listar itens=%d chegadas_espalhadas_ms=%.1f\n", itens,
                        ms(ultima - chegadas[chegadas.size() - static_cast<std::size_t>(itens)]));
        }
    }
    // The slower of the two lists decides. With 105 ms for one lookup and lists of 120 and 168 ms,
    // the ratio is 168 / 105 = 1.60.
    const double razao = std::max(por_itens[40], por_itens[200]) / uma;
    std::printf("listar ratio=%.2f uma_consulta_ms=%.1f itens40_ms=%.1f itens200_ms=%.1f\n", razao,
                uma, por_itens[40], por_itens[200]);
    return 0;
}
