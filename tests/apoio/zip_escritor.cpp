/*
 * Builds a ZIP archive in memory from a list of entry descriptions. For each entry the true sizes
 * and checksum are worked out first, then any override in the entry takes their place. The local
 * header with its data and the matching central record grow in two separate strings during one
 * pass, and are joined at the end, followed by the end record. Input that cannot be written stops
 * the whole test program instead of returning an error.
 */
#include "apoio/zip_escritor.hpp"

#include "apoio/home_temporario.hpp"

#include <cstdio>
#include <cstdlib>
#include <zlib.h>

namespace vantorell::teste {

namespace {

// Appends the low 16 bits, least significant byte first, as ZIP requires; higher bits are dropped.
// 0x0314 becomes the bytes 14 03.
void u16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>((v >> 8) & 0xff));
}

// Low half first, so the whole number is little-endian: 0x04034b50 becomes 50 4b 03 04, which
// begins with "PK".
void u32(std::string& s, std::uint32_t v) {
    u16(s, v & 0xffff);
    u16(s, v >> 16);
}

[[noreturn]] void parar(const char* porque) {
    std::fprintf(stderr, "zip_escritor: %s\n", porque);
    std::abort();
}

// Raw deflate of the content followed by `zeros` zero bytes.
std::string comprimir(const std::string& conteudo, std::uint64_t zeros, int nivel) {
    z_stream z{};
    // Negative window bits make zlib emit bare deflate data. ZIP entries hold no zlib header or
    // trailer, and a reader would fail on one.
    if (deflateInit2(&z, nivel, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        parar("deflateInit2");
    }
    std::string saida;
    char bloco[65536];
    static const std::string vazio(1 << 20, '\0');
    int r = Z_OK;
    // Feeds one block and drains the output. A full output buffer may mean more is pending, so the
    // loop runs again; with Z_FINISH it goes on until the stream end is reported. Z_BUF_ERROR is
    // not fatal here, since it only says that the extra call had nothing left to do.
    auto empurrar = [&](const char* dados, std::size_t n, int modo) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados));
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(bloco);
            z.avail_out = sizeof bloco;
            r = deflate(&z, modo);
            if (r == Z_STREAM_ERROR) {
                parar("deflate");
            }
            saida.append(bloco, sizeof bloco - z.avail_out);
        } while (z.avail_out == 0 || (modo == Z_FINISH && r != Z_STREAM_END));
    };
    empurrar(conteudo.data(), conteudo.size(), Z_NO_FLUSH);
    // Zeros go in by blocks of at most 1 MiB, so memory stays flat: 2621440 zeros are fed as
    // 1048576, 1048576 and 524288.
    while (zeros > 0) {
        std::size_t n = zeros < vazio.size() ? static_cast<std::size_t>(zeros) : vazio.size();
        empurrar(vazio.data(), n, Z_NO_FLUSH);
        zeros -= n;
    }
    empurrar(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return saida;
}

// Checksum of the uncompressed bytes. It must walk the same sequence as comprimir, content first
// and then the zeros, or sound entries would fail a reader's check.
std::uint32_t crc_de(const std::string& conteudo, std::uint64_t zeros) {
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(conteudo.data()), conteudo.size());
    static const std::string vazio(1 << 20, '\0');
    while (zeros > 0) {
        std::size_t n = zeros < vazio.size() ? static_cast<std::size_t>(zeros) : vazio.size();
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(vazio.data()), n);
        zeros -= n;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace

EntradaZipTeste zip_arquivo(std::string nome, std::string conteudo, std::uint32_t permissoes) {
    EntradaZipTeste e;
    e.nome = std::move(nome);
    e.conteudo = std::move(conteudo);
    // 0100000 is the regular file type of st_mode; with permissions 0644 the mode is 0100644.
    e.modo_unix = 0100000u | permissoes;
    return e;
}

// The name is written as given, so the trailing slash that marks a folder in ZIP has to come from
// the caller.
EntradaZipTeste zip_pasta(std::string nome, std::uint32_t permissoes) {
    EntradaZipTeste e;
    e.nome = std::move(nome);
    e.metodo = 0;
    e.modo_unix = 0040000u | permissoes;
    e.atributos_externos = 0x10; // DOS directory bit
    return e;
}

// A symbolic link is stored with its target path as the content, uncompressed, and with the link
// type 0120000 in the mode.
EntradaZipTeste zip_link(std::string nome, std::string alvo) {
    EntradaZipTeste e;
    e.nome = std::move(nome);
    e.conteudo = std::move(alvo);
    e.metodo = 0;
    e.modo_unix = 0120777u;
    return e;
}

