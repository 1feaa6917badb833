// Prints the Help page's default language for this process's environment.
#include "help/help_language.hpp"

#include <cstdio>

int main() {
    const std::string_view language = corvane::rawValue(corvane::systemDefaultHelpLanguage());
    std::printf("%.*s\n", static_cast<int>(language.size()), language.data());
    return 0;
}
