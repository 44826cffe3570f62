// The widget under everything of a window that paints its whole area from
// one cached image (the backdrop): what lies under a child where nothing
// else paints between them can be cut from that image.
#pragma once

class QImage;

namespace app {

class WindowBackdrop {
  public:
    // The backdrop as the widget paints it now: of its size in device
    // pixels, copied with the Source composition over what was there.
    virtual const QImage& backdropImage() = 0;

  protected:
    ~WindowBackdrop() = default;
};

}  // namespace app
