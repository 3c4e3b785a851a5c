#include "tesk/TeskMessage.h"

namespace tesk {

TeskMessage::~TeskMessage() = default;

}  // namespace tesk
