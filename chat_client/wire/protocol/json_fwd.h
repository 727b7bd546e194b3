#pragma once

// The JSON type by name only: public headers declare with it, and only the files that build or
// read JSON include <nlohmann/json.hpp> (through records_json.h), which is costly to compile.
#include <nlohmann/json_fwd.hpp>

using ordered_json = nlohmann::ordered_json;
