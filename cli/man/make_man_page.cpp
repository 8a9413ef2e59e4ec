// Writes the man page: its template with the options of every command in
// place of the line "@OPTIONS@".
// Usage: make_man_page TEMPLATE OUT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "option_table.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_man_page TEMPLATE OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    const std::string mark = "@OPTIONS@\n";
    const size_t at = page.find(mark);
    if (!in || at == std::string::npos) {
        std::cerr << "make_man_page: " << argv[1] << " has no line " << mark;
        return 1;
    }
    page.replace(at, mark.size(), manOptions());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    if (!out) {
        std::cerr << "make_man_page: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
