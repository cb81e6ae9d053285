// Sudden death after every file step of the install and remove helper modes: each bundle
// stays whole at the old or the new version, or is whole or absent when removed; the list
// never reads a half-removed bundle as installed; the next run clears what was left.

#include "ajudante_teste.hpp"
#include "apoio/parada_no_passo.hpp"
#include "efeitos/lista_efeitos.hpp"
#include "efeitos/modos_ajudante.hpp"
#include "efeitos/trocas_efeito.hpp"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using namespace teste;

TEST(PontosDeParada, EfetivarTrocasDoEfeito) {
    CenarioAjudante c;
    const fs::path efeito = c.efeito("Brilho");
    auto velho = [&](const std::string& tronco) {
        escrever_arquivo(efeito / (tronco + ".plugin/Contents/MacOS/" + tronco), "velho");
        escrever_arquivo(efeito / (tronco + ".plugin/Contents/Velho"), "sai");
    };
    auto entradas = bundle_completo("Foo");
    for (auto& e : bundle_completo("Bar")) {
        entradas.push_back(e);
    }
    const auto pacote = c.pacote("brilho.zip", entradas);
    const std::vector<std::string> argumentos = [&] {
        std::vector<std::string> a = {"vantorell", "--efeito-instalar"};
        for (auto& g : c.grupo(pacote, "Brilho", "2.0", "Foo.aex,Bar.aex")) {
            a.push_back(g);
        }
        return a;
    }();
    auto preparar = [&] {
        fs::remove_all(efeito);
        velho("Foo");
        velho("Bar");
        escrever_arquivo(efeito / "versao.txt", "1.0");
    };
    preparar();
    const Arvore foo_velho = ler_arvore(efeito / "Foo.plugin");
    const Arvore bar_velho = ler_arvore(efeito / "Bar.plugin");
    auto operacao = [&] {
        return std::to_string(static_cast<int>(modo_instalar_efeitos(c.raiz, argumentos)));
    };
    ASSERT_EQ(operacao(), "0");
    const Arvore depois = ler_arvore(efeito);
    const Arvore foo_novo = ler_arvore(efeito / "Foo.plugin");
    const Arvore bar_novo = ler_arvore(efeito / "Bar.plugin");
    ASSERT_NE(foo_novo, foo_velho);

    // Deaths after which both bundles are new while "versao.txt" still names the old version:
    // not broken (the next run completes it), but the list offers an update until then.
    std::size_t versao_atrasada = 0;
    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        const Arvore foo = ler_arvore(efeito / "Foo.plugin");
        const Arvore bar = ler_arvore(efeito / "Bar.plugin");
        if (foo != foo_velho && foo != foo_novo) {
            problemas.push_back("Foo.plugin is neither the old nor the new bundle");
        }
        if (bar != bar_velho && bar != bar_novo) {
            problemas.push_back("Bar.plugin is neither the old nor the new bundle");
        }
        const std::string versao = ler_arvore(efeito)["versao.txt"];
        if (versao == "0644:2.0" && (foo != foo_novo || bar != bar_novo)) {
            problemas.push_back("versao.txt names the new version before every bundle is new");
        }
        if (versao != "0644:2.0" && foo == foo_novo && bar == bar_novo) {
            ++versao_atrasada;
        }
        if (operacao() != "0") {
            problemas.push_back("the next run of the helper failed");
            return problemas;
        }
        if (ler_arvore(efeito) != depois) {
            problemas.push_back("after the next run the effect folder is not the new version "
                                "alone");
        }
        return problemas;
    };
    const Placar placar = percorrer_pontos_de_parada("efeito", preparar, operacao, conferir);
    std::printf("  bundles novos com versao.txt antiga=%zu\n", versao_atrasada);
    EXPECT_GT(placar.pontos, 0U);
    EXPECT_EQ(placar.quebradas, 0U) << placar.resumo();
}

// Six files a bundle, so that a death can fall between any two of its deletions.
void bundle_de_seis(const fs::path& efeito, const std::string& nome, const std::string& conteudo) {
    for (int i = 0; i < 6; ++i) {
        escrever_arquivo(efeito / nome / "Contents/Resources" / ("f" + std::to_string(i)),
                         conteudo);
    }
}

