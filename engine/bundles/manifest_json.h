#pragma once
// The manifest entry of a bundle: {"bundles": [names], "dependencies": {name: [names]}}, read in
// one pass without building a document. Other members are skipped; a repeated member counts
// as its last occurrence.
#include <cstdint>
#include <memory>
#include <span>

#include "engine/bundles/asset_bundle.h"

namespace engine {

// Throws std::runtime_error (naming what is wrong) on malformed JSON, a missing "bundles" list
// or a name that is not a string.
std::shared_ptr<AssetBundleManifest> ParseManifestJson(std::span<const uint8_t> json);

}  // namespace engine
