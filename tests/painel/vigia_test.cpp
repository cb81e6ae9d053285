#include "apoio/casca_gravadora.hpp"
#include "apoio/home_temporario.hpp"
#include "apoio/pid_proprio.hpp"
#include "apoio/processo_substituto.hpp"
#include "local/hosts.hpp"
#include "painel/fila.hpp"
#include "painel/pasta_do_app.hpp"
#include "painel/vigia.hpp"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::CascaGravadora;
using teste::escrever_arquivo;
using teste::HomeTemporario;
using Slugs = std::vector<std::string>;
using namespace std::chrono_literals;

// Builds a catalog entry the watcher will accept: "painel" gets the bundle com.vantorell.painel.
// The bundle is made from e.slug because the argument has been moved from by then.
ExtensaoCatalogo item(std::string slug) {
    ExtensaoCatalogo e;
    e.slug = std::move(slug);
    e.bundle = "com.vantorell." + e.slug;
    return e;
}

// The outside world of a watcher, all of it in the test's hands: the hosts that run, the
// catalog, how each install ends, and a clock that only moves when the watcher sleeps.
struct Cena {
    // Declared first so that HOME already points at the scratch folder when the rest is built, and
    // until the rest is gone.
    HomeTemporario home;
    CascaGravadora casca;
    PortaoOperacao portao;
    AvisosEmEspera avisos;
    Slugs hosts;
    std::expected<Catalogo, ErroApi> catalogo = Catalogo{{item("painel"), item("outro")}, {}};
    // How the install of a slug ends. A slug without an entry succeeds with version 9.9.9.
    std::map<std::string, std::expected<std::string, ErroComando>> resultados;
    Slugs instalados;
    std::chrono::milliseconds relogio{0};
    std::vector<std::chrono::milliseconds> pausas;
    // Comes after the members its callbacks use, since ambiente() runs while this one is being
    // initialised. The callbacks keep this, so a Cena must not be moved or copied.
    Vigia vigia{ambiente()};

    // Open to the tests, so that one can take an environment, replace a callback and run a watcher
    // of its own against the same recordings.
    AmbienteVigia ambiente() {
        return AmbienteVigia{
            casca,
            portao,
            avisos,
            [this] { return hosts; },
            [this] { return catalogo; },
            [](const ExtensaoCatalogo& e) { return e.bundle.starts_with("com.vantorell."); },
            [this](std::string_view slug) -> std::expected<std::string, ErroComando> {
                // Noted before the outcome is known, so instalados lists attempts and not
                // successes.
                instalados.emplace_back(slug);
                auto r = resultados.contains(std::string(slug))
                             ? resultados.at(std::string(slug))
                             : std::expected<std::string, ErroComando>("9.9.9");
                if (r) {
                    tirar_da_fila(slug); // as the install job does on success
                }
                return r;
            },
            [](std::string_view) -> std::expected<void, std::string> { return {}; },
            [this](std::chrono::milliseconds d) {
                // Returns at once and only moves the clock, so a cycle costs no real time.
                pausas.push_back(d);
                relogio += d;
            }};
    }

    // Writes to the place HOME gives at that moment, so a Cena must already exist.
    static void fila(const Slugs& slugs) {
        ASSERT_TRUE(gravar_lista_de_slugs(arquivo_da_fila(), slugs));
    }
    [[nodiscard]] fs::path troca_pendente(const std::string& slug) const {
        return home.caminho() / "Library" / "Application Support" / "Vantorell" / slug / "updates" /
               "swap-job.json";
    }
    // The names and payload texts of the events sent since the last call.
    std::vector<std::pair<std::string, std::string>> eventos() {
        std::vector<std::pair<std::string, std::string>> novos;
        const auto todos = casca.eventos();
        for (std::size_t i = vistos_; i < todos.size(); ++i) {
            novos.emplace_back(todos[i].nome, todos[i].texto);
        }
        // Moves the mark to the end, so the next call starts after these events.
        vistos_ = todos.size();
        return novos;
    }
    // Gives the window operations added since the last call. Work posted to the main thread has to
    // be run first, or its operations would not be in the list yet.
    std::vector<std::string> janela() {
        casca.rodar_na_principal();
        auto ops = casca.janela_gravadora().operacoes();
        std::vector<std::string> novas(ops.begin() + static_cast<long>(ops_vistas_), ops.end());
        ops_vistas_ = ops.size();
        return novas;
    }
    // A check writes its file even when there are no records, so the file being there shows that
    // one has run. It stays true from then on.
    [[nodiscard]] static bool conferiu() { return fs::exists(arquivo_de_conferencia()); }

private:
    std::size_t vistos_ = 0;
    std::size_t ops_vistas_ = 0;
};