// Two installed bundles with staged new ones, and a third named in the commit with none
// staged: its move fails after the first two are in place, and the commit is undone.
void montar_troca_que_falha(const fs::path& efeito, const std::string& a, const std::string& b) {
    bundle_de_seis(efeito, a + ".plugin", "velho " + a);
    bundle_de_seis(efeito, b + ".plugin", "velho " + b);
    bundle_de_seis(efeito, a + ".plugin.novo", "novo " + a);
    bundle_de_seis(efeito, b + ".plugin.novo", "novo " + b);
}

std::vector<TrocaPendente> troca_que_falha(const std::string& a, const std::string& b,
                                           const std::string& sem_novo) {
    std::vector<TrocaPendente> lista;
    for (const std::string& nome : {a, b, sem_novo}) {
        lista.push_back({nome + ".plugin.novo", nome + ".plugin"});
    }
    return lista;
}

// The commit's code, as text ("0" on success).
std::string efetivar_em(const fs::path& efeito, const std::vector<TrocaPendente>& lista) {
    auto pasta = abrir_pasta(efeito);
    if (!pasta) {
        return "abrir";
    }
    const auto r = efetivar_trocas(*pasta, lista, {});
    return r ? std::string("0") : std::to_string(static_cast<int>(r.error()));
}

// Each bundle is its old or its new tree, whole.
std::vector<std::string>
bundles_inteiros(const fs::path& efeito,
                 const std::map<std::string, std::pair<Arvore, Arvore>>& versoes) {
    std::vector<std::string> problemas;
    for (const auto& [nome, velho_novo] : versoes) {
        const Arvore visto = ler_arvore(efeito / nome);
        if (visto != velho_novo.first && visto != velho_novo.second) {
            problemas.push_back(nome + " is neither the old nor the new bundle, whole");
        }
    }
    return problemas;
}

// A commit that fails on its last bundle puts back what it had replaced: a death at any step
// of that undo leaves each bundle at its place and whole, old or new, never half-deleted.
TEST(PontosDeParada, DesfazerTrocasDoEfeito) {
    PastaTemporaria temp;
    const fs::path efeito = temp.caminho() / "Brilho";
    auto preparar = [&] {
        fs::remove_all(efeito);
        montar_troca_que_falha(efeito, "A", "B");
    };
    const std::vector<TrocaPendente> lista = troca_que_falha("A", "B", "C");
    auto operacao = [&] {
        return efetivar_em(efeito, lista);
    };
    preparar();
    const Arvore antes = ler_arvore(efeito);
    const std::map<std::string, std::pair<Arvore, Arvore>> versoes = {
        {"A.plugin", {ler_arvore(efeito / "A.plugin"), ler_arvore(efeito / "A.plugin.novo")}},
        {"B.plugin", {ler_arvore(efeito / "B.plugin"), ler_arvore(efeito / "B.plugin.novo")}}};
    ASSERT_EQ(operacao(), "13");
    Arvore sem_novos = antes;
    std::erase_if(sem_novos,
                  [](const auto& e) { return e.first.find(".novo") != std::string::npos; });
    ASSERT_EQ(ler_arvore(efeito), sem_novos) << "the undo puts the old bundles back";

    auto conferir = [&](const DesfechoDaParada&) {
        return bundles_inteiros(efeito, versoes);
    };
    const Placar placar = percorrer_pontos_de_parada("desfazer", preparar, operacao, conferir);
    EXPECT_GT(placar.pontos, 0U);
    EXPECT_EQ(placar.quebradas, 0U) << placar.resumo();
}

// A bundle with its executable and `arquivos` files in all (a real one holds hundreds).
std::vector<EntradaZipTeste> bundle_de(const std::string& tronco, std::size_t arquivos) {
    auto entradas = bundle_completo(tronco);
    for (std::size_t i = entradas.size(); i < arquivos; ++i) {
        entradas.push_back(zip_arquivo(tronco + ".plugin/Contents/Resources/r" +
                                           std::to_string(i / 3) + "/f" + std::to_string(i),
                                       "recurso " + std::to_string(i), 0644));
    }
    return entradas;
}

