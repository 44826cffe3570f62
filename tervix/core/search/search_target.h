// What find reads of a terminal: its active buffer, which changes while the
// alternate screen is shown, and the width of its grid, in which a match's
// length runs on across rows. The terminal implements it; a search asks at
// its start and for each row text it builds, not for each row it scans.
//
// Lock: asked only with the terminal's lock held.
#pragma once

namespace tervix {

class Buffer;

class SearchTarget {
  public:
    virtual Buffer& searchedBuffer() = 0;
    virtual int searchedColumns() const = 0;

  protected:
    ~SearchTarget() = default;
};

}  // namespace tervix
