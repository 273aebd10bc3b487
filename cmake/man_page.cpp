// Writes the runner's man page: the template with its option list and key reference made from the
// declarations (ManPage). Run by the build: man_page TEMPLATE OUTPUT.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/batch_docs.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: man_page TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << tessaly::ManPage(text.str());
  if (!in || !out) {
    std::cerr << "man_page: cannot read " << argv[1] << " or write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