using Eventos = std::vector<std::pair<std::string, std::string>>;

// Follows a queue from a host being open to both installs being done, one of them failing.
TEST(Vigia, FilaEsperaOsHostsFecharemEDepoisInstala) {
    Cena c;
    Cena::fila({"painel", "outro"});
    escrever_arquivo(c.troca_pendente("painel"), "{}");
    escrever_arquivo(c.troca_pendente("outro"), "{}");
    c.hosts = {"Adobe Premiere Pro 2025"};
    // This error belongs to the install and takes the slug off the queue, unlike a catalog that
    // cannot be fetched, which leaves the queue whole.
    c.resultados.emplace("outro", std::unexpected(erro_com_codigo("Sem conexão.", "network")));

    c.vigia.comecar();
    EXPECT_FALSE(Cena::conferiu()); // a host runs: no check at start
    EXPECT_TRUE(c.vigia.hosts_estavam_abertos());

    c.vigia.ciclo();
    EXPECT_EQ(c.pausas, (std::vector<std::chrono::milliseconds>{5s}));
    // Announcing the queue also clears the swaps left pending for the slugs new to it.
    EXPECT_FALSE(fs::exists(c.troca_pendente("painel")));
    EXPECT_FALSE(fs::exists(c.troca_pendente("outro")));
    EXPECT_EQ(c.janela(), Slugs{"pedir_atencao"});
    EXPECT_EQ(
        c.eventos(),
        (Eventos{{"fila",
                  R"({"fila":["painel","outro"],"hostsAbertos":["Adobe Premiere Pro 2025"]})"}}));
    EXPECT_TRUE(c.instalados.empty());

    c.vigia.ciclo(); // the same queue, hosts still open: nothing new
    EXPECT_TRUE(c.eventos().empty());
    EXPECT_TRUE(c.janela().empty());
    EXPECT_TRUE(c.instalados.empty());

    c.hosts.clear();
    c.vigia.ciclo();
    EXPECT_EQ(c.relogio, 20s); // 5 + 5, then 5 and 5 more once the hosts closed
    EXPECT_TRUE(Cena::conferiu());
    // Installs follow the order of the queue.
    EXPECT_EQ(c.instalados, (Slugs{"painel", "outro"}));
    // Each attempt reports its own result, and the new queue is announced once, after the round.
    EXPECT_EQ(
        c.eventos(),
        (Eventos{{"fila-resultado", R"({"slug":"painel","versao":"9.9.9","erro":null})"},
                 {"fila-resultado", R"({"slug":"outro","versao":null,"erro":"Sem conexão."})"},
                 {"fila", R"({"fila":[],"hostsAbertos":[]})"}}));
    EXPECT_TRUE(ler_fila().empty());
    EXPECT_FALSE(c.vigia.hosts_estavam_abertos());

    c.vigia.ciclo(); // no extra pause and no check without a host session
    EXPECT_EQ(c.relogio, 25s);
    EXPECT_TRUE(c.eventos().empty());
}

// With no host running, the check of earlier installs happens in comecar itself, without waiting
// for a cycle. Nothing is announced by that.
TEST(Vigia, SemHostsNoComecoConfereLogo) {
    Cena c;
    c.vigia.comecar();
    EXPECT_TRUE(Cena::conferiu());
    EXPECT_FALSE(c.vigia.hosts_estavam_abertos());
    EXPECT_TRUE(c.vigia.fila_anunciada().empty());
}

TEST(Vigia, FilaQueEncolheAvisaMasNaoApagaTrocaPendente) {
    Cena c;
    c.hosts = {"After Effects"};
    Cena::fila({"painel", "outro"});
    c.vigia.comecar();
    c.vigia.ciclo();
    (void)c.eventos();
    (void)c.janela();
    // Planted after the first cycle, which would have deleted it. It survives the next one because
    // its slug had been announced before.
    escrever_arquivo(c.troca_pendente("outro"), "{}");
    Cena::fila({"outro"});
    c.vigia.ciclo();
    EXPECT_EQ(c.eventos(),
              (Eventos{{"fila", R"({"fila":["outro"],"hostsAbertos":["After Effects"]})"}}));
    // A shorter queue is still a changed one, so it asks for attention again.
    EXPECT_EQ(c.janela(), Slugs{"pedir_atencao"});
    EXPECT_TRUE(fs::exists(c.troca_pendente("outro")));
}

