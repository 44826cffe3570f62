// GL objects whose owners died where no context may be current (a buffer
// released by a completion, a fence dropped with its frame): their names
// wait here and are deleted the next time a context of the share group is
// current on the thread that drains.
#pragma once

#include <vector>

#include "tervix/core/threads/locked.h"

struct __GLsync;

namespace tervix {

class GlObjectGraveyard {
  public:
    void buryBuffer(unsigned name);
    void buryTexture(unsigned name);
    void buryProgram(unsigned name);
    void burySync(__GLsync* sync);
    // With a context of the share group current.
    void drain();

  private:
    struct Graves {
        std::vector<unsigned> buffers;
        std::vector<unsigned> textures;
        std::vector<unsigned> programs;
        std::vector<__GLsync*> syncs;
    };
    Locked<Graves> graves_;
};

}  // namespace tervix
