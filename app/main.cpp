/*
 * Parses the options, registers component types, then runs the host; its result is the exit code.
 */
#include <exception>
#include <iostream>

#include "app/host.h"
#include "app/sample_components.h"
#include "shell/boot/app_runner.h"

int main(int argc, char** argv) {
  try {
    auto options = host::ParseOptions(argc, argv);
    host::RegisterSampleComponents();
    AppRunner::RegisterType();
    return host::Run(options);
  } catch (const std::invalid_argument& e) {
    // std::invalid_argument derives from std::exception, so this handler has to come first.
    std::cerr << e.what() << "\n";
    return 64;
  } catch (const std::exception& e) {
    std::cerr << "ovix_client: " << e.what() << "\n";
    return 1;
  }
}
