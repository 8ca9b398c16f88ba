#pragma once

#include <nlohmann/json.hpp>

namespace vireo {

// The JSON exchanged with the pages. Objects keep their keys in the order written, so records
// reach the page in declaration order and values the page sends are passed on unchanged.
using Json = nlohmann::ordered_json;

}  // namespace vireo
