/*
 * Turns installed extension folders into CopiaLocal records along two routes that share one
 * manifest rule. One route works on paths and starts at ler_extensao_instalada; the other starts
 * from an already open folder and goes down entry by entry through ler_copia. On both, the entry's
 * name is stored first, then preencher_do_manifesto settles the bundle id and may reject the
 * entry, and only then are the place, link and signature fields filled. The listings drop names of
 * steps under way and sort by bundle id. No state is kept between calls.
 */
#include "local/copia_local.hpp"

#include "comum/arquivos.hpp"
#include "comum/caixa_ascii.hpp"
#include "comum/utf8.hpp"
#include "local/atributo_xml.hpp"
#include "local/bundle_id.hpp"
#include "local/mover.hpp"
#include "local/pastas_cep.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vantorell {
namespace {

namespace fs = std::filesystem;

// The shared bounded read: a planted link, FIFO, device or endless file gives none.
std::optional<std::string> ler_limitado(const fs::path& caminho, std::size_t limite) {
    auto lido = ler_arquivo_limitado(caminho, limite);
    if (!lido) {
        return std::nullopt;
    }
    return std::move(*lido);
}

// Bytes that are not valid UTF-8 come out replaced, so the text suits JSON but may no longer open
// the same entry.
std::string como_texto(const fs::path& caminho) {
    return utf8_com_substituicao(caminho.native());
}

// The last normal component: none when the path ends in ".." or is a root.
std::optional<fs::path> ultimo_componente(const fs::path& caminho) {
    std::optional<fs::path> ultimo;
    for (const fs::path& parte : caminho) {
        // A trailing slash yields an empty last part, so "/a/b/" and "/a/b/." both give "b".
        if (parte.empty() || parte == ".") {
            continue;
        }
        ultimo = parte;
    }
    // Only the last part kept is tested: "/a/../b" gives "b", while "/a/.." and "/" give none.
    if (!ultimo || *ultimo == ".." || *ultimo == caminho.root_directory() ||
        *ultimo == caminho.root_name()) {
        return std::nullopt;
    }
    return ultimo;
}

// Follows links, so a link to a regular file counts; ler_copia, which does not follow them,
// answers false for the same entry.
bool eh_arquivo_regular(const fs::path& caminho) {
    std::error_code erro;
    const auto estado = fs::status(caminho, erro);
    return !erro && fs::is_regular_file(estado);
}

// The manifest's bundle id, name and version, when it reads as one; the bundle id must
// carry the maker's prefix (else none: no copy of the maker's).
bool preencher_do_manifesto(CopiaLocal& copia, std::optional<std::string> manifesto) {
    // One invalid byte discards the whole manifest: the id then falls back to the folder's name,
    // and name and version stay empty.
    if (manifesto && !utf8_valido(*manifesto)) {
        manifesto.reset();
    }
    std::optional<std::string> bundle;
    if (manifesto) {
        bundle = ler_atributo_xml(*manifesto, "ExtensionBundleId");
    }
    // Needs `pasta` already set by the caller. With no manifest, or one lacking the attribute, a
    // folder "com.vantorell.x" gets that name as its id. A manifest that states "org.y" wins over
    // the folder's name, and the entry is rejected.
    copia.bundle = bundle ? std::move(*bundle) : copia.pasta;
    // Only the prefix decides here; the stricter rule is for catalog entries.
    if (!copia.bundle.starts_with(kPrefixoBundle)) {
        return false;
    }
    if (manifesto) {
        copia.nome = ler_atributo_xml(*manifesto, "ExtensionBundleName");
        copia.versao = ler_atributo_xml(*manifesto, "ExtensionBundleVersion");
    }
    return true;
}

// Goes down one level by descriptor and then reads by name, so renaming the parent folder
// meanwhile does not redirect the read. A missing subfolder and an unreadable file both give none.
std::optional<std::string> ler_na_pasta(const PastaAberta& pasta, std::string_view sub,
                                        std::string_view nome, std::size_t limite) {
    auto dentro = abrir_subpasta(pasta, sub);
    if (!dentro) {
        return std::nullopt;
    }
    auto lido = ler_arquivo_da_pasta(*dentro, nome, limite);
    if (!lido) {
        return std::nullopt;
    }
    return std::move(*lido);
}

// The copy in `aberta` when one was opened (none for a link), reached from the entry `nome`.
std::optional<CopiaLocal> ler_copia(const PastaAberta* aberta, bool link, const fs::path& caminho,
                                    std::string_view nome, std::string_view local) {
    CopiaLocal copia;
    copia.pasta = como_texto(fs::path(nome));
    copia.link = link;
    std::optional<std::string> manifesto;
    // Without an open folder there is no manifest to read, so the entry is judged by its name
    // alone: one with the prefix is still reported, without name or version and with `assinada`
    // false.
    if (aberta != nullptr) {
        manifesto = ler_na_pasta(*aberta, "CSXS", "manifest.xml", kLimiteManifesto);
    }
    if (!preencher_do_manifesto(copia, std::move(manifesto))) {
        return std::nullopt;
    }
    copia.local = std::string(local);
    copia.caminho = como_texto(caminho / nome);
    if (aberta != nullptr) {
        if (auto meta = abrir_subpasta(*aberta, "META-INF")) {
            struct stat info {};
            // Tells only that a regular file is present under this name; its content is not
            // examined.
            copia.assinada =
                ::fstatat(meta->descritor(), "signatures.xml", &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode);
        }
    }
    return copia;
}

} // namespace

