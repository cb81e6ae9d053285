/*
 * Exercises ZipLeitor with archives built in memory: what it lists, what it writes into a staging
 * folder, and which FalhaZip it answers when it refuses. Tests describe entries, montar_zip turns
 * them into bytes, and the fixture writes those bytes to disk, opens them and, through extrair,
 * unpacks them into staging. A folder beside staging gives escaping writes a place to show up, and
 * nada_fora looks for them. Staging is shared by the rounds of one test, so several tests empty
 * and recreate it before going on. The path rule is also checked alone, through a table and
 * without an archive.
 */
#include "apoio/home_temporario.hpp"
#include "apoio/juntar.hpp"
#include "apoio/zip_escritor.hpp"
#include "local/zip_leitor.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using teste::EntradaZipTeste;
using teste::zip_arquivo;
using teste::zip_link;
using teste::zip_pasta;

// A file that can't be opened reads as an empty string, so a match with non-empty text also proves
// that the file exists.
std::string ler(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Every path under a folder, links not followed.
std::vector<std::string> arvore(const fs::path& raiz) {
    std::vector<std::string> nomes;
    for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator();
         ++it) {
        nomes.push_back(fs::relative(it->path(), raiz).generic_string());
    }
    // Directory iteration has no fixed order; sorting lets the result be compared with a literal
    // list.
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

// An archive on disk, a staging folder to extract into and a sibling "fora" that must stay
// empty whatever the archive holds.
class ZipLeitorTeste : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(staging());
        fs::create_directories(fora());
    }
    fs::path staging() const { return pasta_.caminho() / "staging"; }
    fs::path fora() const { return pasta_.caminho() / "fora"; }
    fs::path arquivo() const { return pasta_.caminho() / "pacote.zip"; }

    // The descriptor is closed before the reader is handed back, so the tests built on this also
    // require that the reader keep its own hold on the file's contents.
    std::expected<ZipLeitor, ErroZip> abrir(const std::string& bytes, LimitesZip limites = {}) {
        teste::escrever_arquivo(arquivo(), bytes);
        int fd = ::open(arquivo().c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        auto zip = ZipLeitor::abrir(fd, limites);
        ::close(fd);
        return zip;
    }

    // A failure to open and a failure to extract come back through the same error type, so a test
    // that must tell the two apart calls abrir itself.
    std::expected<void, ErroZip> extrair(const std::vector<EntradaZipTeste>& entradas,
                                         LimitesZip limites = {}, const MapaExtracao& mapa = {}) {
        auto zip = abrir(teste::montar_zip(entradas), limites);
        if (!zip) {
            return std::unexpected(zip.error());
        }
        // Extraction receives a directory descriptor instead of a path; O_DIRECTORY makes the open
        // fail if staging is something else.
        int fd = ::open(staging().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto r = zip->extrair(fd, mapa);
        ::close(fd);
        return r;
    }

    // Checks two places: "fora" must be empty, and the temp root must hold exactly the three known
    // names, which also catches a file dropped beside staging. It expects pacote.zip to exist, so
    // abrir must have run before it.
    void nada_fora() {
        EXPECT_TRUE(fs::is_empty(fora()));
        std::vector<std::string> esperado{"fora", "pacote.zip", "staging"};
        std::vector<std::string> tem;
        for (const auto& d : fs::directory_iterator(pasta_.caminho())) {
            tem.push_back(d.path().filename().string());
        }
        std::sort(tem.begin(), tem.end());
        EXPECT_EQ(tem, esperado);
    }

    teste::PastaTemporaria pasta_;
};

TEST_F(ZipLeitorTeste, ListaEExtraiArquivosPastasELinksComSuasPermissoes) {
    // 300003 bytes of almost one letter: big when unpacked, yet small enough compressed for the
    // limit of 10000 asserted below.
    auto grande = std::string(300000, 'x') + "fim";
    auto armazenado = zip_arquivo("CSXS/manifest.xml", "<m/>");
    // Method 0 keeps the bytes uncompressed, so this entry covers the road that does not inflate.
    armazenado.metodo = 0;
    std::vector<EntradaZipTeste> entradas{
        zip_pasta("CSXS/"),
        armazenado,
        zip_arquivo("bin\\ferramenta", "#!/bin/sh\n", 04755),
        zip_arquivo("dados/grande.bin", grande, 0600),
        zip_pasta("vazia/", 0700),
        zip_link("bin/atalho", "ferramenta"),
        zip_link("dados/acima", "../CSXS/manifest.xml"),
    };
    auto zip = abrir(teste::montar_zip(entradas));
    ASSERT_TRUE(zip) << zip.error().texto;
    ASSERT_EQ(zip->entradas().size(), 7u);
    EXPECT_EQ(zip->entradas()[0].tipo, TipoEntradaZip::pasta);
    // caminho is the normalised form: the trailing slash of "CSXS/" is gone, and below
    // "bin\\ferramenta" becomes "bin/ferramenta" while nome keeps the archive's own spelling.
    EXPECT_EQ(zip->entradas()[0].caminho, "CSXS");
    EXPECT_EQ(zip->entradas()[2].nome, "bin\\ferramenta");
    EXPECT_EQ(zip->entradas()[2].caminho, "bin/ferramenta");
    // 04755 loses its setuid bit already in the listing, before anything is written.
    EXPECT_EQ(zip->entradas()[2].permissoes, 0755u);
    EXPECT_EQ(zip->entradas()[3].tamanho, grande.size());
    EXPECT_LT(zip->entradas()[3].tamanho_comprimido, 10000u);
    EXPECT_EQ(zip->entradas()[5].tipo, TipoEntradaZip::link);
    // Folders and links must pass this check too, not just files with data.
    for (std::size_t i = 0; i < zip->entradas().size(); ++i) {
        EXPECT_TRUE(zip->conferir_entrada(i)) << i;
    }

    int fd = ::open(staging().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto r = zip->extrair(fd);
    ::close(fd);
    ASSERT_TRUE(r) << r.error().texto;

    EXPECT_EQ(ler(staging() / "CSXS/manifest.xml"), "<m/>");
    EXPECT_EQ(ler(staging() / "dados/grande.bin"), grande);
    EXPECT_EQ(fs::read_symlink(staging() / "bin/atalho"), "ferramenta");
    // A ".." in a link's target is accepted while it stays inside: from dados/, one step up is the
    // staging root. read_symlink gives the stored text, so the target must not be rewritten
    // either.
    EXPECT_EQ(fs::read_symlink(staging() / "dados/acima"), "../CSXS/manifest.xml");
    struct stat st {};
    ASSERT_EQ(::stat((staging() / "bin/ferramenta").c_str(), &st), 0);
    // The mask 07777 includes the setuid, setgid and sticky bits; with 0777 a surviving setuid bit
    // would go unnoticed.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "setuid must be dropped, exec kept";
    ASSERT_EQ(::stat((staging() / "dados/grande.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(fs::is_directory(staging() / "vazia"));
    nada_fora();
}

// Explicit modes are expected exactly, whatever the process's umask: under 022 a plain create with
// 0777 would end as 0755, so the reader has to apply the mode apart from creating the file.
TEST_F(ZipLeitorTeste, PermissoesConformeOSistemaQueFezAEntrada) {
    struct Caso {
        std::uint8_t sistema;
        std::optional<std::uint32_t> modo;
        std::uint32_t atributos;
        // Empty means the entry states no usable mode and the file gets the ordinary default under
        // the umask.
        std::optional<mode_t> esperado;
    };
    // Unix modes are cut to their low nine bits, so 0106777 becomes 0777. DOS entries go by their
    // attributes: 0x01 gives 0444, 0x20 gives 0664, and zero gives no mode. System 19 carries a
    // mode of 0700, but it is ignored because the system is neither of the two.
    const Caso casos[] = {
        {teste::zip_sistema_unix, 0106777, 0, 0777},
        {teste::zip_sistema_unix, 0102750, 0, 0750},
        {teste::zip_sistema_unix, 0010644, 0, 0644}, // a FIFO's mode: still a plain file
        {teste::zip_sistema_unix, std::nullopt, 0, std::nullopt},
        {teste::zip_sistema_dos, std::nullopt, 0x01, 0444},
        {teste::zip_sistema_dos, std::nullopt, 0x20, 0664},
        {teste::zip_sistema_dos, std::nullopt, 0, std::nullopt},
        {19, 0100700, 0, std::nullopt},
    };
    std::vector<EntradaZipTeste> entradas;
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        auto e = zip_arquivo(teste::juntar("f", i), "x");
        e.sistema = casos[i].sistema;
        e.modo_unix = casos[i].modo;
        e.atributos_externos = casos[i].atributos;
        entradas.push_back(e);
    }
    // The umask can be read just by setting it, so it is changed and put back at once; it belongs
    // to the whole process.
    const mode_t mascara = ::umask(022);
    ::umask(mascara);
    auto r = extrair(entradas);
    ASSERT_TRUE(r) << r.error().texto;
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        struct stat st {};
        // lstat does not follow links, so a link made in place of the file would fail the S_ISREG
        // check.
        ASSERT_EQ(::lstat((staging() / ("f" + std::to_string(i))).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << i;
        // With a umask of 022 the default works out as 0666 & ~022 = 0644.
        EXPECT_EQ(st.st_mode & 07777, casos[i].esperado.value_or(0666 & ~mascara)) << i;
    }
}

// One refusal: the text shown in the trace, the archive's entries and the kind of failure
// expected.
struct CasoHostil {
    const char* descricao;
    std::vector<EntradaZipTeste> entradas;
    FalhaZip falha;
};

// Works on its own copy and returns it, so a table row can spoil one field of a good entry inline.
EntradaZipTeste forjada(EntradaZipTeste e, auto&& mudar) {
    mudar(e);
    return e;
}

// Rows go from names to links, then sizes and checksums, then flags, methods and limits. Links are
// judged by depth: "a/b/l" sits two folders down, so "../../../fora" climbs one level past the
// root. A link that stays inside is accepted as such, but writing through it is refused. Texts
// with a NUL are built with an explicit length, or they would end at the NUL and lose the part
// being tested.
std::vector<CasoHostil> casos_hostis() {
    auto bom = zip_arquivo("bom.txt", "bom");
    // 5001 bytes; the rows below declare 5000 and 5002, one off on either side, so an approximate
    // size check would let them through.
    auto conteudo = std::string(5000, 'a') + "b";
    return {
        {"sobe com ..", {bom, zip_arquivo("../fora/x", "mau")}, FalhaZip::nome_inseguro},
        {"sobe com ..\\", {bom, zip_arquivo("..\\fora\\x", "mau")}, FalhaZip::nome_inseguro},
        {".. no meio", {zip_arquivo("a/../../fora/x", "mau")}, FalhaZip::nome_inseguro},
        {"absoluto", {zip_arquivo("/tmp/vantorell-absoluto", "mau")}, FalhaZip::nome_inseguro},
        {"absoluto com \\", {zip_arquivo("\\tmp\\x", "mau")}, FalhaZip::nome_inseguro},
        {"unidade", {zip_arquivo("C:/x", "mau")}, FalhaZip::nome_inseguro},
        {"unidade sem barra", {zip_arquivo("c:x", "mau")}, FalhaZip::nome_inseguro},
        {"componente vazio", {zip_arquivo("a//b", "mau")}, FalhaZip::nome_inseguro},
        {"componente ponto", {zip_arquivo("a/./b", "mau")}, FalhaZip::nome_inseguro},
        {"nome vazio", {zip_arquivo("", "mau")}, FalhaZip::nome_inseguro},
        {"nome com NUL",
         {zip_arquivo(std::string("ok\0/../../x", 11), "mau")},
         FalhaZip::nome_inseguro},
        {"repetido", {zip_arquivo("a", "1"), zip_arquivo("a", "2")}, FalhaZip::nome_inseguro},
        {"repetido na caixa",
         {zip_arquivo("A/b", "1"), zip_arquivo("a/B", "2")},
         FalhaZip::nome_inseguro},
        {"arquivo e link no mesmo nome",
         {zip_link("x", "bom.txt"), zip_arquivo("x", "2")},
         FalhaZip::nome_inseguro},
        {"link para fora e escrita por ele",
         {zip_link("l", "../fora"), zip_arquivo("l/x", "mau")},
         FalhaZip::link_inseguro},
        {"link subindo de uma subpasta",
         {zip_link("a/b/l", "../../../fora")},
         FalhaZip::link_inseguro},
        {"link absoluto", {zip_link("l", "/tmp")}, FalhaZip::link_inseguro},
        {"link para unidade", {zip_link("l", "C:/x")}, FalhaZip::link_inseguro},
        {"link vazio", {zip_link("l", "")}, FalhaZip::link_inseguro},
        {"link com NUL", {zip_link("l", std::string("a\0b", 3))}, FalhaZip::link_inseguro},
        {"link não UTF-8", {zip_link("l", "\xff\xfe")}, FalhaZip::link_inseguro},
        {"escrita por um link de dentro",
         {zip_pasta("d/"), zip_link("l", "d"), zip_arquivo("l/x", "mau")},
         FalhaZip::link_inseguro},
        {"link longo demais", {zip_link("l", std::string(5000, 'a'))}, FalhaZip::grande_demais},
        {"tamanho declarado menor",
         {forjada(zip_arquivo("a", conteudo),
                  [&](auto& e) { e.tamanho = static_cast<std::uint32_t>(conteudo.size() - 1); })},
         FalhaZip::dados_corrompidos},
        {"tamanho declarado menor, armazenado",
         {forjada(zip_arquivo("a", conteudo),
                  [&](auto& e) {
                      e.metodo = 0;
                      // Stored data needs its own size check, since no inflater is there to notice
                      // that 5001 bytes follow a declared 10.
                      e.tamanho = 10;
                  })},
         FalhaZip::dados_corrompidos},
        {"tamanho declarado maior",
         {forjada(zip_arquivo("a", conteudo),
                  [&](auto& e) { e.tamanho = static_cast<std::uint32_t>(conteudo.size() + 1); })},
         FalhaZip::dados_corrompidos},
        {"CRC errado",
         {forjada(zip_arquivo("a", conteudo), [](auto& e) { e.crc = 1234; })},
         FalhaZip::dados_corrompidos},
        {"CRC errado num arquivo vazio",
         {forjada(zip_arquivo("a", ""), [](auto& e) { e.crc = 1; })},
         FalhaZip::dados_corrompidos},
        {"dados que não inflam",
         {forjada(zip_arquivo("a", "xxxxxxxx"),
                  [](auto& e) { e.dados_crus = "\xff\xff\xff\xff"; })},
         FalhaZip::dados_corrompidos},
        {"dados comprimidos cortados",
         {forjada(zip_arquivo("a", conteudo + std::string(3000, 'q')),
                  [](auto& e) { e.tamanho_comprimido = 8; })},
         FalhaZip::dados_corrompidos},
        {"cifrada",
         {forjada(zip_arquivo("a", "x"), [](auto& e) { e.flags = 1; })},
         FalhaZip::entrada_invalida},
        {"cifragem forte",
         {forjada(zip_arquivo("a", "x"), [](auto& e) { e.flags = 0x40; })},
         FalhaZip::entrada_invalida},
        {"método bzip2",
         {forjada(zip_arquivo("a", "x"), [](auto& e) { e.metodo = 12; })},
         FalhaZip::entrada_invalida},
        {"cabeçalho local quebrado",
         {bom, forjada(zip_arquivo("a", "x"), [](auto& e) { e.cabecalho_local_quebrado = true; })},
         FalhaZip::entrada_invalida},
        {"bomba",
         {forjada(zip_arquivo("bomba", ""), [](auto& e) { e.zeros_a_mais = 64ull << 20; })},
         FalhaZip::grande_demais},
    };
}

// Promises that nothing lands outside, not that staging stays empty: bad data may be found only
// after earlier entries were written.
TEST_F(ZipLeitorTeste, ArquivosHostisSaoRecusadosSemEscreverForaDoStaging) {
    for (auto& caso : casos_hostis()) {
        SCOPED_TRACE(caso.descricao);
        auto r = extrair(caso.entradas);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().falha, caso.falha) << r.error().texto;
        EXPECT_FALSE(r.error().texto.empty());
        nada_fora();
        // This target lies outside the temp root, where nada_fora does not look.
        EXPECT_FALSE(fs::exists("/tmp/vantorell-absoluto"));
        // Leftovers of a refused archive would collide with the next row, as many rows reuse the
        // name "a".
        fs::remove_all(staging());
        fs::create_directories(staging());
    }
}

// The offending entry comes last, so an empty staging proves that names and flags are checked
// across the whole archive before the first write.
TEST_F(ZipLeitorTeste, UmaRegraDeNomeOuMetodoFalhaAntesDeQualquerEscrita) {
    auto r =
        extrair({zip_arquivo("a/primeiro", "1"), zip_pasta("b/"), zip_arquivo("../fora/x", "mau")});
    ASSERT_FALSE(r);
    // The error carries the entry's name as the archive spells it.
    EXPECT_EQ(r.error().nome, "../fora/x");
    EXPECT_TRUE(fs::is_empty(staging()));

    // Reuses staging without a reset, which holds because the first refusal was just shown to
    // leave it empty.
    r = extrair({zip_arquivo("a/primeiro", "1"),
                 forjada(zip_arquivo("z", "x"), [](auto& e) { e.flags = 1; })});
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_empty(staging()));
}

// Staging is not reset between rounds, because the planted items must still be there for the next
// one.
TEST_F(ZipLeitorTeste, NadaPlantadoNoStagingEhSeguidoOuSobrescrito) {
    fs::create_directory_symlink(fora(), staging() / "link");
    // Opening a FIFO for writing blocks until a reader shows up, so code that opened the existing
    // name would hang here instead of failing.
    ASSERT_EQ(::mkfifo((staging() / "fifo").c_str(), 0600), 0);
    teste::escrever_arquivo(staging() / "existente", "meu");

    struct Caso {
        const char* nome;
        FalhaZip falha;
    };
    // A planted link in the middle of the path is reported as link_inseguro; something already
    // sitting at the final name is a sistema failure, whether link, FIFO or file.
    for (auto caso : {Caso{"link/x", FalhaZip::link_inseguro}, Caso{"link", FalhaZip::sistema},
                      Caso{"fifo", FalhaZip::sistema}, Caso{"existente", FalhaZip::sistema}}) {
        SCOPED_TRACE(caso.nome);
        auto r = extrair({zip_arquivo(caso.nome, "mau")});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().falha, caso.falha) << r.error().texto;
        EXPECT_TRUE(fs::is_empty(fora()));
        EXPECT_EQ(ler(staging() / "existente"), "meu");
    }
}

// Checks the limits on both sides where it matters: a size equal to the limit passes and one more
// byte is refused.
TEST_F(ZipLeitorTeste, LimitesDeTamanhoQuantidadeERazao) {
    LimitesZip pequeno;
    pequeno.bytes_por_entrada = 100;
    auto r = extrair({zip_arquivo("a", std::string(101, 'x'))}, pequeno);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().falha, FalhaZip::grande_demais);
    EXPECT_TRUE(extrair({zip_arquivo("a", std::string(100, 'x'))}, pequeno));

    // The extraction that passed left "a" behind, which would make the next one fail for the wrong
    // reason.
    fs::remove_all(staging());
    fs::create_directories(staging());
    LimitesZip total;
    total.bytes_no_total = 150;
    // 100 + 51 = 151 bytes, one over the total of 150, although neither entry is too big alone.
    r = extrair({zip_arquivo("a", std::string(100, 'x')), zip_arquivo("b", std::string(51, 'x'))},
                total);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().falha, FalhaZip::grande_demais);
    // The total is added up before writing: the first entry would have fit, yet it is not on disk.
    EXPECT_TRUE(fs::is_empty(staging()));

    LimitesZip poucas;
    poucas.entradas = 2;
    // The entry count is enforced on opening, so no listing is handed out; three entries meet a
    // limit of two.
    auto zip =
        abrir(teste::montar_zip({zip_arquivo("a", ""), zip_arquivo("b", ""), zip_arquivo("c", "")}),
              poucas);
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().falha, FalhaZip::grande_demais);

    // A size past the ratio cap that is still below the threshold passes: small files of
    // zeros are ordinary.
    fs::remove_all(staging());
    fs::create_directories(staging());
    auto zeros = zip_arquivo("zeros", "");
    // 1 MiB of zeros, against the 64 MiB that the hostile table expects to be refused under the
    // same default limits.
    zeros.zeros_a_mais = 1 << 20;
    EXPECT_TRUE(extrair({zeros}));
}