// The reasons a queued install does not happen in this round, and what each leaves queued.
TEST(Vigia, RodadaDeInstalacoes) {
    struct Caso {
        const char* nome;
        std::function<void(Cena&)> preparar;
        // The slugs whose install was attempted, also when it failed.
        Slugs instalados;
        // What the queue file holds after the round.
        Slugs fica;
        // Only the events between the opening and the closing queue announcements, which the loop
        // below adds.
        Eventos eventos;
    };
    const std::vector<Caso> casos = {
        {"slug que o catalogo nao tem",
         [](Cena&) {
             // The unknown slug leaves the queue without a result event, and the one after it is
             // still installed.
             Cena::fila({"sumiu", "painel"});
         },
         {"painel"},
         {},
         {{"fila-resultado", R"({"slug":"painel","versao":"9.9.9","erro":null})"}}},
        {"item invalido",
         [](Cena& c) {
             ExtensaoCatalogo ruim = item("ruim");
             // Fails the bundle check in ambiente(), so it is dropped before any install is
             // attempted.
             ruim.bundle = "org.outro.ruim";
             c.catalogo->extensoes.push_back(ruim);
             Cena::fila({"ruim"});
         },
         {},
         {},
         {}},
        {"portao ocupado",
         [](Cena& c) {
             Cena::fila({"painel", "outro"});
             // The code "ocupado" ends the round: outro is not tried, although it would have
             // succeeded, and both stay queued without a result.
             c.resultados.emplace("painel", std::unexpected(erro_com_codigo("Outra.", "ocupado")));
         },
         {"painel"},
         {"painel", "outro"},
         {}},
        {"host abriu no meio",
         [](Cena& c) {
             Cena::fila({"painel", "outro"});
             // Treated like a busy gate: the round stops and nothing is lost from the queue.
             c.resultados.emplace("painel",
                                  std::unexpected(erro_com_codigo("Feche.", "host_aberto")));
         },
         {"painel"},
         {"painel", "outro"},
         {}},
        {"falha sem codigo tira da fila",
         [](Cena& c) {
             Cena::fila({"painel"});
             // An error without a code counts as final, so the slug is taken off and the text is
             // reported.
             c.resultados.emplace("painel", std::unexpected(erro_de_texto("pacote ruim")));
         },
         {"painel"},
         {},
         {{"fila-resultado", R"({"slug":"painel","versao":null,"erro":"pacote ruim"})"}}},
        {"catalogo fora do ar",
         [](Cena& c) {
             Cena::fila({"painel", "outro"});
             // Without a catalog no slug can be judged, so none is tried and none is dropped.
             c.catalogo = std::unexpected(ErroApi{"Sem conexão.", "network", 0});
         },
         {},
         {"painel", "outro"},
         {}},
    };
    for (const Caso& caso : casos) {
        Cena c;
        caso.preparar(c);
        // Read before the cycle changes the file, as the first announcement must show this queue.
        const Slugs antes = ler_fila();
        c.vigia.comecar();
        c.vigia.ciclo();
        EXPECT_EQ(c.instalados, caso.instalados) << caso.nome;
        EXPECT_EQ(ler_fila(), caso.fica) << caso.nome;
        Eventos esperados = {{"fila", serializar_estado_fila(EstadoFila{antes, {}})}};
        esperados.insert(esperados.end(), caso.eventos.begin(), caso.eventos.end());
        // The closing announcement comes only if the queue changed. A busy gate gives one event in
        // total, while the round with the unknown slug gives three.
        if (caso.fica != antes) {
            esperados.emplace_back("fila", serializar_estado_fila(EstadoFila{caso.fica, {}}));
        }
        EXPECT_EQ(c.eventos(), esperados) << caso.nome;
    }
}

