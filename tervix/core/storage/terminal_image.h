// An image attached to a buffer line. Lines only keep and drop these; the
// image code gives them meaning.
#pragma once

namespace tervix {

class TerminalImage {
  public:
    virtual ~TerminalImage() = default;
};

}  // namespace tervix
