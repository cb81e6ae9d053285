#pragma once
// The diagnostics report: the facts gathered for one report, the plain text written from
// them, and the masking of the home folder and the login name before the text is handed out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell {

// One Premiere Pro or After Effects installation found in the applications folder.
struct ProgramaAdobe {
    std::string pasta;
    std::optional<std::string> versao;
};

// The CEP debugging preferences of one domain "com.adobe.CSXS.{numero}".
struct ChavesCsxs {
    int numero = 0;
    std::optional<std::string> player_debug_mode;
    std::optional<std::string> log_level;
};

// What the report says of one extension copy.
struct CopiaNoRelatorio {
    std::string bundle;
    std::optional<std::string> versao;
    std::string local; // "usuario" or "comum"
    // A user-folder copy that is not the application's own.
    bool nome_fora_do_padrao = false;
    bool assinada = false;
    bool link = false;
};

struct FatosDiagnostico {
    std::string versao;
    std::string data;
    std::string sistema;
    std::vector<ProgramaAdobe> programas;
    std::vector<std::string> hosts;
    std::vector<ChavesCsxs> chaves_csxs;
    std::vector<CopiaNoRelatorio> copias;
    std::vector<std::string> recusas;
    std::vector<std::string> motor;
    bool alcancavel = false;
    bool logado = false;
};

// Every section in its order, each line ending with "\n".
[[nodiscard]] std::string escrever_relatorio(const FatosDiagnostico& fatos);

// Replaces every occurrence of the home folder by "~" (after dropping its trailing "/"s; an
// empty remainder, as for a home of "/", masks nothing), then every occurrence of the login
// name by "%USERNAME%" when it has at least 3 bytes. Both are decoded as UTF-8 with
// replacement and replaced left to right without regard to word boundaries.
[[nodiscard]] std::string mascarar_relatorio(std::string relatorio,
                                             std::optional<std::string_view> home,
                                             std::optional<std::string_view> usuario);

} // namespace vantorell
