// Started in place of the application by a restart test. Writes into the file named by
// VANTORELL_SONDA_SAIDA the descriptors it inherited (one line, in increasing order) and
// whether any child process came with its process id: "sem filhos", "filhos vivos" or
// "filho zumbi".

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int main() {
    const char* saida = std::getenv("VANTORELL_SONDA_SAIDA");
    if (saida == nullptr) {
        return 2;
    }
    DIR* pasta = ::opendir("/proc/self/fd");
    if (pasta == nullptr) {
        return 3;
    }
    const int propria = ::dirfd(pasta);
    std::vector<int> abertos;
    while (const dirent* e = ::readdir(pasta)) {
        char* fim = nullptr;
        const long fd = std::strtol(e->d_name, &fim, 10);
        if (fim != e->d_name && *fim == '\0' && fd != propria) {
            abertos.push_back(static_cast<int>(fd));
        }
    }
    ::closedir(pasta);
    std::ranges::sort(abertos);
    std::string relato;
    for (const int fd : abertos) {
        if (!relato.empty()) {
            relato += ' ';
        }
        relato += std::to_string(fd);
    }
    int status = 0;
    const pid_t filho = ::waitpid(-1, &status, WNOHANG);
    relato += filho < 0 && errno == ECHILD ? "\nsem filhos\n"
              : filho == 0                 ? "\nfilhos vivos\n"
                                           : "\nfilho zumbi\n";
    const int fd = ::open(saida, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 ||
        ::write(fd, relato.data(), relato.size()) != static_cast<ssize_t>(relato.size())) {
        return 4;
    }
    ::close(fd);
    return 0;
}