std::string montar_zip(const std::vector<EntradaZipTeste>& entradas, std::string comentario) {
    std::string corpo;
    std::string central;
    for (const auto& e : entradas) {
        // Sizes and offsets are written as 32-bit fields, without the ZIP64 extension, hence the
        // limit. It counts the extra zeros too.
        const std::uint64_t tamanho_real = e.conteudo.size() + e.zeros_a_mais;
        if (tamanho_real > 0xffffffffu) {
            parar("entry too large for a test archive");
        }
        std::string dados;
        // Raw data replaces only the bytes written. The checksum and uncompressed size still come
        // from the content unless they are overridden as well, while the compressed size follows
        // the raw data.
        if (e.dados_crus) {
            dados = *e.dados_crus;
        } else if (e.metodo == 8) {
            dados = comprimir(e.conteudo, e.zeros_a_mais, e.nivel);
        } else {
            dados = e.conteudo;
            dados.append(static_cast<std::size_t>(e.zeros_a_mais), '\0');
        }
        const std::uint32_t crc = e.crc.value_or(crc_de(e.conteudo, e.zeros_a_mais));
        const std::uint32_t tam = e.tamanho.value_or(static_cast<std::uint32_t>(tamanho_real));
        const std::uint32_t comp =
            e.tamanho_comprimido.value_or(static_cast<std::uint32_t>(dados.size()));
        // The Unix mode takes the upper 16 bits and the DOS attributes the lower ones: mode 040755
        // with 0x10 gives 0x41ed0010.
        const std::uint32_t externos = e.modo_unix
                                           ? (*e.modo_unix << 16) | (e.atributos_externos & 0xffff)
                                           : e.atributos_externos;
        const std::string& nome_local = e.nome_local ? *e.nome_local : e.nome;
        // Taken before the local header is appended, since the central record must point at that
        // header's first byte.
        const auto deslocamento = static_cast<std::uint32_t>(corpo.size());

        u32(corpo, e.cabecalho_local_quebrado ? 0x0badf00du : 0x04034b50u);
        u16(corpo, 20);       // version needed
        u16(corpo, e.flags);  // flags
        u16(corpo, e.metodo); // method
        u16(corpo, 0);        // time
        u16(corpo, 0x21);     // date (1980-01-01)
        u32(corpo, crc);
        u32(corpo, comp);
        u32(corpo, tam);
        u16(corpo, static_cast<std::uint32_t>(nome_local.size()));
        u16(corpo, 0); // extra
        corpo += nome_local;
        corpo += dados;

        // Repeats the values of the local header, with the entry's main name even when the local
        // one differs. That lets a test make the two headers disagree.
        u32(central, 0x02014b50u);
        // The high byte names the system, which tells a reader how to take the external
        // attributes; 20 stands for ZIP version 2.0. Unix gives 0x0314.
        u16(central, (static_cast<std::uint32_t>(e.sistema) << 8) | 20); // made by
        u16(central, 20);
        u16(central, e.flags);
        u16(central, e.metodo);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, comp);
        u32(central, tam);
        u16(central, static_cast<std::uint32_t>(e.nome.size()));
        u16(central, 0); // extra
        u16(central, 0); // comment
        u16(central, 0); // disk
        u16(central, 0); // internal attributes
        u32(central, externos);
        u32(central, deslocamento);
        central += e.nome;
    }
    std::string zip = corpo;
    // The archive starts at offset 0, so the length of all local parts is also where the central
    // directory begins.
    const auto inicio_central = static_cast<std::uint32_t>(zip.size());
    zip += central;
    u32(zip, 0x06054b50u);
    u16(zip, 0);
    u16(zip, 0);
    // Written twice: the entries on this disk and the entries in total, which are equal in an
    // archive of one disk.
    u16(zip, static_cast<std::uint32_t>(entradas.size()));
    u16(zip, static_cast<std::uint32_t>(entradas.size()));
    u32(zip, static_cast<std::uint32_t>(central.size()));
    u32(zip, inicio_central);
    u16(zip, static_cast<std::uint32_t>(comentario.size()));
    zip += comentario;
    return zip;
}

void gravar_zip(const std::filesystem::path& caminho,
                const std::vector<EntradaZipTeste>& entradas) {
    escrever_arquivo(caminho, montar_zip(entradas));
}

} // namespace vantorell::teste
