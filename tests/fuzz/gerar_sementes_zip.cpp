// Writes the seed archives of fuzz_pacotes with the test zip writer: sound packages of both
// kinds and the usual forgeries, one file each, into the folder given as the only argument.
#include "apoio/zip_escritor.hpp"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

using namespace vantorell::teste;
namespace fs = std::filesystem;

namespace {

// The bundle and version go in without XML escaping, so they must hold no quotes, ampersands or
// angle brackets. The values zxp_bom passes are the ones fuzz_pacotes expects of a package.
std::string manifesto(const char* bundle, const char* versao) {
    return std::string("<?xml version=\"1.0\"?>\n<ExtensionManifest ExtensionBundleId=\"") +
           bundle + "\" ExtensionBundleVersion=\"" + versao + "\" Version=\"7.0\"/>\n";
}

// The order matters: the seeds in main change entries by index, where 0 is the signatures file, 1
// the manifest and 5 index.html. An entry inserted before these would make the seeds forge a
// different one without any error.
std::vector<EntradaZipTeste> zxp_bom() {
    return {zip_arquivo("META-INF/signatures.xml", "<signatures/>"),
            zip_arquivo("CSXS/manifest.xml", manifesto("com.vantorell.painel", "1.0.0")),
            zip_pasta("bin/"),
            zip_arquivo("bin/auxiliar", "#!/bin/sh\n", 0755),
            zip_link("bin/atalho", "auxiliar"),
            zip_arquivo("index.html", "<html/>")};
}

// The list is taken by value, so each seed changes its own copy and differs from the sound package
// just by what mudar does.
template <typename F> std::vector<EntradaZipTeste> com(std::vector<EntradaZipTeste> v, F&& mudar) {
    mudar(v);
    return v;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path pasta = argv[1];
    // An existing folder is accepted; a folder that cannot be created throws and ends the program
    // before any seed is written.
    fs::create_directories(pasta);
    // The first of each pair becomes the file name inside the folder, so two seeds with one name
    // would share one path.
    const std::vector<std::pair<const char*, std::vector<EntradaZipTeste>>> sementes = {
        {"zxp-bom", zxp_bom()},
        {"zxp-guardado", com(zxp_bom(), [](auto& v) { v[1].metodo = 0; })},
        {"efeito-bom",
         {zip_pasta("Efeito.plugin/"), zip_pasta("Efeito.plugin/Contents/"),
          zip_arquivo("Efeito.plugin/Contents/Info.plist", "<plist/>"),
          zip_arquivo("Efeito.plugin/Contents/MacOS/Efeito",
                      "\x7f"
                      "ELF",
                      0755),
          zip_arquivo("LEIA-ME.txt", "leia")}},
        {"nome-que-sobe",
         com(zxp_bom(), [](auto& v) { v.push_back(zip_arquivo("../fora", "x")); })},
        {"nome-absoluto", com(zxp_bom(), [](auto& v) { v.push_back(zip_arquivo("/etc/x", "x")); })},
        {"link-para-fora",
         com(zxp_bom(), [](auto& v) { v.push_back(zip_link("bin/fuga", "../../etc/passwd")); })},
        {"crc-falso", com(zxp_bom(), [](auto& v) { v[5].crc = 0x12345678; })},
        {"tamanho-falso", com(zxp_bom(), [](auto& v) { v[5].tamanho = 3; })},
        {"cifrada", com(zxp_bom(), [](auto& v) { v[5].flags = 1; })},
        {"metodo-desconhecido", com(zxp_bom(), [](auto& v) { v[5].metodo = 12; })},
        {"cabecalho-local-quebrado",
         com(zxp_bom(), [](auto& v) { v[0].cabecalho_local_quebrado = true; })},
        {"nome-local-diferente",
         com(zxp_bom(), [](auto& v) { v[5].nome_local = "../index.html"; })},
        {"bomba",
         {zip_arquivo("META-INF/signatures.xml", "<signatures/>"),
          [] {
              EntradaZipTeste e = zip_arquivo("grande", "");
              // This is 8 MiB of zeros, above both caps fuzz_pacotes sets: 1 MiB for an entry and
              // 4 MiB for the whole archive.
              e.zeros_a_mais = 8u << 20;
              return e;
          }()}},
        {"duplicado", com(zxp_bom(), [](auto& v) { v.push_back(v[5]); })},
        {"barra-invertida", com(zxp_bom(), [](auto& v) { v[1].nome = "CSXS\\manifest.xml"; })},
        {"vazio", {}},
    };
    for (const auto& [nome, entradas] : sementes) {
        gravar_zip(pasta / nome, entradas);
    }
    return 0;
}