// The helper's arguments to install "Brilho" 2.0.0: bundles Foo and Bar, `arquivos` files each.
std::vector<std::string> instalar_brilho(CenarioAjudante& c, std::size_t arquivos) {
    auto entradas = bundle_de("Foo", arquivos);
    for (auto& e : bundle_de("Bar", arquivos)) {
        entradas.push_back(e);
    }
    const auto pacote = c.pacote("brilho.zip", entradas);
    std::vector<std::string> instalar = {"vantorell", "--efeito-instalar"};
    for (auto& g : c.grupo(pacote, "Brilho", "2.0.0", "Foo.aex,Bar.aex")) {
        instalar.push_back(g);
    }
    return instalar;
}

const std::vector<std::string> kRemoverBrilho = {"vantorell", "--efeito-remover", "Brilho",
                                                 "Foo.aex,Bar.aex"};

TEST(PontosDeParada, RemocaoDoEfeito) {
    constexpr std::size_t arquivos_por_bundle = 8;
    CenarioAjudante c;
    const fs::path efeito = c.efeito("Brilho");
    const std::vector<std::string> instalar = instalar_brilho(c, arquivos_por_bundle);
    EfeitoCatalogo catalogo;
    catalogo.slug = "brilho";
    catalogo.nome = "Brilho";
    catalogo.pasta = "Brilho";
    catalogo.arquivos = {"Foo.aex", "Bar.aex"};

    auto preparar = [&] {
        fs::remove_all(c.base());
        ASSERT_EQ(modo_instalar_efeitos(c.raiz, instalar), codigo_ok);
    };
    preparar();
    const Arvore instalado = ler_arvore(efeito);
    const Arvore foo = ler_arvore(efeito / "Foo.plugin");
    const Arvore bar = ler_arvore(efeito / "Bar.plugin");
    ASSERT_GT(foo.size(), arquivos_por_bundle);
    const Arvore fora = c.fora_dos_efeitos();
    auto operacao = [&] {
        return std::to_string(static_cast<int>(modo_remover_efeito(c.raiz, kRemoverBrilho)));
    };

    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        const Arvore f = ler_arvore(efeito / "Foo.plugin");
        const Arvore b = ler_arvore(efeito / "Bar.plugin");
        if (!f.empty() && f != foo) {
            problemas.push_back("Foo.plugin is half deleted (" + std::to_string(f.size()) + " of " +
                                std::to_string(foo.size()) + " entries)");
        }
        if (!b.empty() && b != bar) {
            problemas.push_back("Bar.plugin is half deleted (" + std::to_string(b.size()) + " of " +
                                std::to_string(bar.size()) + " entries)");
        }
        const auto lido = ler_efeito_instalado(c.raiz, catalogo);
        if (lido && lido->completo && (f != foo || b != bar)) {
            problemas.push_back("the list reads the effect as complete, version " +
                                lido->versao.value_or("null") + ", while a bundle is not whole");
        }
        // The next install of the effect clears what the removal left and installs it whole.
        if (modo_instalar_efeitos(c.raiz, instalar) != codigo_ok) {
            problemas.push_back("the next install failed");
            return problemas;
        }
        if (ler_arvore(efeito) != instalado) {
            problemas.push_back("after the next install the effect folder is not the effect "
                                "alone");
        }
        // And a removal then leaves nothing behind.
        if (operacao() != "0") {
            problemas.push_back("the next removal failed");
            return problemas;
        }
        if (fs::exists(c.base()) || c.fora_dos_efeitos() != fora) {
            problemas.push_back("the next removal left something behind");
        }
        return problemas;
    };
    const Placar placar =
        percorrer_pontos_de_parada("remocao do efeito", preparar, operacao, conferir);
    EXPECT_GT(placar.pontos, 0U);
    EXPECT_EQ(placar.quebradas, 0U) << placar.resumo();
}

// The tree's paths two levels deep at most: enough to name a leftover.
std::vector<std::string> caminhos_de(const Arvore& arvore) {
    std::vector<std::string> caminhos;
    for (const auto& [caminho, conteudo] : arvore) {
        if (std::ranges::count(caminho, '/') <= 1) {
            caminhos.push_back(caminho);
        }
    }
    return caminhos;
}