std::optional<CopiaLocal> ler_copia_da_pasta(const PastaAberta& pasta, const fs::path& caminho,
                                             std::string_view nome, std::string_view local) {
    // A type that cannot be determined counts as no link, and the attempt to open the entry then
    // decides what can be read.
    const auto tipo = tipo_da_entrada(pasta, nome);
    const bool link = tipo && *tipo == TipoEntrada::link;
    std::optional<PastaAberta> aberta;
    if (!link) {
        if (auto p = abrir_subpasta(pasta, nome)) {
            aberta = std::move(*p);
        }
    }
    return ler_copia(aberta ? &*aberta : nullptr, link, caminho, nome, local);
}

// `link` is always false here, since the caller already holds the folder itself open.
std::optional<CopiaLocal> ler_copia_aberta(const PastaAberta& aberta, const fs::path& caminho,
                                           std::string_view nome, std::string_view local) {
    return ler_copia(&aberta, false, caminho, nome, local);
}

bool nome_em_andamento(std::string_view nome) {
    return ler_nome_oculto(nome).has_value();
}

nlohmann::ordered_json copia_em_json(const CopiaLocal& copia) {
    // Absent values become null instead of being left out, so the object has the same eight keys
    // for every copy.
    const auto opcional = [](const std::optional<std::string>& t) {
        return t ? nlohmann::ordered_json(*t) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json objeto = nlohmann::ordered_json::object();
    objeto["bundle"] = copia.bundle;
    objeto["nome"] = opcional(copia.nome);
    objeto["versao"] = opcional(copia.versao);
    objeto["local"] = copia.local;
    objeto["caminho"] = copia.caminho;
    objeto["pasta"] = copia.pasta;
    objeto["link"] = copia.link;
    objeto["assinada"] = copia.assinada;
    return objeto;
}

std::optional<CopiaLocal> ler_extensao_instalada(const fs::path& caminho, std::string_view local) {
    // The name is needed before the manifest is read, because it is the fallback bundle id.
    const auto componente = ultimo_componente(caminho);
    if (!componente) {
        return std::nullopt;
    }
    CopiaLocal copia;
    copia.pasta = como_texto(*componente);

    // A manifest that cannot be read, is too large or is not UTF-8 counts as none.
    if (!preencher_do_manifesto(
            copia, ler_limitado(caminho / "CSXS" / "manifest.xml", kLimiteManifesto))) {
        return std::nullopt;
    }
    copia.local = std::string(local);
    copia.caminho = como_texto(caminho);
    copia.link = eh_link(caminho);
    // Resolved through the path, so a copy that is itself a link can be marked as signed here,
    // unlike on the open-folder route.
    copia.assinada = eh_arquivo_regular(caminho / "META-INF" / "signatures.xml");
    return copia;
}

std::vector<CopiaLocal> listar_copias_instaladas(const fs::path& pasta, std::string_view local) {
    std::vector<CopiaLocal> copias;
    std::error_code erro;
    fs::directory_iterator it(pasta, erro);
    if (erro) {
        return copias;
    }
    for (const fs::directory_iterator fim; it != fim; it.increment(erro)) {
        if (erro) {
            break; // a listing that fails part-way keeps what it had yielded
        }
        if (nome_em_andamento(it->path().filename().native())) {
            continue;
        }
        if (auto copia = ler_extensao_instalada(pasta / it->path().filename(), local)) {
            copias.push_back(std::move(*copia));
        }
    }
    std::ranges::stable_sort(copias, {}, &CopiaLocal::bundle);
    return copias;
}

std::vector<CopiaLocal> listar_copias_da_pasta(const PastaAberta& pasta, const fs::path& caminho,
                                               std::string_view local) {
    std::vector<CopiaLocal> copias;
    // A folder whose names cannot be read gives the same empty list as an empty folder.
    auto nomes = nomes_da_pasta(pasta);
    if (!nomes) {
        return copias;
    }
    for (const std::string& nome : *nomes) {
        if (nome_em_andamento(nome)) {
            continue;
        }
        if (auto copia = ler_copia_da_pasta(pasta, caminho, nome, local)) {
            copias.push_back(std::move(*copia));
        }
    }
    std::ranges::stable_sort(copias, {}, &CopiaLocal::bundle);
    return copias;
}

std::vector<CopiaLocal> listar_copias_nos_escopos(const fs::path& raiz_sistema) {
    std::vector<CopiaLocal> copias;
    if (const auto usuario = pasta_cep_do_usuario()) {
        copias = listar_copias_instaladas(*usuario, kLocalUsuario);
    }
    auto comuns = listar_copias_instaladas(pasta_cep_comum(raiz_sistema), kLocalComum);
    // The two lists are joined without sorting again: a user copy "com.vantorell.b" comes before a
    // common "com.vantorell.a", and an id installed in both places appears twice.
    copias.insert(copias.end(), std::make_move_iterator(comuns.begin()),
                  std::make_move_iterator(comuns.end()));
    return copias;
}

// A user folder "COM.Vantorell.X" holding id "com.vantorell.x" matches, but "x-old" with that id
// does not. A copy whose id was taken from its folder's name always passes the name test.
bool eh_copia_do_app(const CopiaLocal& copia) {
    return copia.local == kLocalUsuario && igual_sem_caixa_ascii(copia.pasta, copia.bundle);
}

} // namespace vantorell
