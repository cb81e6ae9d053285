/*
 * Reads a ZIP archive from a file descriptor through minizip and unpacks it under an already open
 * folder. Opening walks the central directory once and fills three lists that share one index: the
 * entries, their saved positions and their duplicate marks. Later calls jump to an entry by that
 * index, open it, and stream its data against the declared size and CRC. Extraction runs in two
 * passes, first the rules on names, headers and sizes, then the writing, one folder level at a
 * time from the given descriptor. All calls on a reader share one minizip handle with one current
 * entry, so an entry must be closed before the next is opened.
 */
#include "local/zip_leitor.hpp"

#include "comum/caixa_ascii.hpp"
#include "comum/passo_de_arquivo.hpp"
#include "comum/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace vantorell {

namespace {

constexpr std::size_t tamanho_do_bloco = std::size_t{64} * 1024;

// The archive seen through positioned reads on one descriptor: the file offset is never
// shared with anyone else holding the descriptor.
struct ArquivoFd {
    // The descriptor is the duplicate made in abrir; the destructor of ZipLeitor::Estado closes
    // it.
    int fd = -1;
    // Moved by ler_fd and buscar_fd alone; it stands in for the file offset.
    std::uint64_t posicao = 0;
    // Size at opening time, the base for seeks from the end.
    std::uint64_t tamanho = 0;
    bool falhou = false;
};

// The opaque pointer is the ArquivoFd itself, already set up, so opening hands it back as the
// stream and ignores the path.
voidpf ZCALLBACK abrir_fd(voidpf opaco, const void*, int) {
    return opaco;
}

// Keeps reading until n bytes are in, since pread may return fewer than asked. The position moves
// by what was really read, so it stays right after a short read too.
uLong ZCALLBACK ler_fd(voidpf, voidpf fluxo, void* buf, uLong n) {
    auto* a = static_cast<ArquivoFd*>(fluxo);
    a->falhou = false; // minizip asks right after the read that fell short
    uLong lidos = 0;
    while (lidos < n) {
        const ssize_t r = ::pread(a->fd, static_cast<char*>(buf) + lidos, n - lidos,
                                  static_cast<off_t>(a->posicao));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            a->falhou = true;
            break;
        }
        if (r == 0) {
            // minizip takes a short read of a header field for success; a read past the end
            // only ever means a cut archive.
            a->falhou = true;
            break;
        }
        lidos += static_cast<uLong>(r);
        a->posicao += static_cast<std::uint64_t>(r);
    }
    return lidos;
}

// Reports zero bytes written: the archive is only read, but minizip's function table has a slot
// for writing.
uLong ZCALLBACK escrever_fd(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK posicao_fd(voidpf, voidpf fluxo) {
    return static_cast<ArquivoFd*>(fluxo)->posicao;
}

// Returns 0 on success and -1 on a refused seek. A position past the end is accepted here; the
// next read there gets nothing and sets `falhou`.
long ZCALLBACK buscar_fd(voidpf, voidpf fluxo, ZPOS64_T desloc, int origem) {
    auto* a = static_cast<ArquivoFd*>(fluxo);
    std::uint64_t base = 0;
    switch (origem) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = a->posicao;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = a->tamanho;
        break;
    default:
        return -1;
    }
    // Compared by subtraction because base + desloc could wrap: with base 10, an offset of
    // UINT64_MAX - 5 is above UINT64_MAX - 10 and is refused, where the sum would have come out as
    // 4.
    if (desloc > UINT64_MAX - base) {
        return -1;
    }
    a->posicao = base + desloc;
    return 0;
}

