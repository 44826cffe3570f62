// A prompt mark as reported to callers: where it sits and what kind it is.
#pragma once

#include "tervix/core/buffer/position.h"
#include "tervix/core/storage/semantic_content.h"

namespace tervix {

struct SemanticPromptAnchor {
    Position position;  // column and ring index
    SemanticPromptKind kind = SemanticPromptKind::initial;

    friend bool operator==(const SemanticPromptAnchor&, const SemanticPromptAnchor&) = default;
};

}  // namespace tervix
