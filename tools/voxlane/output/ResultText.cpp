/*
 * Looks the code up in a switch and appends the constant's name in brackets when one matches.
 */
#include "output/ResultText.h"

#include "voxlane/VoxlaneResult.h"

namespace Console {

std::string ResultText(int64_t nResult) {
    const char* szName = nullptr;
    switch (nResult) {
        case Orvo::VOXLANE_E_MISSING:
            szName = "VOXLANE_E_MISSING";
            break;
        case Orvo::VOXLANE_E_STATE:
            szName = "VOXLANE_E_STATE";
            break;
        case Orvo::VOXLANE_E_NO_TALK_MODULE:
            szName = "VOXLANE_E_NO_TALK_MODULE";
            break;
        case Orvo::VOXLANE_E_NO_ANSWER:
            szName = "VOXLANE_E_NO_ANSWER";
            break;
        default:
            break;
    }
    // A null name marks a code outside the switch: 0 gives "0", while -7002 gives the number
    // followed by its name.
    return szName == nullptr ? std::to_string(nResult) : std::to_string(nResult) + " (" + szName + ")";
}

}  // namespace Console
