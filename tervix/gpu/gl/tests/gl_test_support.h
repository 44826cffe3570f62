// What the GL tests share: a 3.3 core context must be there (under CI a
// machine without one fails the test; elsewhere the test is skipped), and
// a fixture with a device of its own.
#pragma once

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/result.h"
#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/gpu/gl/gl_platform.h"
#include "tervix/gpu/gl/tests/gpu_test_application.h"

namespace tervix::gpu_testing {

inline bool glCoreContextAvailable() {
    application();
    QOffscreenSurface surface;
    surface.setFormat(glCoreFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(glCoreFormat());
    return surface.isValid() && context.create() && isGlCoreContext(context);
}

inline bool underCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace tervix::gpu_testing

#define REQUIRE_GL_CORE_CONTEXT()                                                              \
    do {                                                                                       \
        if (!::tervix::gpu_testing::glCoreContextAvailable()) {                                \
            if (::tervix::gpu_testing::underCi())                                              \
                FAIL() << "no OpenGL 3.3 core context (Mesa's llvmpipe under Xvfb is needed)"; \
            GTEST_SKIP() << "no OpenGL 3.3 core context";                                      \
        }                                                                                      \
    } while (0)

// Surfaces need a window system that shows them as well (Qt's offscreen
// platform, which the test application picks when none is named, does not).
#define REQUIRE_GL_SURFACES()                                                                 \
    do {                                                                                      \
        REQUIRE_GL_CORE_CONTEXT();                                                            \
        if (!::tervix::platformShowsOpenGlSurfaces()) {                                       \
            if (::tervix::gpu_testing::underCi())                                             \
                FAIL() << "Qt's platform shows no OpenGL surface (xcb under Xvfb is needed)"; \
            GTEST_SKIP() << "Qt's platform shows no OpenGL surface";                          \
        }                                                                                     \
    } while (0)

namespace tervix::gpu_testing {

// A device with the terminal's own encoder, made once a core context is
// known to be there. A fixture that sets up more calls this SetUp first and
// stops when it failed or skipped.
class GlDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL_CORE_CONTEXT();
        Result<std::shared_ptr<GlGpuDevice>> made = GlGpuDevice::create();
        ASSERT_TRUE(made) << made.message();
        device_ = *made;
    }

    std::shared_ptr<GlGpuDevice> device_;
};

}  // namespace tervix::gpu_testing