// Closes nothing, since the descriptor belongs to Estado and is closed there after unzClose.
int ZCALLBACK fechar_fd(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK erro_fd(voidpf, voidpf fluxo) {
    return static_cast<ArquivoFd*>(fluxo)->falhou ? 1 : 0;
}

// An archive of no entries: only the end record, with its comment.
bool so_registro_final_vazio(ArquivoFd& a) {
    // 22 bytes is the fixed part of the end of central directory record; the comment follows it.
    unsigned char r[22];
    if (a.tamanho < sizeof r || ::pread(a.fd, r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        return false;
    }
    // ZIP numbers are little-endian: bytes 05 01 give 5 + 256 = 261.
    auto u16 = [&](int i) {
        return static_cast<unsigned>(r[i] | (r[i + 1] << 8));
    };
    const bool assinatura = r[0] == 'P' && r[1] == 'K' && r[2] == 5 && r[3] == 6;
    bool zeros = true;
    // Bytes 4 to 19 hold the disk numbers, the entry counts and the directory's size and offset,
    // all zero when there are no entries.
    for (int i = 4; i < 20; ++i) {
        zeros = zeros && r[i] == 0;
    }
    // The comment length at byte 20 must account for the rest of the file: with a 5-byte comment
    // the archive is exactly 27 bytes.
    return assinatura && zeros && a.tamanho == sizeof r + u16(20);
}

ErroZip erro(FalhaZip falha, std::string texto, std::string nome = {}) {
    return ErroZip{falha, std::move(texto), std::move(nome)};
}

std::string do_sistema(int numero) {
    return std::strerror(numero);
}

// Splits on '/' and keeps empty parts, so "a//b" gives "a", "", "b". Even an empty path gives one
// empty part, which lets callers read the first part without a check. The parts are views into
// `caminho` and must not outlive it.
std::vector<std::string_view> componentes(std::string_view caminho) {
    std::vector<std::string_view> partes;
    std::size_t inicio = 0;
    // With <= a trailing slash still yields its empty last part: for "a/" the second round starts
    // at 2, the size, and adds "".
    while (inicio <= caminho.size()) {
        std::size_t fim = caminho.find('/', inicio);
        if (fim == std::string_view::npos) {
            fim = caminho.size();
        }
        partes.push_back(caminho.substr(inicio, fim - inicio));
        inicio = fim + 1;
    }
    return partes;
}

bool letra_ascii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Turns backslashes into slashes before a name is judged, so "..\x" is checked as "../x" and
// cannot pass as a single odd file name.
std::string normalizado(std::string_view nome) {
    std::string s(nome);
    for (char& c : s) {
        if (c == '\\') {
            c = '/';
        }
    }
    return s;
}

// Takes off one slash only: "a/" becomes "a", but "a//" becomes "a/".
std::string sem_barra_final(std::string s) {
    if (!s.empty() && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

// Whether a link at `caminho` (its own path) with this target stays inside the top folder,
// judged on the text alone.
bool alvo_de_link_dentro(std::string_view caminho, std::string_view alvo) {
    if (alvo.empty() || alvo.front() == '/' || alvo.find('\0') != std::string_view::npos) {
        return false;
    }
    auto partes = componentes(alvo);
    // A drive prefix such as "C:" at the start counts as an absolute target.
    if (!partes.empty() && partes[0].size() >= 2 && partes[0][1] == ':' &&
        letra_ascii(partes[0][0])) {
        return false;
    }
    // Starts at the depth of the folder that holds the link. A link at "a/b/l" has 3 components
    // and starts at 2, so "../../x" goes 1, 0, 1 and is accepted, while "../../../x" reaches -1
    // and is refused.
    std::int64_t nivel = static_cast<std::int64_t>(componentes(caminho).size()) - 1;
    for (auto p : partes) {
        if (p.empty() || p == ".") {
            continue;
        }
        if (p == "..") {
            // Tested at every step, not on the final sum: from depth 1, "../../a/b" would end at 1
            // again, yet it leaves the top folder on the way.
            if (--nivel < 0) {
                return false;
            }
        } else {
            ++nivel;
        }
    }
    return true;
}

// Sole owner of one descriptor, closed on destruction; -1 means none. A move empties the source,
// so two objects never close the same number.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // Without this test, assigning an object to itself would close the descriptor it is meant
        // to keep.
        if (this != &o) {
            fechar();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { fechar(); }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valido() const { return fd_ >= 0; }

private:
    void fechar() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }
    int fd_ = -1;
};

} // namespace

// Expects the '/' form, so archive names go through normalizado first; a backslash still present,
// as a map may return, is refused. Only one trailing slash is allowed: "a/" passes, "a//" leaves
// an empty part and fails.
bool caminho_zip_seguro(std::string_view caminho) {
    if (caminho.empty() || caminho.find('\0') != std::string_view::npos || caminho.front() == '/' ||
        caminho.find('\\') != std::string_view::npos) {
        return false;
    }
    if (caminho.back() == '/') {
        caminho.remove_suffix(1);
    }
    auto partes = componentes(caminho);
    if (partes[0].size() >= 2 && partes[0][1] == ':' && letra_ascii(partes[0][0])) {
        return false;
    }
    return std::ranges::none_of(partes, [](auto p) { return p.empty() || p == "." || p == ".."; });
}

// Lives on the heap because minizip keeps the address of `arquivo` as its stream; that address
// must not change when a ZipLeitor is moved.
struct ZipLeitor::Estado {
    ArquivoFd arquivo;
    unzFile zip = nullptr;
    // Runs parallel to entradas_, as does `repetida`: the same index means the same entry in all
    // three.
    std::vector<unz64_file_pos> posicoes;
    std::vector<bool> repetida;
    // The handle goes first, while the stream it was opened on is still whole.
    ~Estado() {
        if (zip != nullptr) {
            unzClose(zip);
        }
        if (arquivo.fd >= 0) {
            ::close(arquivo.fd);
        }
    }
};

ZipLeitor::ZipLeitor(std::unique_ptr<Estado> estado, std::vector<EntradaZip> entradas,
                     LimitesZip limites)
    : estado_(std::move(estado)), entradas_(std::move(entradas)), limites_(limites) {}
// Defaulted here, where Estado is complete, since unique_ptr needs the full type to delete it.
ZipLeitor::ZipLeitor(ZipLeitor&&) noexcept = default;
ZipLeitor& ZipLeitor::operator=(ZipLeitor&&) noexcept = default;
ZipLeitor::~ZipLeitor() = default;

// Works on a duplicate, so the caller keeps and closes its own descriptor. Only the directory is
// read: an unsafe or repeated name does not fail the opening, and is turned down later by
// conferir_entrada or extrair.
std::expected<ZipLeitor, ErroZip> ZipLeitor::abrir(int fd, LimitesZip limites) {
    auto estado = std::make_unique<Estado>();
    estado->arquivo.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (estado->arquivo.fd < 0) {
        return std::unexpected(erro(FalhaZip::sistema, do_sistema(errno)));
    }
    struct stat st {};
    if (::fstat(estado->arquivo.fd, &st) != 0) {
        return std::unexpected(erro(FalhaZip::sistema, do_sistema(errno)));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(erro(FalhaZip::nao_e_zip, "not a regular file"));
    }
    estado->arquivo.tamanho = static_cast<std::uint64_t>(st.st_size);

    zlib_filefunc64_def funcoes{};
    funcoes.zopen64_file = abrir_fd;
    funcoes.zread_file = ler_fd;
    funcoes.zwrite_file = escrever_fd;
    funcoes.ztell64_file = posicao_fd;
    funcoes.zseek64_file = buscar_fd;
    funcoes.zclose_file = fechar_fd;
    funcoes.zerror_file = erro_fd;
    // This pointer is used by every later read, so it must live as long as the handle; both sit in
    // the same Estado.
    funcoes.opaque = &estado->arquivo;
    estado->zip = unzOpen2_64("", &funcoes);
    if (estado->zip == nullptr && so_registro_final_vazio(estado->arquivo)) {
        // minizip takes an end record at offset 0 for none at all.
        return ZipLeitor(std::move(estado), {}, limites);
    }
    if (estado->zip == nullptr) {
        return std::unexpected(erro(FalhaZip::nao_e_zip, "no readable central directory"));
    }

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(estado->zip, &global) != UNZ_OK) {
        return std::unexpected(erro(FalhaZip::nao_e_zip, "no readable central directory"));
    }
    // Checked on the declared count before the lists grow; the comparison after the loop holds the
    // real count to it.
    if (global.number_entry > limites.entradas) {
        return std::unexpected(erro(FalhaZip::grande_demais, "too many entries"));
    }

    std::vector<EntradaZip> entradas;
    std::set<std::string> vistos;
    // With no entries there is no first header to read; starting from the end-of-list result skips
    // the loop and still passes the check after it.
    int r = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(estado->zip);
    // A name's length is a 16-bit field, at most 65535, so every name fits whole with its
    // terminator.
    std::string nome(65536, '\0');
    while (r == UNZ_OK) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(estado->zip, &info, nome.data(),
                                    static_cast<uLong>(nome.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK) {
            return std::unexpected(erro(FalhaZip::nao_e_zip, "damaged central directory"));
        }
        unz64_file_pos pos{};
        if (unzGetFilePos64(estado->zip, &pos) != UNZ_OK) {
            return std::unexpected(erro(FalhaZip::nao_e_zip, "damaged central directory"));
        }
        EntradaZip e;
        // Taken by length rather than up to the terminator, so a zero byte inside the name
        // survives and caminho_zip_seguro can refuse it.
        e.nome.assign(nome.data(), info.size_filename);
        e.metodo = static_cast<std::uint16_t>(info.compression_method);
        e.flags = static_cast<std::uint16_t>(info.flag);
        e.crc = static_cast<std::uint32_t>(info.crc);
        e.tamanho = info.uncompressed_size;
        e.tamanho_comprimido = info.compressed_size;
        // The trailing separator decides first, so an entry named as a folder is one whatever mode
        // it carries.
        const bool pasta = !e.nome.empty() && (e.nome.back() == '/' || e.nome.back() == '\\');
        // The high byte names the system that made the entry: 3 is Unix, 0 is MS-DOS. Unix keeps
        // its mode in the upper 16 bits of the attributes: 0x81A40000 gives 0x81A4, octal 100644,
        // a regular file with permissions 0644.
        const auto sistema = static_cast<unsigned>(info.version >> 8);
        const auto modo = static_cast<std::uint32_t>(info.external_fa >> 16);
        if (pasta) {
            e.tipo = TipoEntradaZip::pasta;
        } else if (sistema == 3 && (modo & S_IFMT) == S_IFLNK) {
            e.tipo = TipoEntradaZip::link;
        } else if (sistema == 3 && modo != 0) {
            // The mask drops the setuid, setgid and sticky bits.
            e.permissoes = static_cast<mode_t>(modo & 0777);
        } else if (sistema == 0 && info.external_fa != 0) {
            // Bit 0 is the MS-DOS read-only attribute. Entries that match no branch get no
            // permissions here and keep the mode their file is created with.
            e.permissoes = (info.external_fa & 1) != 0 ? 0444 : 0664;
        }
        e.caminho = sem_barra_final(normalizado(e.nome));
        estado->posicoes.push_back(pos);
        // Compared in ASCII lower case and without the final slash, so "A" and "a/" count as the
        // same name. The first one stays unmarked; the later ones are marked.
        estado->repetida.push_back(!vistos.insert(minusculas_ascii(e.caminho)).second);
        entradas.push_back(std::move(e));
        r = unzGoToNextFile(estado->zip);
    }
    // Any other result means the walk broke off on an error instead of reaching the end.
    if (r != UNZ_END_OF_LIST_OF_FILE) {
        return std::unexpected(erro(FalhaZip::nao_e_zip, "damaged central directory"));
    }
    if (entradas.size() != global.number_entry) {
        return std::unexpected(erro(FalhaZip::nao_e_zip, "damaged central directory"));
    }
    return ZipLeitor(std::move(estado), std::move(entradas), limites);
}

namespace {

// On success the entry is left open and the caller must close it. Opening reads the local header,
// which minizip compares with the central directory.
std::expected<void, ErroZip> abrir_atual(unzFile zip, const unz64_file_pos& pos,
                                         const EntradaZip& e) {
    if (e.criptografada()) {
        return std::unexpected(erro(FalhaZip::entrada_invalida, e.nome + ": encrypted", e.nome));
    }
    // Method 0 is stored data, without compression.
    if (e.metodo != 0 && e.metodo != Z_DEFLATED) {
        return std::unexpected(
            erro(FalhaZip::entrada_invalida, e.nome + ": unsupported compression method", e.nome));
    }
    auto p = pos;
    if (unzGoToFilePos64(zip, &p) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
        return std::unexpected(
            erro(FalhaZip::entrada_invalida, e.nome + ": damaged local header", e.nome));
    }
    return {};
}

// Streams the open entry into `destino` and checks what came out against the declared size
// and CRC. The entry is closed on every path.
template <typename Destino>
std::expected<void, ErroZip> ler_atual(unzFile zip, const EntradaZip& e, Destino&& destino) {
    std::vector<char> bloco(tamanho_do_bloco);
    std::uint64_t total = 0;
    for (;;) {
        const int n = unzReadCurrentFile(zip, bloco.data(), static_cast<unsigned>(bloco.size()));
        if (n < 0) {
            unzCloseCurrentFile(zip);
            return std::unexpected(
                erro(FalhaZip::dados_corrompidos, e.nome + ": damaged data", e.nome));
        }
        if (n == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(n);
        // Tested before the block is handed on, so `destino` never gets more than the declared
        // size. With 70000 declared, a first block of 65536 passes and a second of 5000 makes
        // 70536 and is refused.
        if (total > e.tamanho) {
            unzCloseCurrentFile(zip);
            return std::unexpected(
                erro(FalhaZip::dados_corrompidos, e.nome + ": more data than declared", e.nome));
        }
        if (auto r = destino(bloco.data(), static_cast<std::size_t>(n)); !r) {
            unzCloseCurrentFile(zip);
            return r;
        }
    }
    if (total != e.tamanho) {
        unzCloseCurrentFile(zip);
        return std::unexpected(
            erro(FalhaZip::dados_corrompidos, e.nome + ": less data than declared", e.nome));
    }
    // minizip sums the CRC-32 of what it hands out and, once the declared size has been read
    // whole, compares it with the central directory's.
    if (unzCloseCurrentFile(zip) != UNZ_OK) {
        return std::unexpected(
            erro(FalhaZip::dados_corrompidos, e.nome + ": CRC-32 mismatch", e.nome));
    }
    return {};
}

// Judges the declared sizes only; ler_atual later holds the real data to them, which is what makes
// these limits count.
std::expected<void, ErroZip> conferir_tamanho(const EntradaZip& e, const LimitesZip& limites) {
    if (e.tamanho > limites.bytes_por_entrada) {
        return std::unexpected(erro(FalhaZip::grande_demais, e.nome + ": too large", e.nome));
    }
    // The ratio matters only above a threshold, so small, very repetitive files pass. A compressed
    // size of 0 is caught before the division. The division drops the remainder: with a limit of
    // 100, 1000000 bytes from 10000 give 100 and are refused, from 10001 they give 99 and pass.
    if (e.tamanho > limites.razao_a_partir_de &&
        (e.tamanho_comprimido == 0 || e.tamanho / e.tamanho_comprimido >= limites.razao)) {
        return std::unexpected(
            erro(FalhaZip::grande_demais, e.nome + ": compression ratio too high", e.nome));
    }
    if (e.tipo == TipoEntradaZip::link && e.tamanho > limites.bytes_de_link) {
        return std::unexpected(
            erro(FalhaZip::grande_demais, e.nome + ": link target too long", e.nome));
    }
    return {};
}

} // namespace

// Tests that the entry can be opened, without reading its data. An index out of range throws from
// at(), before the parallel lists are touched.
std::expected<void, ErroZip> ZipLeitor::abrir_entrada(std::size_t indice) {
    const auto& e = entradas_.at(indice);
    if (auto r = abrir_atual(estado_->zip, estado_->posicoes[indice], e); !r) {
        return r;
    }
    unzCloseCurrentFile(estado_->zip);
    return {};
}

// Applies to one entry the rules extrair applies without a map, in the order header, name,
// duplicate, size; the total size is left out.
std::expected<void, ErroZip> ZipLeitor::conferir_entrada(std::size_t indice) {
    const auto& e = entradas_.at(indice);
    if (auto r = abrir_atual(estado_->zip, estado_->posicoes[indice], e); !r) {
        return r;
    }
    unzCloseCurrentFile(estado_->zip);
    if (!caminho_zip_seguro(normalizado(e.nome))) {
        return std::unexpected(erro(FalhaZip::nome_inseguro, e.nome + ": unsafe name", e.nome));
    }
    if (estado_->repetida[indice]) {
        return std::unexpected(
            erro(FalhaZip::nome_inseguro, e.nome + ": name appears twice", e.nome));
    }
    return conferir_tamanho(e, limites_);
}

std::expected<std::string, ErroZip> ZipLeitor::ler_entrada(std::size_t indice,
                                                           std::uint64_t limite) {
    const auto& e = entradas_.at(indice);
    // Refused on the declared size, so the reserve below never asks for more than the caller's
    // limit.
    if (e.tamanho > limite) {
        return std::unexpected(erro(FalhaZip::grande_demais, e.nome + ": too large", e.nome));
    }
    if (auto r = abrir_atual(estado_->zip, estado_->posicoes[indice], e); !r) {
        return std::unexpected(r.error());
    }
    std::string conteudo;
    conteudo.reserve(static_cast<std::size_t>(e.tamanho));
    auto r = ler_atual(estado_->zip, e,
                       [&](const char* dados, std::size_t n) -> std::expected<void, ErroZip> {
                           conteudo.append(dados, n);
                           return {};
                       });
    if (!r) {
        return std::unexpected(r.error());
    }
    return conteudo;
}

namespace {

// Opens (creating when missing) the folder `nome` under `pai`, never through a link.
std::expected<Fd, ErroZip> abrir_subpasta(int pai, const std::string& nome, const EntradaZip& e) {
    // EEXIST is expected, as many entries share a folder. It also comes back when a file or a link
    // has that name; the open below tells them apart.
    if (::mkdirat(pai, nome.c_str(), 0777) != 0) {
        if (errno != EEXIST) {
            return std::unexpected(
                erro(FalhaZip::sistema, e.nome + ": " + do_sistema(errno), e.nome));
        }
    } else {
        // Reported only when the folder was really created, not when it was already there.
        passo_de_arquivo_feito("criar pasta");
    }
    // Opens one name relative to its parent, so O_NOFOLLOW covers each level of a path; on a whole
    // path it would cover only the last.
    Fd fd(::openat(pai, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valido()) {
        // Saved because the fstatat below may overwrite errno.
        const int numero = errno;
        struct stat st {};
        if (::fstatat(pai, nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            return std::unexpected(
                erro(FalhaZip::link_inseguro, e.nome + ": path goes through a link", e.nome));
        }
        return std::unexpected(erro(FalhaZip::sistema, e.nome + ": " + do_sistema(numero), e.nome));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && (st.st_mode & 0700) != 0700) {
        // A folder the owner cannot fill would stop the entries under it.
        (void)::fchmod(fd.get(), (st.st_mode & 07777) | 0700);
    }
    return fd;
}

} // namespace

// `mapa` may rename an entry or, by returning nothing, leave it out. A failure in the second pass
// leaves in the folder what was already written; nothing is removed here.
std::expected<void, ErroZip> ZipLeitor::extrair(int pasta_fd, const MapaExtracao& mapa) {
    // Every rule that needs no data is checked for all entries before anything is written.
    std::vector<std::optional<std::string>> destinos(entradas_.size());
    std::set<std::string> vistos;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entradas_.size(); ++i) {
        const auto& e = entradas_[i];
        // Runs before the map is asked, so an entry the map would leave out still fails the whole
        // extraction if its header is damaged or its own name is unsafe.
        if (auto r = abrir_atual(estado_->zip, estado_->posicoes[i], e); !r) {
            return r;
        }
        unzCloseCurrentFile(estado_->zip);
        if (!caminho_zip_seguro(normalizado(e.nome))) {
            return std::unexpected(erro(FalhaZip::nome_inseguro, e.nome + ": unsafe name", e.nome));
        }
        std::optional<std::string> destino = e.caminho;
        if (mapa) {
            destino = mapa(e);
            if (!destino) {
                continue;
            }
            if (!caminho_zip_seguro(*destino)) {
                return std::unexpected(
                    erro(FalhaZip::nome_inseguro, e.nome + ": unsafe name", e.nome));
            }
            *destino = sem_barra_final(std::move(*destino));
        }
        // Uses a set of destinations instead of `repetida`, because the map can send two different
        // names to one place or drop one of a pair. Lower case keeps "A" and "a" from meeting on a
        // volume that ignores case.
        if (!vistos.insert(minusculas_ascii(*destino)).second) {
            return std::unexpected(
                erro(FalhaZip::nome_inseguro, e.nome + ": name appears twice", e.nome));
        }
        if (auto r = conferir_tamanho(e, limites_); !r) {
            return r;
        }
        // Entries left out by the map do not count towards the total.
        total += e.tamanho;
        if (total > limites_.bytes_no_total) {
            return std::unexpected(erro(FalhaZip::grande_demais, "archive too large"));
        }
        // A slot left empty tells the second pass to skip that entry.
        destinos[i] = std::move(destino);
    }

    // The parent folder of the last entry stays open: entries of one folder come together.
    std::string pai_aberto;
    Fd pai_fd;
    for (std::size_t i = 0; i < entradas_.size(); ++i) {
        if (!destinos[i]) {
            continue;
        }
        const auto& e = entradas_[i];
        const std::string& caminho = *destinos[i];
        const auto barra = caminho.rfind('/');
        // "a/b/c.txt" splits into the parent "a/b" and the leaf "c.txt"; "c.txt" has an empty
        // parent, the top folder itself.
        const std::string pai = barra == std::string::npos ? "" : caminho.substr(0, barra);
        const std::string folha = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
        // The validity test is needed for the first entry: pai_aberto starts empty, which is also
        // the parent of a top-level entry.
        if (!pai_fd.valido() || pai != pai_aberto) {
            // Each walk starts from a fresh duplicate, since the loop closes every folder it
            // leaves and pasta_fd belongs to the caller.
            Fd atual(::fcntl(pasta_fd, F_DUPFD_CLOEXEC, 0));
            if (!atual.valido()) {
                return std::unexpected(erro(FalhaZip::sistema, do_sistema(errno)));
            }
            if (!pai.empty()) {
                for (auto parte : componentes(pai)) {
                    auto sub = abrir_subpasta(atual.get(), std::string(parte), e);
                    if (!sub) {
                        return std::unexpected(sub.error());
                    }
                    // The assignment closes the parent, which is no longer needed once the child
                    // is open.
                    atual = std::move(*sub);
                }
            }
            pai_fd = std::move(atual);
            pai_aberto = pai;
        }

        if (e.tipo == TipoEntradaZip::pasta) {
            auto sub = abrir_subpasta(pai_fd.get(), folha, e);
            if (!sub) {
                return std::unexpected(sub.error());
            }
            continue;
        }
        // Opened again because the first pass closed each entry after checking its header.
        if (auto r = abrir_atual(estado_->zip, estado_->posicoes[i], e); !r) {
            return r;
        }
        // A link's target is stored as the entry's data; the first pass has already limited its
        // length.
        if (e.tipo == TipoEntradaZip::link) {
            std::string alvo;
            auto r =
                ler_atual(estado_->zip, e,
                          [&](const char* dados, std::size_t n) -> std::expected<void, ErroZip> {
                              alvo.append(dados, n);
                              return {};
                          });
            if (!r) {
                return r;
            }
            // Judged from the destination path, since the map may have changed the depth: "x/a/l"
            // written as "a/l" starts at 1, so the target "../../b" is refused although it would
            // fit the archive's own path.
            if (!utf8_valido(alvo) || !alvo_de_link_dentro(caminho, alvo)) {
                return std::unexpected(
                    erro(FalhaZip::link_inseguro, e.nome + ": link points outside", e.nome));
            }
            if (::symlinkat(alvo.c_str(), pai_fd.get(), folha.c_str()) != 0) {
                return std::unexpected(
                    erro(FalhaZip::sistema, e.nome + ": " + do_sistema(errno), e.nome));
            }
            passo_de_arquivo_feito("criar link");
            continue;
        }
        // O_EXCL makes an existing name an error, so a file or link already there is neither
        // overwritten nor followed.
        Fd arquivo(::openat(pai_fd.get(), folha.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!arquivo.valido()) {
            // Saved before closing the entry, which could change errno.
            const int numero = errno;
            unzCloseCurrentFile(estado_->zip);
            return std::unexpected(
                erro(FalhaZip::sistema, e.nome + ": " + do_sistema(numero), e.nome));
        }
        auto r = ler_atual(
            estado_->zip, e, [&](const char* dados, std::size_t n) -> std::expected<void, ErroZip> {
                // write may take only part of the block, so the loop goes on from where it
                // stopped.
                while (n > 0) {
                    const ssize_t w = ::write(arquivo.get(), dados, n);
                    if (w < 0 && errno == EINTR) {
                        continue;
                    }
                    // A write of 0 bytes sets no errno, so it is reported as a full disk instead
                    // of with a stale error.
                    if (w <= 0) {
                        return std::unexpected(
                            erro(FalhaZip::sistema,
                                 e.nome + ": " + do_sistema(w < 0 ? errno : ENOSPC), e.nome));
                    }
                    dados += w;
                    n -= static_cast<std::size_t>(w);
                }
                return {};
            });
        if (!r) {
            return r;
        }
        // Set last and through the descriptor, so a read-only mode does not get in the way of
        // writing. fchmod applies the bits as given, without the umask that cut the creation mode.
        if (e.permissoes && ::fchmod(arquivo.get(), *e.permissoes) != 0) {
            return std::unexpected(
                erro(FalhaZip::sistema, e.nome + ": " + do_sistema(errno), e.nome));
        }
        passo_de_arquivo_feito("gravar");
    }
    return {};
}

} // namespace vantorell
