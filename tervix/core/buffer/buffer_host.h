// What a buffer needs of the terminal that owns it.
//
// The terminal's one-line scroll also keeps selections, image placements,
// the user's scrolled-back view, dirty rows and scroll notifications in step;
// a buffer with no host scrolls with its own `Buffer::scroll`, which is what
// that scroll does with no selection, no placements and nobody watching.
#pragma once

namespace tervix {

class Buffer;

class BufferHost {
  public:
    // Scrolls the buffer's scroll region up by one line; the new bottom line
    // is marked wrapped when isWrapped is true. The cursor does not move.
    virtual void scroll(Buffer& buffer, bool isWrapped) = 0;

  protected:
    ~BufferHost() = default;
};

}  // namespace tervix
