/*
 * Passes the arguments and standard streams to module_signer::Main and returns its exit code.
 */
#include <iostream>

#include "tools/module_signer/module_signer.h"

int main(int argc, char** argv) { return module_signer::Main(argc, argv, std::cout, std::cerr); }
