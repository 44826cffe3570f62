// A developer's switch: with ORVANE_GPU set to "1" when the app starts,
// every pane's terminal view draws through the terminal library's OpenGL
// renderer instead of painting, so the app can be looked at with the GPU
// on. The app itself never turns the renderer on.
#pragma once

namespace tervix {
class TerminalView;
}

namespace app {

// Read once per process.
bool developerGpuRequested();

// Turns the GPU renderer on for the view when the switch asks for it. One
// device serves every view; when there is none (no OpenGL 3.3 core context)
// or a renderer does not start, the view keeps painting and standard error
// says why, once.
void useDeveloperGpu(tervix::TerminalView& view);

}  // namespace app
