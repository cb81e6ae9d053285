/*
 * Checks the stored list of post-install records at three levels: the JSON text alone, the file
 * that holds it, and registrar_conferencia, which reads the file, changes the list and writes it
 * back. The text tests build their input with com(), the file tests with registro(). Each file
 * test first creates a HomeTemporario, which must be alive before arquivo_de_conferencia() is
 * used. The common rule is that bad content reads as an empty list and no failure gets out to the
 * caller.
 */
#include "apoio/home_temporario.hpp"
#include "comum/arquivos.hpp"
#include "painel/conferencias.hpp"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace vantorell {
namespace {

using teste::escrever_arquivo;
using teste::HomeTemporario;
using teste::ler_arquivo;

// The fields not passed in are fixed, so two calls with the same arguments give equal records and
// a test can compare whole lists.
Conferencia registro(std::string slug, std::string bundle, std::string versao) {
    return Conferencia{
        std::move(slug), std::move(bundle), std::move(versao), "1.0.0", 1700000000000, 0, false};
}

// One record text with the given members after the required ones.
std::string com(std::string_view extra) {
    // The extra text must be empty or start with a comma, as it goes right behind the last
    // required member. For example, com(",\"avisado\":true") ends in
    // "trocadoEm":5,"avisado":true}].
    return R"([{"slug":"p","bundle":"com.vantorell.p","versao":"2.0","trocadoEm":5)" +
           std::string(extra) + "}]";
}

TEST(Conferencias, PadroesDosMembrosOpcionais) {
    const auto lidas = conferencias_do_texto(com(""));
    ASSERT_EQ(lidas.size(), 1u);
    EXPECT_EQ(lidas[0], (Conferencia{"p", "com.vantorell.p", "2.0", std::nullopt, 5, 0, false}));
    // Absent "anterior" goes back as null, every key in its place.
    EXPECT_EQ(texto_das_conferencias(lidas),
              R"([{"slug":"p","bundle":"com.vantorell.p","versao":"2.0","anterior":null,)"
              R"("trocadoEm":5,"sessoesSemBatimento":0,"avisado":false}])");
}

// Covers a null and a given "anterior", the largest 32-bit session count, and unknown keys, which
// are skipped whatever they hold, nested values included.
TEST(Conferencias, MembrosAceitos) {
    struct Caso {
        std::string extra;
        std::optional<std::string> anterior;
        std::int64_t trocado_em;
        std::uint32_t sessoes;
        bool avisado;
    };
    const std::vector<Caso> casos = {
        {R"(,"anterior":null)", std::nullopt, 5, 0, false},
        {R"(,"anterior":"1.9","avisado":true)", "1.9", 5, 0, true},
        {R"(,"sessoesSemBatimento":4294967295)", std::nullopt, 5, 4294967295u, false},
        {R"(,"desconhecido":{"x":[1,2,{"y":null}]},"outro":1.5)", std::nullopt, 5, 0, false},
    };
    for (const Caso& c : casos) {
        const auto lidas = conferencias_do_texto(com(c.extra));
        ASSERT_EQ(lidas.size(), 1u) << c.extra;
        EXPECT_EQ(lidas[0].anterior, c.anterior) << c.extra;
        EXPECT_EQ(lidas[0].sessoes_sem_batimento, c.sessoes) << c.extra;
        EXPECT_EQ(lidas[0].avisado, c.avisado) << c.extra;
    }
    // The two ends of the signed 64-bit range must survive both the reading and the writing. The
    // comparison is made on the digits, so a detour through a double, which would round them,
    // would show.
    for (const std::string t : {"-9223372036854775808", "9223372036854775807"}) {
        const std::string texto =
            R"([{"slug":"p","bundle":"com.vantorell.p","versao":"2","trocadoEm":)" + t + "}]";
        const auto lidas = conferencias_do_texto(texto);
        ASSERT_EQ(lidas.size(), 1u) << t;
        EXPECT_EQ(std::to_string(lidas[0].trocado_em), t);
        EXPECT_NE(texto_das_conferencias(lidas).find(t), std::string::npos);
    }
}

TEST(Conferencias, TextoDanificadoLeVazio) {
    const std::string boa = com("");
    // Of the optional members only "anterior" may be null. The numbers are strict: 1.0 is no
    // integer, 4294967296 is one above the 32-bit limit, and 9223372036854775808 is one above the
    // 64-bit one. A byte order mark, trailing text and invalid UTF-8 damage the text as a whole.
    const std::vector<std::string> ruins = {
        R"([{"slug":"p","bundle":"com.vantorell.p","versao":"2.0"}])", // no trocadoEm
        "\xEF\xBB\xBF" + boa,
        com(R"(,"sessoesSemBatimento":4294967296)"),
        com(R"(,"sessoesSemBatimento":-1)"),
        com(R"(,"sessoesSemBatimento":null)"),
        com(R"(,"sessoesSemBatimento":1.0)"),
        com(R"(,"avisado":null)"),
        com(R"(,"avisado":"true")"),
        com(R"(,"anterior":1)"),
        com(R"(,"slug":"q")"), // a key given twice
        R"([{"slug":"p","bundle":"com.vantorell.p","versao":"2","trocadoEm":9223372036854775808}])",
        R"([{"slug":"p","bundle":"com.vantorell.p","versao":"2","trocadoEm":-9223372036854775809}])",
        R"([{"slug":"p","bundle":"com.vantorell.p","versao":"2","trocadoEm":"5"}])",
        R"([{"slug":"p","bundle":"com.vantorell.p","versao":2,"trocadoEm":5}])",
        R"([{"slug":null,"bundle":"com.vantorell.p","versao":"2","trocadoEm":5}])",
        boa.substr(0, boa.size() - 1) + R"(,1])", // a non-object element
        boa + "x",
        R"({"slug":"p"})",
        "",
        "[\"\xFF\"]",
    };
    for (const std::string& texto : ruins) {
        EXPECT_TRUE(conferencias_do_texto(texto).empty()) << texto;
    }
    // The whole list goes, also the good record before the damage.
    EXPECT_TRUE(conferencias_do_texto(boa.substr(0, boa.size() - 1) + "," +
                                      com(R"(,"avisado":null)").substr(1))
                    .empty());
}

// A well-formed record with an unusable slug or bundle is dropped alone, unlike a wrong type,
// which empties the list. Of the four, "b" and "d" stay, in their order.
TEST(Conferencias, RegistrosComNomesRuinsSaoDescartados) {
    const std::string texto =
        R"([{"slug":"../x","bundle":"com.vantorell.a","versao":"1","trocadoEm":1},)"
        R"({"slug":"b","bundle":"com.vantorell.b","versao":"1","trocadoEm":2},)"
        R"({"slug":"c","bundle":"com.vantorell/../../c","versao":"1","trocadoEm":3},)"
        R"({"slug":"d","bundle":"com.vantorell.d","versao":"1","trocadoEm":4}])";
    const auto lidas = conferencias_do_texto(texto);
    ASSERT_EQ(lidas.size(), 2u);
    EXPECT_EQ(lidas[0].slug, "b");
    EXPECT_EQ(lidas[1].slug, "d");
}

TEST(Conferencias, ArquivoIdaEVolta) {
    HomeTemporario home;
    EXPECT_TRUE(ler_conferencias().empty());
    gravar_conferencias({});
    EXPECT_EQ(ler_arquivo(arquivo_de_conferencia()), "[]");
    // Two different records, so that a present and a missing "anterior", a negative time, a count
    // above zero and a set flag all go through the file.
    const std::vector<Conferencia> lista = {
        registro("a", "com.vantorell.a", "1.2"),
        Conferencia{"b", "com.vantorell.b", "3.0", std::nullopt, -1, 7, true},
    };
    gravar_conferencias(lista);
    EXPECT_EQ(ler_conferencias(), lista);
}

TEST(Conferencias, GravarSemPastaNaoFalhaParaFora) {
    HomeTemporario home;
    // A plain file takes the place of a folder on the way to the record file, so the folder cannot
    // be made. The write fails, and the call must still return normally.
    escrever_arquivo(home.caminho() / "Library" / "Caches", "x");
    gravar_conferencias({registro("a", "com.vantorell.a", "1")});
    EXPECT_TRUE(ler_conferencias().empty());
}

TEST(Conferencias, RegistrarSubstituiPorBundleENoFim) {
    HomeTemporario home;
    registrar_conferencia(registro("a", "com.vantorell.a", "1"));
    registrar_conferencia(registro("b", "com.vantorell.b", "1"));
    registrar_conferencia(registro("c", "com.vantorell.c", "1"));
    // Two records of one bundle, written by hand, both give way.
    auto lista = ler_conferencias();
    // The file now holds b, c, a and a2, the last two for the same bundle. Registering that bundle
    // again takes both out and puts the new record at the end, which gives b, c, a. The bundle is
    // the key and the slug is not.
    lista.push_back(registro("a2", "com.vantorell.a", "0.9"));
    gravar_conferencias(lista);

    registrar_conferencia(registro("a", "com.vantorell.a", "2"));
    const auto lidas = ler_conferencias();
    ASSERT_EQ(lidas.size(), 3u);
    EXPECT_EQ(lidas[0].bundle, "com.vantorell.b");
    EXPECT_EQ(lidas[1].bundle, "com.vantorell.c");
    EXPECT_EQ(lidas[2], registro("a", "com.vantorell.a", "2"));
    // Another bundle of the same slug is a record of its own.
    registrar_conferencia(registro("b", "com.vantorell.b.novo", "1"));
    EXPECT_EQ(ler_conferencias().size(), 4u);
}

TEST(Conferencias, ArquivoDanificadoRecomeca) {
    HomeTemporario home;
    // The broken text reads as an empty list, so registering does not fail: it starts over with
    // the one new record.
    escrever_arquivo(arquivo_de_conferencia(), "[{");
    registrar_conferencia(registro("a", "com.vantorell.a", "1"));
    EXPECT_EQ(ler_conferencias(),
              (std::vector<Conferencia>{registro("a", "com.vantorell.a", "1")}));
}

// The post-install check reads and rewrites this file on the main road: a planted entry reads
// as no records, at once, and the next record replaces it without following it anywhere.
TEST(Conferencias, EntradaPlantadaLeVaziaESubstituidaSemSeguir) {
    struct Caso {
        const char* nome;
        void (*plantar)(const std::filesystem::path& arquivo, const std::filesystem::path& fora);
    };
    // Each entry would hurt a plain open and read in its own way: the first leads to a file
    // elsewhere, /dev/zero has no end, a FIFO without a writer blocks the open, and the last is
    // two bytes over the limit, its spaces plus two brackets.
    const Caso casos[] = {
        {"link para arquivo de fora",
         [](const auto& a, const auto& fora) {
             std::filesystem::create_symlink(fora / "alvo", a);
         }},
        {"link para /dev/zero",
         [](const auto& a, const auto&) {
             std::filesystem::create_symlink("/dev/zero", a);
         }},
        {"FIFO",
         [](const auto& a, const auto&) {
             ASSERT_EQ(::mkfifo(a.c_str(), 0600), 0);
         }},
        {"acima do limite",
         [](const auto& a, const auto&) {
             escrever_arquivo(a, "[" + std::string(kLimiteArquivoDeEstado, ' ') + "]");
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        HomeTemporario home;
        teste::PastaTemporaria fora;
        // The outside file holds a valid record on purpose. If the link were followed, reading
        // would give one record and not none, and registering would change this text, which is
        // compared at the end.
        escrever_arquivo(fora.caminho() / "alvo", com(""));
        std::filesystem::create_directories(arquivo_de_conferencia().parent_path());
        c.plantar(arquivo_de_conferencia(), fora.caminho());
        EXPECT_TRUE(ler_conferencias().empty());
        registrar_conferencia(registro("a", "com.vantorell.a", "1"));
        // The new file must take the place of the link itself. A write through the link would
        // leave it standing and put the record outside.
        EXPECT_FALSE(std::filesystem::is_symlink(arquivo_de_conferencia()));
        EXPECT_EQ(ler_conferencias(),
                  (std::vector<Conferencia>{registro("a", "com.vantorell.a", "1")}));
        EXPECT_EQ(ler_arquivo(fora.caminho() / "alvo"), com(""));
    }
}

} // namespace
} // namespace vantorell
