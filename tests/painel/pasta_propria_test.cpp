/*
 * Checks pasta_propria_sob, which finds or makes the nested folders Vantorell and App under a base
 * and gives back the inner path, or an empty result when something on the way is not acceptable.
 * One test covers fresh creation and a second call, one plants unsuitable entries and looks at
 * both the answer and the side effects, and the last covers bases that cannot hold a folder. Each
 * planted case gets its own temporary folders, so nothing carries over from one to the next.
 */
#include "apoio/home_temporario.hpp"
#include "local/pastas.hpp"
#include "painel/pasta_do_app.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

using teste::escrever_arquivo;
using teste::PastaTemporaria;
namespace fs = std::filesystem;

// A uid that differs from the root one the planting test runs under. lchown takes the bare number,
// so no account with it has to exist.
constexpr uid_t kOutroUsuario = 65534;

// The parent must exist and the path must not, so an outer folder is planted before the inner one.
// A failed ASSERT leaves this helper and not the caller: the test is marked as failed but goes on.
void criar_pasta(const fs::path& p, mode_t modo, uid_t dono) {
    ASSERT_EQ(::mkdir(p.c_str(), modo), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), modo), 0); // past the file-creation mask
    // A gid of -1 leaves the group unchanged. Giving the folder to another user needs root.
    ASSERT_EQ(::lchown(p.c_str(), dono, static_cast<gid_t>(-1)), 0) << p;
}

// Counts direct children; "." and ".." are not reported, so an empty folder gives 0. A missing
// folder throws, which fails the test instead of passing as empty.
std::size_t entradas_em(const fs::path& pasta) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(pasta)) {
        ++n;
    }
    return n;
}

TEST(PastaPropria, CriaAsDuasPastasFechadas) {
    PastaTemporaria base;
    const auto pasta = pasta_propria_sob(base.caminho());
    ASSERT_TRUE(pasta);
    EXPECT_EQ(*pasta, base.caminho() / "Vantorell" / "App");
    for (const fs::path& p : {base.caminho() / "Vantorell", *pasta}) {
        struct stat st {};
        // lstat looks at the entry itself, so a link to a folder would fail the S_ISDIR check
        // below.
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask covers the group and other bits: 0700 & 077 is 0, while 0750 & 077 would leave
        // 050.
        EXPECT_EQ(st.st_mode & 077, 0u) << p;
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    // Found again as it was, with what it holds.
    escrever_arquivo(*pasta / "fila.json", "[]");
    // Two optionals are compared, so the second call must succeed and also give the same path.
    EXPECT_EQ(pasta_propria_sob(base.caminho()), pasta);
    EXPECT_EQ(teste::ler_arquivo(*pasta / "fila.json"), "[]");
}

TEST(PastaPropria, EntradasPlantadas) {
    // Without root the lchown in criar_pasta would fail and the cases would not be set up as
    // named.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting another user's folder needs root";
    }
    struct Caso {
        const char* nome;
        // Plants under `base`; `fora` is a folder elsewhere that must stay empty.
        std::function<void(const fs::path& base, const fs::path& fora)> plantar;
        bool aceita;
    };
    const Caso casos[] = {
        {"Vantorell de outro usuario",
         [](const fs::path& b, const fs::path&) {
             criar_pasta(b / "Vantorell", 0777, kOutroUsuario);
         },
         false},
        {"Vantorell de outro usuario, fechada",
         [](const fs::path& b, const fs::path&) {
             // Mode 0700 has no open bits, so the owner alone has to cause this refusal.
             criar_pasta(b / "Vantorell", 0700, kOutroUsuario);
         },
         false},
        {"Vantorell nossa mas aberta a todos",
         [](const fs::path& b, const fs::path&) {
             criar_pasta(b / "Vantorell", 0777, ::geteuid());
         },
         false},
        {"Vantorell nossa e aberta ao grupo",
         [](const fs::path& b, const fs::path&) {
             // Writing by the group is enough to refuse: 0770 & 022 leaves 020.
             criar_pasta(b / "Vantorell", 0770, ::geteuid());
         },
         false},
        {"Vantorell link para pasta nossa",
         [](const fs::path& b, const fs::path& fora) { fs::create_symlink(fora, b / "Vantorell"); },
         false},
        {"Vantorell arquivo",
         [](const fs::path& b, const fs::path&) { escrever_arquivo(b / "Vantorell", "x"); }, false},
        {"App de outro usuario",
         [](const fs::path& b, const fs::path&) {
             criar_pasta(b / "Vantorell", 0700, ::geteuid());
             // The outer folder is a good one, so the refusal has to come from the second level.
             criar_pasta(b / "Vantorell" / "App", 0700, kOutroUsuario);
         },
         false},
        {"App link",
         [](const fs::path& b, const fs::path& fora) {
             criar_pasta(b / "Vantorell", 0700, ::geteuid());
             fs::create_symlink(fora, b / "Vantorell" / "App");
         },
         false},
        {"App FIFO",
         [](const fs::path& b, const fs::path&) {
             criar_pasta(b / "Vantorell", 0700, ::geteuid());
             ASSERT_EQ(::mkfifo((b / "Vantorell" / "App").c_str(), 0600), 0);
         },
         false},
        {"Vantorell nossa, so leitura para os outros",
         [](const fs::path& b, const fs::path&) {
             // Accepted because 0755 & 022 is 0: others may read but not write.
             criar_pasta(b / "Vantorell", 0755, ::geteuid());
         },
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria base;
        PastaTemporaria fora;
        c.plantar(base.caminho(), fora.caminho());
        const auto pasta = pasta_propria_sob(base.caminho());
        EXPECT_EQ(pasta.has_value(), c.aceita);
        // Anything created through a planted link would end up here.
        EXPECT_EQ(entradas_em(fora.caminho()), 0u);
        // symlink_status does not follow links, so the link and plain file cases skip this block.
        if (!c.aceita && fs::is_directory(fs::symlink_status(base.caminho() / "Vantorell"))) {
            // Nothing was made inside a folder that was refused at the first level.
            struct stat st {};
            ASSERT_EQ(::lstat((base.caminho() / "Vantorell").c_str(), &st), 0);
            // The App cases have a good outer folder that already holds the planted entry, so they
            // must not be counted as empty.
            if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
                EXPECT_EQ(entradas_em(base.caminho() / "Vantorell"), 0u);
            }
        }
    }
}

TEST(PastaPropria, SemHomeRecusadaDaUmCaminhoInutilizavel) {
    EXPECT_FALSE(pasta_propria_sob("/dev/null"));
    EXPECT_FALSE(pasta_propria_sob("/caminho/que/nao/existe"));
    // What a refused folder gives can neither be created nor read.
    std::error_code ec;
    // create_directories also returns false for a folder that already exists, so it is the error
    // code that proves the failure.
    EXPECT_FALSE(fs::create_directories(kPastaInutilizavel, ec));
    EXPECT_TRUE(ec);
    EXPECT_FALSE(fs::exists(kPastaInutilizavel / "fila.json", ec));
}

} // namespace
} // namespace vantorell
