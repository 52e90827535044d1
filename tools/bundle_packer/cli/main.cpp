// bundle_packer --resources DIR --list FILE --out DIR
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/bundle_packer/packer.h"

int main(int argc, char** argv) {
  std::filesystem::path resources, list, out;
  // Reads flag and value pairs; a repeated flag overrides the earlier one. A last flag without a
  // value is never read here, but it makes argc even, which the check below refuses.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--resources") resources = argv[i + 1];
    else if (flag == "--list") list = argv[i + 1];
    else if (flag == "--out") out = argv[i + 1];
    else {
      std::cerr << "unknown option " << flag << "\n";
      // Exit status 64 means wrong usage; 1 means that packing itself failed.
      return 64;
    }
  }
  if (resources.empty() || list.empty() || out.empty() || argc % 2 == 0) {
    std::cerr << "usage: bundle_packer --resources DIR --list FILE --out DIR\n";
    return 64;
  }
  try {
    std::ifstream in(list);
    if (!in) throw packer::PackError("cannot read " + list.string());
    std::stringstream text;
    text << in.rdbuf();
    // Malformed JSON, refused sources and file errors all surface as exceptions and end in the
    // handler below.
    auto result = packer::Pack(resources, packer::PackList::Parse(text.str()), out);
    std::cout << "packed " << result.bundles.size() << " bundles into " << (out / "ab").string() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "bundle_packer: " << e.what() << "\n";
    return 1;
  }
}
