// Host calls on desktop: there is no host application to call.
#include "host/ad_manager.hpp"

namespace wb {

void ADManager::ShowDie() {}
void ADManager::ShowCtrl() {}

}  // namespace wb
