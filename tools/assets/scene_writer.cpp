// Scene files: five slots of nine channels, a little-endian memory image.
#include <bit>
#include <stdexcept>

#include "tools/assets/asset_writer.h"

namespace assetwriter {

namespace {

// Writes the value least significant byte first, so 0x01020304 becomes the bytes 04 03 02 01,
// whatever the host byte order.
void storeU32(Bytes& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The float's IEEE bit pattern is stored unchanged as a 32-bit word.
void storeFloat(Bytes& out, size_t offset, float value) { storeU32(out, offset, std::bit_cast<uint32_t>(value)); }

}  // namespace

const std::array<float, channelCount> restPose = {0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

Bytes encodeScene(const SceneMotion& scene) {
    // Zero-filled: unused slots, unused keys, name tails and the unused key
    // word are all zero.
    Bytes file(sceneFileBytes, 0);
    if (scene.slots.size() > maxSlots) throw std::invalid_argument("scene with more than four slots");
    for (size_t k = 0; k < scene.slots.size(); ++k) {
        const SlotMotion& slot = scene.slots[k];
        // Slots follow the file start back to back, so slot k begins at k times the slot size.
        const size_t slotOffset = k * sceneSlotBytes;
        // The name must be shorter than its field so that at least one zero byte from the fill
        // ends it.
        if (slot.name.empty() || slot.name.size() >= slotNameBytes)
            throw std::invalid_argument("slot name must have 1 to 259 characters");
        for (size_t i = 0; i < slot.name.size(); ++i) file[slotOffset + i] = static_cast<uint8_t>(slot.name[i]);
        for (size_t c = 0; c < channelCount; ++c) {
            const std::vector<Key>& keys = slot.channels[c];
            if (keys.empty() || keys.size() > maxKeys) throw std::invalid_argument("a channel holds 1 to 50 keys");
            // Each slot holds its name field, then nine fixed-size channels. Each channel is a key
            // count followed by its key records.
            const size_t channelOffset = slotOffset + slotNameBytes + c * channelBytes;
            storeU32(file, channelOffset, static_cast<uint32_t>(keys.size()));
            for (size_t n = 0; n < keys.size(); ++n) {
                const Key& key = keys[n];
                // The comparison is strict, so equal times are rejected, and a NaN time also fails
                // it.
                if (n > 0 && !(key.time > keys[n - 1].time)) throw std::invalid_argument("key times must ascend");
                // Each key record holds the value at +0, the time at +4, the shape at +8 and five
                // parameters from +12 to +31.
                const size_t keyOffset = channelOffset + 4 + n * keyBytes;
                storeFloat(file, keyOffset, key.value);
                storeFloat(file, keyOffset + 4, key.time);
                storeU32(file, keyOffset + 8, static_cast<uint32_t>(key.shape));
                for (int p = 0; p < 5; ++p) storeFloat(file, keyOffset + 12 + 4 * p, key.param[p]);
            }
        }
    }
    return file;
}

}  // namespace assetwriter
