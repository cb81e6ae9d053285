// Build-time generator: compresses each page file with Brotli and writes a C++ source holding
// the compressed bytes, the original size and the MIME type, keyed by "/" + the file name.
//   gerar-recursos OUT.cpp FILE...
#include <algorithm>
#include <brotli/encode.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string tipo_mime(const std::filesystem::path& arquivo) {
    static const std::map<std::string, std::string> tipos = {
        {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"},
    };
    const auto achado = tipos.find(arquivo.extension().string());
    return achado == tipos.end() ? "application/octet-stream" : achado->second;
}

bool ler(const std::filesystem::path& caminho, std::string& saida) {
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) {
        return false;
    }
    saida.assign(std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>());
    return !entrada.bad();
}

bool comprimir(const std::string& dados, std::string& saida) {
    std::size_t tamanho = BrotliEncoderMaxCompressedSize(dados.size());
    if (tamanho == 0) {
        tamanho = 64;
    }
    saida.resize(tamanho);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               dados.size(), reinterpret_cast<const uint8_t*>(dados.data()),
                               &tamanho, reinterpret_cast<uint8_t*>(saida.data()))) {
        return false;
    }
    saida.resize(tamanho);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: gerar-recursos SAIDA.cpp ARQUIVO...\n");
        return 2;
    }
    std::vector<std::filesystem::path> arquivos(argv + 2, argv + argc);
    std::sort(arquivos.begin(), arquivos.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });

    std::ostringstream fonte;
    fonte << "// Generated at build time from the page files; do not edit.\n"
             "#include \"lib/recursos.hpp\"\n\nnamespace vantorell {\nnamespace {\n\n";
    std::ostringstream tabela;
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        std::string dados;
        std::string comprimido;
        if (!ler(arquivos[i], dados) || !comprimir(dados, comprimido)) {
            std::fprintf(stderr, "gerar-recursos: falha em %s\n", arquivos[i].c_str());
            return 1;
        }
        fonte << "constexpr unsigned char dados_" << i << "[] = {";
        for (std::size_t j = 0; j < comprimido.size(); ++j) {
            fonte << (j % 16 == 0 ? "\n    " : " ") << "0x" << std::hex
                  << static_cast<unsigned>(static_cast<unsigned char>(comprimido[j])) << std::dec
                  << ",";
        }
        fonte << "\n};\n\n";
        tabela << "    {\"/" << arquivos[i].filename().string() << "\", \""
               << tipo_mime(arquivos[i]) << "\", dados_" << i << ", " << dados.size() << "},\n";
    }
    fonte << "constexpr Recurso tabela[] = {\n"
          << tabela.str() << "};\n\n} // namespace\n\n"
          << "std::span<const Recurso> recursos_embutidos() { return tabela; }\n\n"
             "} // namespace vantorell\n";

    const std::filesystem::path saida = argv[1];
    const std::filesystem::path temporario = saida.string() + ".tmp";
    {
        std::ofstream out(temporario, std::ios::binary | std::ios::trunc);
        out << fonte.str();
        if (!out.flush()) {
            return 1;
        }
    }
    std::filesystem::rename(temporario, saida);
    return 0;
}