TEST_F(ZipLeitorTeste, ArquivoQueNaoEhZip) {
    auto inteiro = teste::montar_zip({zip_arquivo("a", "conteudo"), zip_arquivo("b", "mais")});
    // The two cuts lose the record that ends a zip, one wholly and one by its last three bytes.
    // The 70000 bytes exceed the 65557 at the end of a file where that record can start (22 plus a
    // comment of up to 65535), and "P" is the first byte of its signature, so the backward search
    // meets a false start at each step.
    const std::string casos[] = {
        "",
        "isto não é um zip",
        inteiro.substr(0, inteiro.size() / 2),
        inteiro.substr(0, inteiro.size() - 3),
        std::string(70000, 'P'),
    };
    for (const auto& bytes : casos) {
        auto zip = abrir(bytes);
        ASSERT_FALSE(zip) << bytes.size();
        EXPECT_EQ(zip.error().falha, FalhaZip::nao_e_zip);
    }
    // An archive without entries is valid and must not be mistaken for a file that is no zip.
    auto vazio = abrir(teste::montar_zip({}));
    ASSERT_TRUE(vazio);
    EXPECT_TRUE(vazio->entradas().empty());
}

// ler_entrada takes the most bytes the caller accepts, limit included: "conteudo" has 8, so 8
// passes and 7 is refused.
TEST_F(ZipLeitorTeste, LerEntradaLimitadaEConferida) {
    auto ruim = zip_arquivo("ruim", "conteudo");
    ruim.crc = 7;
    auto zip = abrir(teste::montar_zip(
        {zip_arquivo("bom", "conteudo"), ruim, zip_arquivo("grande", std::string(2000, 'g'))}));
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->ler_entrada(0, 100), "conteudo");
    EXPECT_EQ(zip->ler_entrada(0, 8), "conteudo");
    // Asserted before error() is called, which is undefined on a result that holds a value.
    ASSERT_FALSE(zip->ler_entrada(0, 7));
    EXPECT_EQ(zip->ler_entrada(0, 7).error().falha, FalhaZip::grande_demais);
    // The limit of 100 is ample here, so the refusal can come from nothing but the wrong checksum.
    EXPECT_EQ(zip->ler_entrada(1, 100).error().falha, FalhaZip::dados_corrompidos);
    EXPECT_EQ(zip->ler_entrada(2, 1999).error().falha, FalhaZip::grande_demais);
    EXPECT_EQ(zip->ler_entrada(2, 2000)->size(), 2000u);
    // Reading in any order from the one open file.
    EXPECT_EQ(zip->ler_entrada(0, 100), "conteudo");
}

