// table_writer --out DIR TABLE.json...
// Writes each JSON table to DIR/<file stem>.bytes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/table_writer/table_writer.h"

int main(int argc, char** argv) {
  std::filesystem::path out;
  std::vector<std::filesystem::path> tables;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A trailing --out without a value is taken as a table path. `out` then stays empty unless set
    // earlier, which leads to the usage text.
    if (arg == "--out" && i + 1 < argc) out = argv[++i];
    else tables.emplace_back(arg);
  }
  if (out.empty() || tables.empty()) {
    std::cerr << "usage: table_writer --out DIR TABLE.json...\n";
    return 64;
  }
  try {
    std::filesystem::create_directories(out);
    // Tables are handled in order and the first failure ends the run; files written before it
    // stay.
    for (const auto& path : tables) {
      std::ifstream in(path, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + path.string());
      std::stringstream text;
      text << in.rdbuf();
      // "data/Item.json" gives "Item", used in messages and for "Item.bytes", so the inputs' stems
      // must differ.
      const std::string name = path.stem().string();
      // Conversion finishes before the output is opened, so a refused table does not truncate its
      // existing file.
      auto bytes = table_writer::WriteTable(name, nlohmann::json::parse(text.str()));
      std::ofstream file(out / (name + ".bytes"), std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!file) throw std::runtime_error("cannot write " + (out / (name + ".bytes")).string());
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "table_writer: " << e.what() << "\n";
    return 1;
  }
}
