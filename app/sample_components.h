#pragma once

namespace host {
// Registers the host's own component types with the template registry.
void RegisterSampleComponents();
}  // namespace host
