#include "app/qt/panes/developer_gpu.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/view/terminal_view.h"

namespace app {

namespace {

// Shared by the views that use it and gone with the last of them, so it
// never outlives the application object. None when the machine has no
// usable context (said once).
std::shared_ptr<tervix::GlGpuDevice> sharedDevice() {
    static std::weak_ptr<tervix::GlGpuDevice> shared;
    static bool unavailable = false;
    if (std::shared_ptr<tervix::GlGpuDevice> device = shared.lock()) return device;
    if (unavailable) return nullptr;
    Result<std::shared_ptr<tervix::GlGpuDevice>> made = tervix::GlGpuDevice::create();
    if (!made) {
        unavailable = true;
        std::cerr << "Orvane: ORVANE_GPU=1: " << made.message() << " Panes are painted.\n";
        return nullptr;
    }
    shared = *made;
    return *made;
}

}  // namespace

bool developerGpuRequested() {
    static const bool requested = [] {
        const char* value = std::getenv("ORVANE_GPU");
        return value && std::strcmp(value, "1") == 0;
    }();
    return requested;
}

void useDeveloperGpu(tervix::TerminalView& view) {
    if (!developerGpuRequested()) return;
    const std::shared_ptr<tervix::GlGpuDevice> device = sharedDevice();
    if (!device) return;
    view.setGpuDeviceProvider([device] { return device; });
    if (const Result<void> on = view.setUseGpu(true); !on) {
        static bool told = false;
        if (!std::exchange(told, true))
            std::cerr << "Orvane: ORVANE_GPU=1: " << on.message() << " Panes are painted.\n";
    }
}

}  // namespace app
