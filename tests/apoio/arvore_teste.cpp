/*
 * Flattens a folder tree into a sorted map of path to text, then counts the differences between
 * two such maps. Because `ler_arvore` packs kind, link target, permissions and bytes into one
 * string, `entradas_mudadas` needs only string comparison.
 */
#include "apoio/arvore_teste.hpp"

#include "apoio/home_temporario.hpp"

#include <sys/stat.h>

namespace vantorell::teste {

Arvore ler_arvore(const std::filesystem::path& raiz) {
    namespace fs = std::filesystem;
    Arvore arvore;
    std::error_code erro;
    // A missing root reads as an empty map; the root itself never gets an entry.
    if (!fs::exists(fs::symlink_status(raiz, erro))) {
        return arvore;
    }
    for (fs::recursive_directory_iterator it(raiz, fs::directory_options::none, erro), fim;
         !erro && it != fim; it.increment(erro)) {
        const std::string nome = it->path().lexically_relative(raiz).generic_string();
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) {
            arvore.emplace(nome, "?"); // each name comes once
        } else if (S_ISLNK(info.st_mode)) {
            arvore[nome] = "link:" + fs::read_symlink(it->path(), erro).string();
        } else if (S_ISDIR(info.st_mode)) {
            arvore[nome] = "dir";
        } else if (S_ISFIFO(info.st_mode)) {
            arvore[nome] = "fifo";
        } else {
            char modo[8];
            // The mask drops the file type and keeps the permission, setuid, setgid and sticky
            // bits: a 0644 file holding "oi" becomes "0644:oi".
            std::snprintf(modo, sizeof modo, "%04o", info.st_mode & 07777);
            arvore[nome] = std::string(modo) + ":" + ler_arquivo(it->path()).value_or("?");
        }
    }
    return arvore;
}

std::size_t entradas_mudadas(const Arvore& antes, const Arvore& depois) {
    std::size_t n = 0;
    for (const auto& [nome, valor] : depois) {
        const auto it = antes.find(nome);
        n += it == antes.end() || it->second != valor;
    }
    // Only names that vanished are added here. From {a:1, b:1} to {a:2, c:1}, the first loop
    // counts a and c, this one b: 3. A rename counts as two.
    for (const auto& [nome, valor] : antes) {
        n += !depois.contains(nome);
    }
    return n;
}

} // namespace vantorell::teste
