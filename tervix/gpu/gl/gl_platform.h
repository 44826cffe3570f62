// Whether the window system Qt runs on can show an OpenGL surface among a
// window's widgets. Qt's offscreen, minimal, VNC and framebuffer platforms
// cannot, even where they make OpenGL contexts (offscreen does through an X
// display): an OpenGL widget there crashes the window's next flush, and a
// native OpenGL child window draws where nothing shows it.
#pragma once

namespace tervix {

// Main thread, once the application object exists.
bool platformShowsOpenGlSurfaces();

}  // namespace tervix
