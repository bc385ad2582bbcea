#include "tools/host/transparent_render.h"

#include "standin/standin_control.h"

namespace zask {

bool renderOverTwoBackgrounds(int width, int clipHeight, size_t frameNumber, const std::vector<uint32_t>& positions,
                              const std::vector<uint8_t>& backgroundA, const std::vector<uint8_t>& backgroundB,
                              std::vector<uint8_t>& outputA, std::vector<uint8_t>& outputB,
                              const std::function<bool(uint32_t position)>& renderField) {
    outputA = backgroundA;
    outputB = backgroundB;
    bool ok = true;
    for (size_t i = 0; ok && i < positions.size(); ++i)
        for (int pass = 0; ok && pass < 2; ++pass) {
            standin::setInputFrame(width, clipHeight, frameNumber, pass == 0 ? backgroundA : backgroundB);
            standin::setOutputFrame(pass == 0 ? outputA.data() : outputB.data());
            ok = renderField(positions[i]);
        }
    standin::setOutputFrame(nullptr);
    return ok;
}

}  // namespace zask
