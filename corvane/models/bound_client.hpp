#pragma once
// A model's actions go through the REST client it was read with; a model built by hand from
// JSON has none, and an action on it fails with `text` before anything is sent. Models only.
#include <memory>
#include <stdexcept>

#include "corvane/http.hpp"

namespace corvane {

inline void require_client(const std::shared_ptr<HTTPClient>& http, const char* text) {
    if (!http) throw std::runtime_error(text);
}

}  // namespace corvane