TEST(Vigia, SlugQueSaiuDaFilaNaoEInstalado) {
    Cena c;
    Cena::fila({"painel", "outro"});
    AmbienteVigia a = c.ambiente();
    auto instalar = a.instalar;
    // The original callback is captured by value, because the member it came from is being
    // replaced here.
    a.instalar = [&, instalar](std::string_view slug) {
        tirar_da_fila("outro"); // meanwhile the page removed it
        return instalar(slug);
    };
    Vigia vigia(std::move(a));
    vigia.comecar();
    vigia.ciclo();
    // The slug was queued when the round began, so the watcher has to look at the queue again
    // before each install.
    EXPECT_EQ(c.instalados, Slugs{"painel"});
}

TEST(Vigia, PedidoDeMostrar) {
    Cena c;
    c.vigia.comecar();
    const fs::path pedido = arquivo_de_pedido_de_mostrar();
    // The file's presence is the request; its text does not matter.
    escrever_arquivo(pedido, "qualquer coisa");
    c.vigia.ciclo();
    EXPECT_FALSE(fs::exists(pedido));
    // The order matters here: the window is brought back and shown before it gets the focus.
    EXPECT_EQ(c.janela(), (Slugs{"desminimizar", "mostrar", "focar"}));
    c.vigia.ciclo(); // gone: nothing more
    EXPECT_TRUE(c.janela().empty());
    fs::create_directories(pedido); // a folder cannot be consumed; nothing happens
    c.vigia.ciclo();
    EXPECT_TRUE(c.janela().empty());
    EXPECT_TRUE(fs::is_directory(pedido));
}

// A queue file that cannot be read as a list must act like an empty one: no install and not even
// an announcement.
TEST(Vigia, FilaEstragadaEVazia) {
    // 3 << 20 is 3145728 opening brackets, both large and deeply nested. The FIFO would block a
    // plain open, and the link leads to a valid queue that would be installed if it were followed.
    const std::vector<std::function<void(const fs::path&)>> estragos = {
        [](const fs::path& f) { escrever_arquivo(f, std::string(3 << 20, '[')); },
        [](const fs::path& f) { fs::create_directories(f); },
        [](const fs::path& f) {
            fs::create_directories(f.parent_path());
            ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0);
        },
        [](const fs::path& f) {
            escrever_arquivo(f.parent_path() / "outra.json", R"(["painel"])");
            fs::create_symlink(f.parent_path() / "outra.json", f);
        },
        [](const fs::path& f) { escrever_arquivo(f, R"(["painel")"); },
    };
    for (std::size_t i = 0; i < estragos.size(); ++i) {
        Cena c;
        // Run after the Cena is made, so the damage is done under its HOME.
        estragos[i](arquivo_da_fila());
        c.vigia.comecar();
        c.vigia.ciclo();
        EXPECT_TRUE(c.instalados.empty()) << i;
        EXPECT_TRUE(c.eventos().empty()) << i;
    }
}

// A stand-in host, really running and found by the real process listing, holds the queue
// until it is stopped.
TEST(Vigia, HostDeVerdadeSeguraAFila) {
    EXIGIR_PID_PROPRIO();
    Cena c;
    teste::PastaTemporaria pasta;
    // A name of this test alone: the other tests' stand-ins must not count here.
    const std::string nome = "Adobe Premiere Pro vigia " + std::to_string(::getpid());
    auto premiere = std::make_unique<teste::ProcessoSubstituto>(pasta.caminho() / nome);
    const ListarHostsAbertos sistema = hosts_do_sistema(10s);
    AmbienteVigia a = c.ambiente();
    a.listar_hosts = [&] {
        Slugs meus;
        for (const std::string& h : sistema()) {
            if (h == nome) {
                meus.push_back(h);
            }
        }
        return meus;
    };
    Vigia vigia(std::move(a));
    Cena::fila({"painel"});
    vigia.comecar();
    vigia.ciclo();
    vigia.ciclo();
    EXPECT_TRUE(c.instalados.empty());
    EXPECT_EQ(ler_fila(), Slugs{"painel"});
    EXPECT_EQ(c.eventos().at(0).second, serializar_estado_fila(EstadoFila{{"painel"}, {nome}}));
    premiere.reset();
    vigia.ciclo();
    EXPECT_EQ(c.instalados, Slugs{"painel"});
    EXPECT_TRUE(ler_fila().empty());
}

} // namespace
} // namespace vantorell