TEST_F(ZipLeitorTeste, OArquivoAbertoEhOQueSeLeMesmoSeOCaminhoMudar) {
    teste::escrever_arquivo(arquivo(), teste::montar_zip({zip_arquivo("a", "original")}));
    int fd = ::open(arquivo().c_str(), O_RDONLY | O_CLOEXEC);
    auto zip = ZipLeitor::abrir(fd);
    ::close(fd);
    ASSERT_TRUE(zip);
    // Someone swaps the file under the path after it was opened.
    auto outro = pasta_.caminho() / "outro.zip";
    teste::escrever_arquivo(outro, teste::montar_zip({zip_arquivo("a", "trocado")}));
    // The rename puts another file at the path while the first lives on through its open
    // descriptor. A reader that reopened the path would extract "trocado".
    fs::rename(outro, arquivo());
    int pasta = ::open(staging().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_TRUE(zip->extrair(pasta));
    ::close(pasta);
    EXPECT_EQ(ler(staging() / "a"), "original");
}

TEST_F(ZipLeitorTeste, MapaEscolheEMudaOsDestinosSobAsMesmasRegras) {
    std::vector<EntradaZipTeste> entradas{
        zip_arquivo("raiz/Efeito.plugin/Contents/Info.plist", "plist"),
        zip_arquivo("raiz/leia.txt", "leia"),
        zip_arquivo("__MACOSX/lixo", "lixo"),
    };
    // The map answers with an entry's destination, or nullopt to skip it. substr(5) drops "raiz/",
    // leaving "Efeito.plugin/Contents/Info.plist".
    auto tira_raiz = [](const EntradaZip& e) -> std::optional<std::string> {
        if (!e.caminho.starts_with("raiz/Efeito.plugin")) {
            return std::nullopt;
        }
        return e.caminho.substr(5);
    };
    auto r = extrair(entradas, {}, tira_raiz);
    ASSERT_TRUE(r) << r.error().texto;
    // The archive has no folder entries, so the parent folders must be made on the way.
    EXPECT_EQ(arvore(staging()),
              (std::vector<std::string>{"Efeito.plugin", "Efeito.plugin/Contents",
                                        "Efeito.plugin/Contents/Info.plist"}));

    fs::remove_all(staging());
    fs::create_directories(staging());
    // The names in the archive are harmless; the refusal shows that the rules are applied to the
    // destination the map answers.
    auto para_fora = [](const EntradaZip& e) -> std::optional<std::string> {
        return "../fora/" + e.caminho;
    };
    r = extrair(entradas, {}, para_fora);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().falha, FalhaZip::nome_inseguro);
    nada_fora();

    // Three different entries sent to one name count as a repeated name, and this too is found
    // before the first write.
    auto tudo_num = [](const EntradaZip&) -> std::optional<std::string> {
        return "um";
    };
    r = extrair(entradas, {}, tudo_num);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().falha, FalhaZip::nome_inseguro);
    EXPECT_TRUE(fs::is_empty(staging()));
}

// Just whole components "." and ".." are refused, so "..." and "a..b" pass. One letter before a
// colon reads as a drive: "a:b" fails and "ab:c" passes. One trailing slash is accepted, two are
// not. A backslash is refused here although archives may use it, because the reader's caminho
// already has slashes in its place.
TEST(CaminhoZipSeguro, Tabela) {
    struct Caso {
        std::string_view caminho;
        bool seguro;
    };
    const Caso casos[] = {
        {"a", true},       {"a/b/c.txt", true}, {"a/", true},
        {"...", true},     {"a..b/c", true},    {".oculto", true},
        {"ab:c", true},    {"a:b", false},      {"", false},
        {"/", false},      {"/a", false},       {"a//b", false},
        {"a/../b", false}, {"..", false},       {"./a", false},
        {"a/.", false},    {"C:", false},       {"z:/a", false},
        {"a\\b", false},   {"a//", false},      {std::string_view("a\0", 2), false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(caminho_zip_seguro(c.caminho), c.seguro) << c.caminho;
    }
}

} // namespace
} // namespace vantorell
