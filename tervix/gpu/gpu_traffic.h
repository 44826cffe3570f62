// What a backend sent to the device and how often it was asked to draw:
// the figures tests and benchmarks read to see what a frame cost.
#pragma once

#include <cstddef>

namespace tervix::gpu {

struct GpuTraffic {
    // Kept buffers made, and the records copied into them (rows built afresh).
    std::size_t buffersCreated = 0;
    std::size_t bufferBytes = 0;
    // Records uploaded with a draw (the caret, the per-frame mode's layers,
    // image quads drawn from lists).
    std::size_t drawUploadBytes = 0;
    std::size_t drawCalls = 0;
    std::size_t texturesCreated = 0;
    std::size_t texturesRefused = 0;
    // Texels written into textures (atlas patches and growth, images).
    std::size_t textureBytes = 0;

    std::size_t uploadedBytes() const { return bufferBytes + drawUploadBytes + textureBytes; }
    friend bool operator==(const GpuTraffic&, const GpuTraffic&) = default;
};

}  // namespace tervix::gpu