// A commit whose third bundle cannot move into place, killed at every step of its run and
// of its undo in a helper's effect folder: the next removal alone leaves nothing behind, and
// the next install leaves the new version alone (which a removal then takes away whole).
TEST(PontosDeParada, DesfazerTrocasDoEfeitoEDepois) {
    CenarioAjudante c;
    const fs::path efeito = c.efeito("Brilho");
    auto preparar = [&] {
        fs::remove_all(c.base());
        montar_troca_que_falha(efeito, "Foo", "Bar");
        escrever_arquivo(efeito / "versao.txt", "1.0");
    };
    const std::vector<TrocaPendente> lista = troca_que_falha("Foo", "Bar", "Baz");
    auto operacao = [&] {
        return efetivar_em(efeito, lista);
    };
    preparar();
    const std::map<std::string, std::pair<Arvore, Arvore>> versoes = {
        {"Foo.plugin", {ler_arvore(efeito / "Foo.plugin"), ler_arvore(efeito / "Foo.plugin.novo")}},
        {"Bar.plugin",
         {ler_arvore(efeito / "Bar.plugin"), ler_arvore(efeito / "Bar.plugin.novo")}}};
    ASSERT_EQ(operacao(), "13");

    const std::vector<std::string> instalar = instalar_brilho(c, 6);
    const Arvore fora = c.fora_dos_efeitos();
    const std::vector<std::string> remover = {"vantorell", "--efeito-remover", "Brilho",
                                              "Foo.aex,Bar.aex,Baz.aex"};
    fs::remove_all(c.base());
    ASSERT_EQ(modo_instalar_efeitos(c.raiz, instalar), codigo_ok);
    const Arvore instalado = ler_arvore(efeito);

    auto inteiros = [&] {
        return bundles_inteiros(efeito, versoes);
    };
    auto remover_tudo = [&](std::vector<std::string>& problemas) {
        if (modo_remover_efeito(c.raiz, remover) != codigo_ok) {
            problemas.push_back("the next removal failed");
        } else if (fs::exists(c.base()) || c.fora_dos_efeitos() != fora) {
            problemas.push_back("the next removal left something behind:" +
                                diferencas({}, caminhos_de(ler_arvore(c.base()))));
        }
    };
    auto conferir_remocao = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas = inteiros();
        remover_tudo(problemas);
        return problemas;
    };
    auto conferir_instalacao = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas = inteiros();
        if (modo_instalar_efeitos(c.raiz, instalar) != codigo_ok) {
            problemas.push_back("the next install failed");
            return problemas;
        }
        if (const Arvore visto = ler_arvore(efeito); visto != instalado) {
            problemas.push_back("after the next install the effect folder is not the effect "
                                "alone:" +
                                diferencas(caminhos_de(instalado), caminhos_de(visto)));
        }
        remover_tudo(problemas);
        return problemas;
    };
    const Placar remocao =
        percorrer_pontos_de_parada("desfazer e remover", preparar, operacao, conferir_remocao);
    EXPECT_GT(remocao.pontos, 0U);
    EXPECT_EQ(remocao.quebradas, 0U) << remocao.resumo();
    const Placar instalacao =
        percorrer_pontos_de_parada("desfazer e instalar", preparar, operacao, conferir_instalacao);
    EXPECT_GT(instalacao.pontos, 0U);
    EXPECT_EQ(instalacao.quebradas, 0U) << instalacao.resumo();
}

// A removal that died, then the next removal: everything goes, leftovers of the dead run
// included, so nothing is kept behind by a folder that no longer empties.
TEST(PontosDeParada, RemocaoDepoisDeUmaRemocaoMorta) {
    CenarioAjudante c;
    const fs::path efeito = c.efeito("Brilho");
    const std::vector<std::string> instalar = instalar_brilho(c, 6);
    auto preparar = [&] {
        fs::remove_all(c.base());
        ASSERT_EQ(modo_instalar_efeitos(c.raiz, instalar), codigo_ok);
    };
    auto operacao = [&] {
        return std::to_string(static_cast<int>(modo_remover_efeito(c.raiz, kRemoverBrilho)));
    };
    auto conferir = [&](const DesfechoDaParada&) {
        std::vector<std::string> problemas;
        if (operacao() != "0") {
            problemas.push_back("the next removal failed");
        } else if (fs::exists(c.base())) {
            problemas.push_back("the next removal left something behind");
        }
        return problemas;
    };
    const Placar placar =
        percorrer_pontos_de_parada("remocao apos remocao morta", preparar, operacao, conferir);
    EXPECT_GT(placar.pontos, 0U);
    EXPECT_EQ(placar.quebradas, 0U) << placar.resumo();
}

} // namespace
} // namespace vantorell
