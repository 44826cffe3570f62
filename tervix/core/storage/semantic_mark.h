// A shell-integration prompt mark stored on a buffer line.
#pragma once

#include <cstdint>

#include "tervix/core/storage/semantic_content.h"

namespace tervix {

struct SemanticMark {
    SemanticPromptKind kind = SemanticPromptKind::initial;
    int column = 0;
    std::uint64_t group = 0;  // the prompt group the mark belongs to

    friend bool operator==(const SemanticMark&, const SemanticMark&) = default;
};

}  // namespace tervix
